#pragma once

// The command line of `helper`: long options only, a value after "=" or as
// the next word, unique prefixes, the later value winning.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace purlo::helper {

struct HelperOptions
{
    QString run_powershell_script;
    QString log_file;
    QString progress_file;
    QString done_file;
    bool require_admin = false;
    bool elevated_relaunch = false;
    QString self_exe_path;
    // Only the elevated copy gets it: the environment does not cross elevation.
    std::optional<QString> purlo_runtime_target;
    // Windows, the elevated copy only: "LOG,PROGRESS,DONE", the report files
    // as handles in the copy that started it (0: none). It takes no path.
    std::optional<QString> report_handles;
    // --log-file, --progress-file or --done-file was given at all.
    bool report_paths_given = false;
};

// The one value --purlo-runtime-target takes.
QString known_runtime_target();

struct OptionDef
{
    QString name;
    bool takes_value = false;
    bool required = false;
    QString metavar;
    QString help;
    // Required unless this option is given; refused together with it.
    QString unless;
    // The values the option takes; empty: any.
    QStringList choices;
};

enum class ParseStatus { Ok, Help, Error };

struct ParseResult
{
    ParseStatus status = ParseStatus::Error;
    HelperOptions options;
    QString error; // the problem named on the error line
};

class HelperParser
{
public:
    explicit HelperParser(QString prog, std::vector<OptionDef> options);
    // `args` are the words after the program name.
    ParseResult parse(const QStringList &args) const;
    QString usage() const;
    QString help_text() const;
    const QString &prog() const { return prog_; }

private:
    std::optional<int> match(const QString &name, QString *error) const;
    QString prog_;
    std::vector<OptionDef> options_;
};

// "helper" here, "helper.exe" on Windows.
QString helper_program_name();

HelperParser _build_parser();

} // namespace purlo::helper
