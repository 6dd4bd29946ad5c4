/*
 * Joins the pack's stored install state with what can really be loaded into one status line. The
 * state file supplies only the version; whether the pack counts as installed is decided by the
 * optional-module check, which opens the vision library. When that fails, a trust check over the
 * table's files tells a refused pack from an absent or partial one. Version values are written the
 * way Python's str() would write them, by helpers that recurse into arrays and objects.
 */
#include "runtime/pack_status.h"

#include "model/python_semantics.h"
#include "runtime/optional_module_table.h"
#include "runtime/optional_modules.h"
#include "runtime/path_identity.h"
#include "runtime/program_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <exception>

namespace purlo {

nlohmann::ordered_json _load_additional_features_install_state()
{
    const auto empty = nlohmann::ordered_json::object();
    try {
        QFile file(_additional_features_install_state_path());
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return empty;
        const QByteArray bytes = file.readAll();
        // readAll() returns whatever it got before a failure, so the error is tested before the
        // bytes are used; half a file is never parsed.
        if (file.error() != QFileDevice::NoError)
            return empty;
        // The mark is not skipped: a file that starts with one is no state.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return empty;
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)strict.decode(bytes);
        if (strict.hasError())
            return empty;
        auto parsed = nlohmann::ordered_json::parse(bytes.constData(),
                                                    bytes.constData() + bytes.size(), nullptr,
                                                    /*allow_exceptions=*/false);
        // With exceptions off, bad JSON gives a discarded value. That is not an object either, so
        // this one test covers both bad syntax and a wrong top-level type.
        if (!parsed.is_object())
            return empty;
        return parsed;
    } catch (const std::exception &) {
        return empty;
    }
}

namespace {

QString python_repr_text(const QString &text)
{
    // Python's choice of quotes: single ones, unless the text holds a single quote and no double
    // quote. So it's becomes "it's", while a text with both kinds stays in single quotes and has
    // its single quotes escaped.
    const bool double_quotes = text.contains(u'\'') && !text.contains(u'"');
    const QChar quote = double_quotes ? u'"' : u'\'';
    QString out(quote);
    for (const QChar c : text) {
        if (c == u'\\' || c == quote)
            out += u'\\' + QString(c);
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + quote;
}

// str() of the value Python's json module would have produced.
QString python_str(const nlohmann::ordered_json &value, bool nested)
{
    // `nested` matters only for strings; items inside an array or object are always written as
    // nested.
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
        return QStringLiteral("None");
    case nlohmann::ordered_json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case nlohmann::ordered_json::value_t::number_integer:
        return py::repr_int(value.get<long long>());
    case nlohmann::ordered_json::value_t::number_unsigned:
        // The parser stores whole numbers without a minus sign as unsigned. Read as long long,
        // those above 2^63-1 would come out negative.
        return QString::number(value.get<unsigned long long>());
    case nlohmann::ordered_json::value_t::number_float:
        return py::repr_float(value.get<double>());
    case nlohmann::ordered_json::value_t::string: {
        const QString text = QString::fromStdString(value.get<std::string>());
        // A string on its own is written bare, and inside a container with quotes: "1.2" gives
        // 1.2, but ["1.2"] gives ['1.2'].
        return nested ? python_repr_text(text) : text;
    }
    case nlohmann::ordered_json::value_t::array: {
        QStringList items;
        for (const auto &item : value)
            items.append(python_str(item, true));
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    case nlohmann::ordered_json::value_t::object: {
        QStringList items;
        // ordered_json keeps the members in file order, as a Python dict does, so {"b": 1, "a":
        // null} gives {'b': 1, 'a': None}.
        for (const auto &[key, item] : value.items())
            items.append(python_repr_text(QString::fromStdString(key)) + QStringLiteral(": ") +
                         python_str(item, true));
        return u'{' + items.join(QStringLiteral(", ")) + u'}';
    }
    default:
        return QString();
    }
}

// Python's truth test: null, false, 0, 0.0 and empty strings, arrays or objects are falsy. The
// string "0" is not, so it still counts as a version.
bool python_falsy(const nlohmann::ordered_json &value)
{
    if (value.is_null())
        return true;
    if (value.is_boolean())
        return !value.get<bool>();
    if (value.is_number())
        return value.get<double>() == 0.0;
    if (value.is_string() || value.is_array() || value.is_object())
        return value.empty();
    return true;
}

} // namespace

QString _additional_features_version_text(const nlohmann::ordered_json &state)
{
    if (!state.is_object() || !state.contains("version"))
        return QString();
    const auto &value = state["version"];
    if (python_falsy(value))
        return QString();
    // A version made only of blanks passes the truth test but is empty after the strip, so callers
    // test the returned text.
    return py::strip(python_str(value, false));
}

bool has_additional_features_runtime()
{
    return has_masking_runtime_dependencies().first;
}

std::optional<NativeTrustVerdict> _additional_features_refusal()
{
    const QString site = _additional_features_site_packages_root();
    // Looks only below the pack's site-packages folder, not along the whole search path. Table
    // order decides which refusal is reported when there are several.
    for (const OptionalModuleEntry &entry : _optional_module_table()) {
        const QString file = _join_path(site, entry.relative_path);
        // A file that is not there is no refusal, so an absent pack gives none, just as a fully
        // trusted one does.
        if (!QFileInfo(file).isFile())
            continue;
        NativeTrustVerdict verdict = _native_path_trust(file);
        if (!verdict.trusted)
            return verdict;
    }
    return std::nullopt;
}

QString _additional_features_refusal_text(const NativeTrustVerdict &verdict)
{
    return QDir::toNativeSeparators(verdict.refused) +
           QStringLiteral(" can be changed by other users: ") + verdict.reason;
}

QString additional_features_status_text()
{
    const QString version =
        _additional_features_version_text(_load_additional_features_install_state());
    // Only "cv2" and "numpy" count here: a pack whose vision library opens reads as installed even
    // without ONNX Runtime. The refusal check below runs only when this is false.
    const bool libraries = has_additional_features_runtime();
    if (libraries)
        return version.isEmpty() ? QStringLiteral("Installed")
                                 : QStringLiteral("Installed (v") + version + u')';
    // Present but refused is not "not installed": say where and why.
    if (const std::optional<NativeTrustVerdict> refusal = _additional_features_refusal())
        return QStringLiteral("Installed but not trusted") +
               (version.isEmpty() ? QString() : QStringLiteral(" (v") + version + u')') +
               QStringLiteral(": ") + _additional_features_refusal_text(*refusal);
    // Reached when the libraries cannot be used and none was refused. A version then means the
    // state file is there but the vision library is missing or does not open.
    return version.isEmpty() ? QStringLiteral("Not installed")
                             : QStringLiteral("Incomplete install (v") + version + u')';
}

} // namespace purlo
