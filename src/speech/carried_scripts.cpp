/*
 * Loads Python script templates from the linked resources, replaces their @...@ markers with the
 * model name and settings, and writes finished text to disk. The script functions share compose
 * for the two model markers; the subtitle script then fills in its own four.
 */
#include "speech/carried_scripts.h"

#include "runtime/file_writes.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Resources of a static library are only linked in when referenced.
static void init_speech_script_resources()
{
    // The macro declares an external function, so it has to be used outside any namespace; that is
    // why this wrapper stands before purlo opens.
    Q_INIT_RESOURCE(speech_scripts);
}

namespace purlo {

namespace {

QString script_template(const QString &name)
{
    // A local static is initialised once, even with several threads, and here before the first
    // resource is opened.
    static const bool initialised = [] {
        init_speech_script_resources();
        return true;
    }();
    (void)initialised;
    QFile file(QStringLiteral(":/speech/scripts/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("carried script missing: " + name.toStdString());
    return QString::fromUtf8(file.readAll());
}

QString compose(const QString &name, const QString &model_name)
{
    QString text = script_template(name);
    text.replace(QStringLiteral("@MODEL_LITERAL@"), _python_single_quoted(model_name));
    text.replace(QStringLiteral("@MODEL_NAME@"), model_name);
    return text;
}

} // namespace

QString _python_single_quoted(const QString &text)
{
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        // The backslash goes in first and the character itself follows in the last branch, so it's
        // becomes 'it\'s'. Line breaks become escapes because a single-quoted literal cannot span
        // lines.
        if (c == u'\\' || c == u'\'')
            out += u'\\';
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out + u'\'';
}

QString _fw_probe_script_text(const QString &model_name)
{
    return compose(QStringLiteral("fw_probe.py"), model_name);
}

QString _fw_lang_probe_script_text(const QString &model_name)
{
    return compose(QStringLiteral("fw_lang_probe.py"), model_name);
}

QString _fw_lang_subs_script_text(const SubtitleScriptSettings &settings, const QString &model_name)
{
    const auto count = [](int v) { return QString::number(std::max(1, v == 0 ? 1 : v)); };
    double threshold = settings.no_speech_threshold;
    // NaN is tested first, since std::clamp would pass it through and "nan" would land in the
    // script. A value of 1.7 becomes 1.0 and is written as 1.000.
    threshold = std::isnan(threshold) ? 0.0 : std::clamp(threshold, 0.0, 1.0);
    QString text = compose(QStringLiteral("fw_lang_subs.py"), model_name);
    text.replace(QStringLiteral("@VAD_FILTER@"),
                 settings.vad_filter ? QStringLiteral("True") : QStringLiteral("False"));
    text.replace(QStringLiteral("@BEAM_SIZE@"), count(settings.beam_size));
    text.replace(QStringLiteral("@BEST_OF@"), count(settings.best_of));
    text.replace(QStringLiteral("@NO_SPEECH_THRESHOLD@"), QString::number(threshold, 'f', 3));
    return text;
}

void _write_script_file(const QString &path, const QString &text)
{
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves an existing script at this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !write_all(file, text.toUtf8()) || !file.commit())
        throw std::runtime_error(
            QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
}

} // namespace purlo
