/*
 * Parses INI text into default options and named sections, and expands "%" references when a value
 * is read. The parser walks the lines once, gathers each value as a list of lines because
 * continuations may follow, and joins them at the end. Reading looks in the named section first
 * and then in the defaults, and a bad reference therefore throws on reading, not on parsing.
 * Options and sections are kept in vectors in file order and searched linearly.
 */
#include "model/python_ini.h"

#include "model/python_semantics.h"

#include <QStringDecoder>

#include <algorithm>

namespace purlo::py {

namespace {

// get() starts at depth 1, so the eleventh nested level throws. This also stops a key that refers
// to itself.
constexpr int kMaxInterpolationDepth = 10;
const QString kDefaultSection = QStringLiteral("DEFAULT");

// Lines split as Python's universal newlines do: "\n", "\r\n" and "\r".
QStringList physical_lines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines.append(text.mid(start, i - start));
            // Steps over the second half of "\r\n", which would otherwise give an extra blank
            // line.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // Text ending in a line break adds no empty last line, and empty text gives no lines.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

qsizetype indent_of(const QString &line)
{
    // Counts characters, so a tab weighs the same as one space.
    qsizetype i = 0;
    while (i < line.size() && is_space(line[i].unicode()))
        ++i;
    return i == line.size() ? 0 : i;
}

} // namespace

const QString *IniDocument::find(const Options &options, const QString &key)
{
    for (const auto &[k, v] : options)
        if (k == key)
            return &v;
    return nullptr;
}

IniDocument IniDocument::parse_utf8(const QByteArray &bytes)
{
    // A byte-order mark stays in the text, as Python's utf-8 codec keeps it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw IniError("the file is not valid UTF-8");
    return parse(text);
}

IniDocument IniDocument::parse(const QString &text)
{
    IniDocument doc;
    // Values are gathered as lists of lines, joined at the end.
    using Pending = std::vector<std::pair<QString, QStringList>>;
    Pending defaults;
    std::vector<std::pair<QString, Pending>> sections;
    Pending *cursect = nullptr;
    QString sectname;
    // Holds the key that a deeper indented line would continue. It is empty after a header or a
    // malformed line.
    std::optional<QString> optname;
    qsizetype indent_level = 0;
    std::vector<QString> added_sections;
    std::vector<std::pair<QString, QString>> added_options;
    bool parse_error = false;

    const auto find_pending = [](Pending &p, const QString &key) -> QStringList * {
        for (auto &[k, v] : p)
            if (k == key)
                return &v;
        return nullptr;
    };

    for (const QString &line : physical_lines(text)) {
        const QString stripped = strip(line);
        const bool comment =
            stripped.startsWith(QLatin1Char('#')) || stripped.startsWith(QLatin1Char(';'));
        // Only whole-line comments are removed: "a = b ; c" keeps "b ; c" as its value.
        const QString value = comment ? QString() : stripped;
        if (value.isEmpty()) {
            // Blank lines belong to a value being continued; comments do not.
            if (!comment && cursect && optname) {
                if (QStringList *v = find_pending(*cursect, *optname))
                    v->append(QString());
            }
            continue;
        }
        const qsizetype cur_indent = indent_of(line);
        // Tested before headers and keys, so a deeper indented "[x]" or "k = v" is still part of
        // the value above it.
        if (cursect && optname && cur_indent > indent_level) {
            if (QStringList *v = find_pending(*cursect, *optname))
                v->append(value);
            continue;
        }
        indent_level = cur_indent;
        // Requires at least one character between the brackets, so "[]" is handled as a key line.
        // The last "]" closes the name: "[a]b]" names the section "a]b".
        if (value.startsWith(QLatin1Char('[')) && value.lastIndexOf(QLatin1Char(']')) > 1) {
            const QString header = value.mid(1, value.lastIndexOf(QLatin1Char(']')) - 1);
            if (header == kDefaultSection) {
                // DEFAULT may appear more than once, as this branch skips the check for repeated
                // sections. A key repeated across those parts still throws.
                cursect = &defaults;
            } else {
                auto it = std::find_if(sections.begin(), sections.end(),
                                       [&](const auto &s) { return s.first == header; });
                if (it != sections.end()) {
                    if (std::find(added_sections.begin(), added_sections.end(), header) !=
                        added_sections.end())
                        throw IniError("section given twice: " + header.toStdString());
                    cursect = &it->second;
                } else {
                    // Growing the vector can move its elements, so cursect is taken afresh from
                    // the new last one.
                    sections.emplace_back(header, Pending{});
                    cursect = &sections.back().second;
                }
                added_sections.push_back(header);
            }
            sectname = header;
            optname.reset();
            continue;
        }
        if (!cursect)
            throw IniError("a key line comes before the first section header");
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        qsizetype delim = -1;
        // The first delimiter ends the key: "a:b=c" gives key "a" and value "b=c". With only one
        // kind present the other index is -1, so the larger is right.
        if (eq >= 0 && colon >= 0)
            delim = std::min(eq, colon);
        else
            delim = std::max(eq, colon);
        const QString key = delim >= 0 ? rstrip(value.left(delim)) : QString();
        if (delim < 0 || key.isEmpty()) {
            // Python collects these and fails at the end; the outcome is the same.
            parse_error = true;
            optname.reset();
            continue;
        }
        const QString lkey = lower(key);
        // Built from the lower-cased key, so "Key" and "key" clash within one section but not
        // across two.
        const std::pair<QString, QString> id{sectname, lkey};
        if (std::find(added_options.begin(), added_options.end(), id) != added_options.end())
            throw IniError("key given twice: " + lkey.toStdString());
        added_options.push_back(id);
        const QString val = strip(value.mid(delim + 1));
        if (QStringList *v = find_pending(*cursect, lkey))
            *v = QStringList{val};
        else
            cursect->emplace_back(lkey, QStringList{val});
        optname = lkey;
    }
    if (parse_error)
        throw IniError("a line is neither a section, a key nor a comment");

    const auto join = [](const Pending &p) {
        Options out;
        // Trimming the joined text drops blank lines at the end of a value, while those between
        // two continuation lines stay.
        for (const auto &[k, v] : p)
            out.emplace_back(k, rstrip(v.join(QLatin1Char('\n'))));
        return out;
    };
    doc.defaults_ = join(defaults);
    for (const auto &[name, p] : sections)
        doc.sections_.emplace_back(name, join(p));
    return doc;
}

bool IniDocument::has_section(const QString &section) const
{
    return std::any_of(sections_.begin(), sections_.end(),
                       [&](const auto &s) { return s.first == section; });
}

// Expects a key already in lower case, as stored by parse. The section's own value hides a default
// with the same key.
std::optional<QString> IniDocument::raw(const QString &section, const QString &key) const
{
    for (const auto &[name, options] : sections_) {
        if (name != section)
            continue;
        if (const QString *v = find(options, key))
            return *v;
        break;
    }
    if (const QString *v = find(defaults_, key))
        return *v;
    return std::nullopt;
}

std::optional<QString> IniDocument::get(const QString &section, const QString &key) const
{
    // DEFAULT isn't stored as a section, so asking for it by name returns nothing even though its
    // keys are visible through the others.
    if (!has_section(section))
        return std::nullopt;
    const std::optional<QString> value = raw(section, lower(key));
    if (!value)
        return std::nullopt;
    return interpolate(section, *value, 1);
}

QString IniDocument::interpolate(const QString &section, const QString &value, int depth) const
{
    if (depth > kMaxInterpolationDepth)
        throw IniError("interpolation is nested too deeply");
    QString out;
    QString rest = value;
    while (!rest.isEmpty()) {
        const qsizetype p = rest.indexOf(QLatin1Char('%'));
        if (p < 0) {
            out += rest;
            break;
        }
        out += rest.left(p);
        rest = rest.mid(p);
        // A "%" at the very end leaves a null character here and ends in the last branch, which
        // throws.
        const QChar c = rest.size() > 1 ? rest[1] : QChar();
        if (c == QLatin1Char('%')) {
            out += QLatin1Char('%');
            rest = rest.mid(2);
        } else if (c == QLatin1Char('(')) {
            const qsizetype close = rest.indexOf(QLatin1Char(')'), 2);
            // Refuses a missing ")" (-1) and an empty name (2). In "%(dir)s/x" the bracket is at
            // 5, the name is the 3 characters from 2, and "/x" remains.
            if (close < 3 || close + 1 >= rest.size() || rest[close + 1] != QLatin1Char('s'))
                throw IniError("bad interpolation variable reference");
            const QString var = lower(rest.mid(2, close - 2));
            rest = rest.mid(close + 2);
            const std::optional<QString> v = raw(section, var);
            if (!v)
                throw IniError("interpolation names a missing key: " + var.toStdString());
            // Expands with the original section, so a default that refers to another key sees that
            // section's override of it. The recursion also turns "%%" in the referenced value into
            // "%".
            if (v->contains(QLatin1Char('%')))
                out += interpolate(section, *v, depth + 1);
            else
                out += *v;
        } else {
            throw IniError("'%' must be followed by '%' or '('");
        }
    }
    return out;
}

} // namespace purlo::py
