/*
 * Turns text or paths into short file stems, and tests planned output paths against Windows'
 * rules. For a stem, the text is trimmed, unsafe runs are collapsed, the fallback steps in when
 * nothing is left, and a result over the limit is cut and given a hash. The two path checks change
 * nothing and return a message or none. No mutable state is shared, so the functions can be called
 * in any order.
 */
#include "runtime/safe_names.h"

#include "model/python_semantics.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace purlo {

namespace {

// ASCII ranges only: an accented letter or a digit of another script counts as unsafe, which
// QChar::isLetterOrNumber would let through.
bool safe_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
           u == '_' || u == '-';
}

bool edge_char(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
}

QString strip_edges(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && edge_char(s[b]))
        ++b;
    while (e > b && edge_char(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString rstrip_edges(const QString &s)
{
    qsizetype e = s.size();
    while (e > 0 && edge_char(s[e - 1]))
        --e;
    return s.left(e);
}

qsizetype code_points(const QString &s)
{
    return s.toUcs4().size();
}

// Cutting by code points cannot split a surrogate pair. The min keeps the read inside the list
// when the text is shorter than `n`.
QString left_code_points(const QString &s, qsizetype n)
{
    const QList<uint> ucs = s.toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs.constData()),
                             std::min<qsizetype>(n, ucs.size()));
}

// Text without unpaired surrogates, so its UTF-8 form is exact.
QString without_lone_surrogates(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out += c;
            // The low half is consumed with its high half; left for the next round it would be
            // dropped as unpaired.
            out += s[++i];
        } else if (!c.isSurrogate()) {
            out += c;
        }
    }
    return out;
}

// Windows paths go through their wide form: the narrow one is the ANSI code
// page, which turns what it lacks into "?" or throws.
std::filesystem::path to_path(const QString &s)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(s.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(s).toStdString());
#endif
}

QString from_path(const std::filesystem::path &p)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(p.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
#endif
}

// The last non-empty component of the path text, without the file system.
QString last_component(const QString &path)
{
#ifdef Q_OS_WIN
    const QString text = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
#else
    const QString &text = path;
#endif
    const QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

QString _short_hash_text(const QString &value, int length)
{
    const QByteArray utf8 = without_lone_surrogates(value).toUtf8();
    const QString hex =
        QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex());
    // A length of 2 gives 4 digits and 0 gives 10; above 40 the whole digest comes back, as SHA-1
    // has 40 hex digits.
    const int n = std::max(4, length == 0 ? 10 : length);
    return hex.left(n);
}

// One pass, with `in_run` marking that the current unsafe run already has its "_", so "a (b).txt"
// becomes "a_b_.txt". A literal "_" is a safe character and ends the run, so "a _b" keeps two:
// "a__b".
QString _safe_name_chars(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool in_run = false;
    for (const QChar c : text) {
        if (safe_char(c)) {
            out += c;
            in_run = false;
        } else if (!in_run) {
            out += QLatin1Char('_');
            in_run = true;
        }
    }
    return strip_edges(out);
}

// The fallback is used as passed, without sanitising, so callers must hand in a safe one; it is
// shortened like other stems.
QString _safe_derived_file_stem(const QString &value, const QString &fallback, int max_chars)
{
    const QString raw = py::strip(value);
    QString stem = _safe_name_chars(raw);
    if (stem.isEmpty())
        stem = fallback.isEmpty() ? QStringLiteral("media") : fallback;
    const qsizetype limit = std::max(24, max_chars == 0 ? SAFE_DERIVED_STEM_CHARS : max_chars);
    if (code_points(stem) <= limit)
        return stem;
    // The hash covers the trimmed text and not the stem, so two long names that sanitise alike
    // still get different endings in practice. With a limit of 24, 24 - 10 - 1 keeps 13 code
    // points, and 13 + "_" + 10 digits fills it exactly.
    const QString h = _short_hash_text(raw, 10);
    const qsizetype keep = std::max<qsizetype>(8, limit - h.size() - 1);
    // Stripped again, since the cut can land just after a separator and leave "name-_" before the
    // hash.
    return rstrip_edges(left_code_points(stem, keep)) + QLatin1Char('_') + h;
}

QString _safe_stem_for_path(const QString &path, const QString &fallback, int max_chars)
{
    QString raw;
    try {
        raw = from_path(to_path(path).stem());
    } catch (...) {
        raw.clear();
    }
    return _safe_derived_file_stem(raw, fallback, max_chars);
}

std::optional<QString> _windows_path_length_problem(const QString &path)
{
    QString name;
    QString full;
    try {
        const std::filesystem::path p = to_path(path);
        std::filesystem::path trimmed = p;
        // A trailing separator leaves filename() empty: "out/clip/" is cut to "out/clip" so that
        // the name is measured. A bare root has no relative part and ends the loop.
        while (trimmed.has_relative_path() && trimmed.filename().empty())
            trimmed = trimmed.parent_path();
        name = from_path(trimmed.filename());
        if (p.is_absolute()) {
            std::error_code ec;
            // Resolves the part that exists and appends the rest, so a file not yet written can be
            // measured.
            const std::filesystem::path canon = std::filesystem::weakly_canonical(p, ec);
            if (ec)
                throw std::filesystem::filesystem_error("canonical", p, ec);
            full = from_path(canon);
        } else {
            full = path;
        }
    } catch (...) {
        full = path;
        name = last_component(path);
    }
    // Windows' limits count UTF-16 units: a character outside the basic
    // plane (an emoji) takes two.
    const qsizetype name_len = name.size();
    if (name_len > WINDOWS_MAX_FILENAME_CHARS)
        return QStringLiteral("Filename is %1 characters; Windows commonly supports up to %2.")
            .arg(name_len)
            .arg(WINDOWS_MAX_FILENAME_CHARS);
    const qsizetype full_len = full.size();
    if (full_len > WINDOWS_MAX_PATH_WARNING_CHARS)
        return QStringLiteral("Full path is %1 characters; choose a shorter folder or filename to "
                              "avoid Windows path-length errors.")
            .arg(full_len);
    return std::nullopt;
}

std::optional<QString> _windows_reserved_name_problem(const QString &path)
{
    const QString name = last_component(path);
    // The two dot entries would otherwise be caught by the trailing-dot test below.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
    // Windows drops them when it makes the file, so another name is written.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("The name %1 ends with a dot or a space, which Windows removes; "
                              "choose another name.")
            .arg(quoted);
    // A device name stays one with any extension and with spaces before it.
    QString base = name.section(QLatin1Char('.'), 0, 0).toUpper();
    // Turns "CON .txt", whose first section is "CON ", into "CON".
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    // Anchored at both ends, so COM10 and CONSOLE pass. The escapes are the superscript digits 1
    // to 3, which Windows also accepts in port names.
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|COM[1-9\\x{B9}\\x{B2}\\x{B3}]|LPT[1-"
                       "9\\x{B9}\\x{B2}\\x{B3}])$"));
    if (device.match(base).hasMatch())
        return QStringLiteral("The name %1 is a device name Windows reserves; choose another name.")
            .arg(quoted);
    return std::nullopt;
}

} // namespace purlo
