#include "helper_options.h"

#include <QRegularExpression>

namespace purlo::helper {

namespace {

bool looks_like_negative_number(const QString &word)
{
    static const QRegularExpression re(QStringLiteral("^-\\d+$|^-\\d*\\.\\d+$"));
    return re.match(word).hasMatch();
}

// A word that the parser reads as an option rather than a value.
bool looks_like_option(const QString &word)
{
    return word.startsWith(QLatin1Char('-')) && word != QLatin1String("-") &&
           !looks_like_negative_number(word);
}

void store(HelperOptions &o, const QString &name, const QString &value)
{
    if (name == QLatin1String("--run-powershell-script"))
        o.run_powershell_script = value;
    else if (name == QLatin1String("--log-file"))
        o.log_file = value;
    else if (name == QLatin1String("--progress-file"))
        o.progress_file = value;
    else if (name == QLatin1String("--done-file"))
        o.done_file = value;
    else if (name == QLatin1String("--report-handles"))
        o.report_handles = value;
    else if (name == QLatin1String("--self-exe-path"))
        o.self_exe_path = value;
    else if (name == QLatin1String("--purlo-runtime-target"))
        o.purlo_runtime_target = value;
    else if (name == QLatin1String("--require-admin"))
        o.require_admin = true;
    else if (name == QLatin1String("--elevated-relaunch"))
        o.elevated_relaunch = true;
}

} // namespace

HelperParser::HelperParser(QString prog, std::vector<OptionDef> options)
    : prog_(std::move(prog)), options_(std::move(options))
{
}

std::optional<int> HelperParser::match(const QString &name, QString *error) const
{
    for (int i = 0; i < int(options_.size()); ++i)
        if (options_[i].name == name)
            return i;
    std::vector<int> hits;
    for (int i = 0; i < int(options_.size()); ++i)
        if (options_[i].name.startsWith(name))
            hits.push_back(i);
    if (hits.size() == 1)
        return hits.front();
    if (hits.size() > 1) {
        QStringList names;
        for (int i : hits)
            names << options_[i].name;
        *error = QStringLiteral("ambiguous option: %1 could match %2")
                     .arg(name, names.join(QStringLiteral(", ")));
    }
    return std::nullopt;
}

ParseResult HelperParser::parse(const QStringList &args) const
{
    ParseResult result;
    QStringList unrecognized;
    std::vector<bool> seen(options_.size(), false);
    for (int i = 0; i < args.size(); ++i) {
        const QString &word = args[i];
        if (!word.startsWith(QLatin1String("--")) || word == QLatin1String("--")) {
            unrecognized << word;
            continue;
        }
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? word : word.left(eq);
        QString error;
        const std::optional<int> index = match(name, &error);
        if (!index) {
            if (!error.isEmpty()) {
                result.error = error;
                return result;
            }
            unrecognized << word;
            continue;
        }
        const OptionDef &option = options_[*index];
        if (option.name == QLatin1String("--help")) {
            result.status = ParseStatus::Help;
            return result;
        }
        QString value;
        if (option.takes_value) {
            if (eq >= 0) {
                value = word.mid(eq + 1);
            } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
                value = args[++i];
            } else {
                result.error = QStringLiteral("argument %1: expected one argument").arg(option.name);
                return result;
            }
        } else if (eq >= 0) {
            result.error = QStringLiteral("argument %1: ignored explicit argument '%2'")
                               .arg(option.name, word.mid(eq + 1));
            return result;
        }
        if (!option.choices.isEmpty() && !option.choices.contains(value)) {
            QStringList quoted;
            for (const QString &choice : option.choices)
                quoted << QLatin1Char('\'') + choice + QLatin1Char('\'');
            result.error = QStringLiteral("argument %1: invalid choice: '%2' (choose from %3)")
                               .arg(option.name, value, quoted.join(QStringLiteral(", ")));
            return result;
        }
        seen[*index] = true;
        store(result.options, option.name, value);
    }
    const auto given = [&](const QString &name) {
        for (int i = 0; i < int(options_.size()); ++i)
            if (options_[i].name == name)
                return bool(seen[i]);
        return false;
    };
    for (int i = 0; i < int(options_.size()); ++i) {
        if (seen[i] && !options_[i].unless.isEmpty() && given(options_[i].unless)) {
            result.error = QStringLiteral("argument %1: not allowed with argument %2")
                               .arg(options_[i].name, options_[i].unless);
            return result;
        }
    }
    QStringList missing;
    for (int i = 0; i < int(options_.size()); ++i)
        if (options_[i].required && !seen[i] &&
            (options_[i].unless.isEmpty() || !given(options_[i].unless)))
            missing << options_[i].name;
    // The elevated copy reports only through the handles it is given.
    if (given(QStringLiteral("--elevated-relaunch")) && !given(QStringLiteral("--report-handles")))
        missing << QStringLiteral("--report-handles");
    if (!missing.isEmpty()) {
        result.error = QStringLiteral("the following arguments are required: %1")
                           .arg(missing.join(QStringLiteral(", ")));
        return result;
    }
    if (!unrecognized.isEmpty()) {
        result.error =
            QStringLiteral("unrecognized arguments: %1").arg(unrecognized.join(QLatin1Char(' ')));
        return result;
    }
    result.options.report_paths_given = given(QStringLiteral("--log-file")) ||
                                        given(QStringLiteral("--progress-file")) ||
                                        given(QStringLiteral("--done-file"));
    result.status = ParseStatus::Ok;
    return result;
}

QString HelperParser::usage() const
{
    QStringList parts{QStringLiteral("usage: ") + prog_};
    for (const OptionDef &option : options_) {
        QString item = option.name;
        if (option.takes_value)
            item += QLatin1Char(' ') + option.metavar;
        parts << (option.required ? item : QLatin1Char('[') + item + QLatin1Char(']'));
    }
    return parts.join(QLatin1Char(' ')) + QLatin1Char('\n');
}

QString HelperParser::help_text() const
{
    QString out = usage() + QStringLiteral("\nRuns one installer script and reports through its "
                                           "log, progress and done files.\n\noptions:\n");
    for (const OptionDef &option : options_) {
        QString left = QStringLiteral("  ") + option.name;
        if (option.takes_value)
            left += QLatin1Char(' ') + option.metavar;
        out += left.leftJustified(44) + QLatin1Char(' ') + option.help + QLatin1Char('\n');
    }
    return out;
}

QString known_runtime_target()
{
    return QStringLiteral("programdata");
}

QString helper_program_name()
{
#ifdef Q_OS_WIN
    return QStringLiteral("helper.exe");
#else
    return QStringLiteral("helper");
#endif
}

HelperParser _build_parser()
{
    const QString elevated = QStringLiteral("--elevated-relaunch");
    return HelperParser(
        helper_program_name(),
        {
            {QStringLiteral("--run-powershell-script"),
             true,
             true,
             QStringLiteral("SCRIPT"),
             QStringLiteral("installer script to run"),
             {},
             {}},
            {QStringLiteral("--log-file"),
             true,
             true,
             QStringLiteral("LOG_FILE"),
             QStringLiteral("log file, passed to the script as -LogFile"),
             elevated,
             {}},
            {QStringLiteral("--progress-file"),
             true,
             true,
             QStringLiteral("PROGRESS_FILE"),
             QStringLiteral("progress file, passed to the script as -ProgressFile"),
             elevated,
             {}},
            {QStringLiteral("--done-file"),
             true,
             true,
             QStringLiteral("DONE_FILE"),
             QStringLiteral("done file, passed to the script as -DoneFile"),
             elevated,
             {}},
            {QStringLiteral("--require-admin"),
             false,
             false,
             {},
             QStringLiteral("the script needs administrator rights"),
             {},
             {}},
            {QStringLiteral("--elevated-relaunch"),
             false,
             false,
             {},
             QStringLiteral("marks the elevated copy"),
             {},
             {}},
            {QStringLiteral("--report-handles"),
             true,
             false,
             QStringLiteral("HANDLES"),
             QStringLiteral("the elevated copy's report files, as handles of the copy that "
                            "started it"),
             {},
             {}},
            {QStringLiteral("--self-exe-path"),
             true,
             false,
             QStringLiteral("SELF_EXE_PATH"),
             QStringLiteral("accepted for compatibility; the own executable is elevated"),
             {},
             {}},
            {QStringLiteral("--purlo-runtime-target"),
             true,
             false,
             QStringLiteral("TARGET"),
             QStringLiteral("PURLO_RUNTIME_TARGET for the script (elevated copy)"),
             {},
             {known_runtime_target()}},
            {QStringLiteral("--help"),
             false,
             false,
             {},
             QStringLiteral("show this help message and exit"),
             {},
             {}},
        });
}

} // namespace purlo::helper
