#pragma once

// INI reading as Python's configparser does it (strict mode, basic
// interpolation): sections compared exactly, keys lower-cased, DEFAULT keys
// seen by every section, indented continuation lines, "%%" and "%(key)s".

#include <QString>

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace purlo::py {

class IniError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class IniDocument
{
public:
    // Throws IniError on a key line before any section, a section or key given
    // twice, or a line that is neither.
    static IniDocument parse(const QString &text);
    // Decodes `bytes` as strict UTF-8 (a byte-order mark is kept) and parses.
    static IniDocument parse_utf8(const QByteArray &bytes);

    bool has_section(const QString &section) const;
    // The interpolated value; none when the section or key is missing.
    // Throws IniError on a bad "%" in the value.
    std::optional<QString> get(const QString &section, const QString &key) const;

private:
    using Options = std::vector<std::pair<QString, QString>>;
    static const QString *find(const Options &options, const QString &key);
    QString interpolate(const QString &section, const QString &value, int depth) const;
    std::optional<QString> raw(const QString &section, const QString &key) const;

    Options defaults_;
    std::vector<std::pair<QString, Options>> sections_;
};

} // namespace purlo::py
