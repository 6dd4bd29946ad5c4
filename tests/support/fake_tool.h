#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace purlo::test {

// What one run of a fake tool does, in this order. Paths and log texts may
// name parts of the run: {pid}, {dir} (the tool's folder), {args} (the
// arguments joined by spaces), {last} (the last argument), {last_dir} (its
// folder), {last_stem} (its file name without the suffix), {after:FLAG} (the
// argument after FLAG), {name_after:FLAG} (its file name), {arg:N} (argument
// N from 0, counted from the end when negative), {value:PREFIX} (the rest of
// the argument that starts with PREFIX) and {env:NAME} (an environment
// variable). A brace pair that names none of these stays as written.
struct FakeStep
{
    QStringList make_dirs{}; // folders made with their parents, first of all
    // The number after this flag changed by this much, for all that follows.
    std::optional<std::pair<QString, double>> add_to_arg_after{};
    QList<QPair<QString, QString>> log{};      // lines appended: (file, text)
    QList<QPair<QString, QByteArray>> write{}; // files written anew: (file, bytes)
    QString args_file{};                       // every argument on its own line
    bool args_file_append = false;
    QString pid_file{};            // its own pid appended
    QString copy_after_flag{};     // the file named after this flag ...
    QString copy_to{};             // ... copied here
    QStringList touch{};           // files created
    QStringList make_executable{}; // files created, executable by their owner
    QString remove_tree{};         // a folder removed with all it holds
    QString wait_for{};            // a file waited for, up to wait_timeout_s
    double wait_timeout_s = 3600;
    QString wait_result_file{};                 // "told" or "timed out" written here
    std::optional<double> grandchild_sleep_s{}; // a sleeping grandchild with this run's handles
    QString grandchild_pid_file{};              // its pid appended
    std::optional<QByteArray> last_arg_text{};  // written to the last argument
    QString stdout_file{};                      // printed, or written to the argument after -o
    QByteArray stdout_text{};
    QByteArray stderr_text{};
    bool wait_grandchild = false;
    bool report_stdin = false; // prints "eof" when the standard input is at its end, else "got"
    std::optional<double> sleep_s{};
    QString sleep_once_mark{}; // the sleep only while this file is missing (then made)
    QStringList exec{};        // a program and first arguments, run with the run's arguments
    // With exec: the last argument grown to this size once the program ended
    // (its exit code kept); alone: the last argument made this size.
    std::optional<qint64> grow_last_arg_to{};
    // With exec (an ffprobe): its answer printed with field `field` (comma
    // separated, from 1) of line `line` raised by `add`.
    struct CsvBump
    {
        int line = 1;
        int field = 1;
        double add = 0;
    };
    std::optional<CsvBump> bump_csv{};
    int exit_code = 0;
    // Done in turn after all of the above; the last one's exit code counts.
    std::vector<FakeStep> then{};
};

// When a case applies: each condition given must hold.
struct FakeWhen
{
    QStringList args{};   // regular expressions each matched by some argument
    QString last_arg{};   // a regular expression the last argument matches
    QString flag{};       // the argument after this flag ...
    QString flag_value{}; // ... matches this regular expression
    QString exists{};     // a file that exists
    QString nonempty{};   // a file that is not empty
    // Environment variables, each matching its regular expression (an unset
    // one reads as empty).
    QList<QPair<QString, QString>> env{};
};

// The first case that applies runs; otherwise `run`.
struct FakeTool
{
    FakeStep run{};
    std::vector<std::pair<FakeWhen, FakeStep>> cases{};
};

// Puts the fake tool program into `dir` as `name` (`name.exe` on Windows)
// with the description beside it, and returns its path. The tool lookup finds
// it through PURLO_TEST_TOOL_DIR.
QString write_fake_tool(const QString &dir, const QString &name, const FakeTool &tool);
QString write_fake_tool(const QString &dir, const QString &name, const FakeStep &step);

// The description alone, as a script file a stand-in interpreter runs (see
// write_standin_interpreter).
void write_fake_description(const QString &path, const FakeTool &tool);

// A stand-in interpreter `name` in `dir`: it does what the description in the
// file after `script_flag` says, as the fake tool would.
QString write_standin_interpreter(const QString &dir, const QString &name,
                                  const QString &script_flag);

// Where write_fake_tool puts the tool `name` in `dir`.
QString fake_tool_path(const QString &dir, const QString &name);

// The real program at `program`, started with `first_args` before the run's own.
QStringList exec_real(const QString &program, const QStringList &first_args = {});

// Environment variable naming the folder the tool lookup searches first.
inline constexpr const char *kToolOverrideEnv = "PURLO_TEST_TOOL_DIR";

} // namespace purlo::test
