#include "fake_tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace purlo::test {

namespace {

// One number from 0 to 255 per byte, because a JSON string holds Unicode text and cannot carry
// arbitrary bytes. Without the cast through unsigned char, the byte FF could come out as -1
// instead of 255.
QJsonArray byte_values(const QByteArray &bytes)
{
    QJsonArray out;
    for (char c : bytes)
        out.append(int(static_cast<unsigned char>(c)));
    return out;
}

// The presence of a key is what asks for an action. Optionals are tested for being set, not for
// their value, so a sleep of 0 is still written, while empty strings and lists are left out. Calls
// itself for the steps in `then`.
QJsonObject step_json(const FakeStep &s)
{
    QJsonObject o;
    if (!s.make_dirs.isEmpty())
        o["make_dirs"] = QJsonArray::fromStringList(s.make_dirs);
    if (s.add_to_arg_after)
        o["add_to_arg_after"] =
            QJsonObject{{"flag", s.add_to_arg_after->first}, {"add", s.add_to_arg_after->second}};
    if (!s.log.isEmpty()) {
        QJsonArray lines;
        for (const auto &[file, text] : s.log)
            lines.append(QJsonObject{{"file", file}, {"text", text}});
        o["log"] = lines;
    }
    if (!s.write.isEmpty()) {
        QJsonArray files;
        for (const auto &[file, text] : s.write)
            files.append(QJsonObject{{"file", file}, {"text", byte_values(text)}});
        o["write"] = files;
    }
    if (!s.args_file.isEmpty()) {
        o["args_file"] = s.args_file;
        o["args_file_append"] = s.args_file_append;
    }
    if (!s.pid_file.isEmpty())
        o["pid_file"] = s.pid_file;
    if (!s.copy_after_flag.isEmpty())
        o["copy_after"] = QJsonObject{{"flag", s.copy_after_flag}, {"to", s.copy_to}};
    if (!s.touch.isEmpty())
        o["touch"] = QJsonArray::fromStringList(s.touch);
    if (!s.make_executable.isEmpty())
        o["make_executable"] = QJsonArray::fromStringList(s.make_executable);
    if (!s.remove_tree.isEmpty())
        o["remove_tree"] = s.remove_tree;
    if (!s.wait_for.isEmpty()) {
        o["wait_for"] = s.wait_for;
        o["wait_timeout_s"] = s.wait_timeout_s;
        if (!s.wait_result_file.isEmpty())
            o["wait_result_file"] = s.wait_result_file;
    }
    if (s.grandchild_sleep_s) {
        o["grandchild_sleep_s"] = *s.grandchild_sleep_s;
        if (!s.grandchild_pid_file.isEmpty())
            o["grandchild_pid_file"] = s.grandchild_pid_file;
        o["wait_grandchild"] = s.wait_grandchild;
    }
    // A text that is set but empty becomes an empty array and still asks for an empty file; an
    // unset one asks for nothing.
    if (s.last_arg_text)
        o["last_arg_text"] = byte_values(*s.last_arg_text);
    if (!s.stdout_file.isEmpty())
        o["stdout_file"] = s.stdout_file;
    if (!s.stdout_text.isEmpty())
        o["stdout"] = byte_values(s.stdout_text);
    if (!s.stderr_text.isEmpty())
        o["stderr"] = byte_values(s.stderr_text);
    if (s.report_stdin)
        o["report_stdin"] = true;
    if (s.sleep_s) {
        o["sleep_s"] = *s.sleep_s;
        if (!s.sleep_once_mark.isEmpty())
            o["sleep_once_mark"] = s.sleep_once_mark;
    }
    if (!s.exec.isEmpty())
        o["exec"] = QJsonArray::fromStringList(s.exec);
    if (s.grow_last_arg_to)
        o["grow_last_arg_to"] = QJsonValue(*s.grow_last_arg_to);
    if (s.bump_csv)
        o["bump_csv"] = QJsonObject{
            {"line", s.bump_csv->line}, {"field", s.bump_csv->field}, {"add", s.bump_csv->add}};
    o["exit_code"] = s.exit_code;
    if (!s.then.empty()) {
        QJsonArray steps;
        for (const FakeStep &next : s.then)
            steps.append(step_json(next));
        o["then"] = steps;
    }
    return o;
}

// A condition left empty gets no key and sets no limit, so a FakeWhen with nothing filled in gives
// an empty object, which fits every run.
QJsonObject when_json(const FakeWhen &w)
{
    QJsonObject o;
    if (!w.args.isEmpty())
        o["args"] = QJsonArray::fromStringList(w.args);
    if (!w.flag.isEmpty()) {
        o["flag"] = w.flag;
        o["flag_value"] = w.flag_value;
    }
    if (!w.nonempty.isEmpty())
        o["nonempty"] = w.nonempty;
    if (!w.last_arg.isEmpty())
        o["last_arg"] = w.last_arg;
    if (!w.exists.isEmpty())
        o["exists"] = w.exists;
    if (!w.env.isEmpty()) {
        QJsonObject vars;
        // A name listed twice keeps only its last pattern, since the object holds one value per
        // key.
        for (const auto &[name, pattern] : w.env)
            vars[name] = pattern;
        o["env"] = vars;
    }
    return o;
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

QString fake_tool_path(const QString &dir, const QString &name)
{
#ifdef Q_OS_WIN
    return QDir(dir).filePath(name + QStringLiteral(".exe"));
#else
    return QDir(dir).filePath(name);
#endif
}

QStringList exec_real(const QString &program, const QStringList &first_args)
{
    // The layout `exec` takes: the program, then its first arguments. The run's own arguments are
    // added behind these when the tool runs.
    return QStringList{QDir::toNativeSeparators(program)} + first_args;
}

namespace {

QByteArray description_json(const FakeTool &tool)
{
    QJsonObject doc{{"do", step_json(tool.run)}};
    if (!tool.cases.empty()) {
        QJsonArray cases;
        // The order is kept, because the program runs the first case whose conditions hold.
        for (const auto &[when, step] : tool.cases)
            cases.append(QJsonObject{{"when", when_json(when)}, {"do", step_json(step)}});
        doc["cases"] = cases;
    }
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

// Puts the program at `fake_tool_path(dir, name)` beside its description.
QString place_program(const QString &dir, const QString &name, const QByteArray &description)
{
    QDir().mkpath(dir);
    // The description first: the program may be started as soon as it exists.
    write_file(QDir(dir).filePath(name + QStringLiteral(".fake.json")), description);
    const QString path = fake_tool_path(dir, name);
    // A program already there is left alone and only its description is new, so a second call for
    // the same name redefines the tool.
    if (!QFileInfo::exists(path)) {
        const QString program = QStringLiteral(PURLO_FAKE_TOOL_PROGRAM);
#ifndef Q_OS_WIN
        // A hard link is never open for writing, so no child forked meanwhile
        // can make starting it fail with "text file busy".
        if (::link(QFile::encodeName(program).constData(), QFile::encodeName(path).constData()) ==
            0)
            return path;
#endif
        // Also the way taken when the hard link fails, as it does across file systems. The rename
        // makes the final path appear only once the copy is complete. A leftover partial file goes
        // first because QFile::copy does not overwrite.
        const QString partial = path + QStringLiteral(".partial");
        QFile::remove(partial);
        if (!QFile::copy(program, partial) || !QFile::rename(partial, path))
            throw std::runtime_error("cannot copy the fake tool program to " + path.toStdString());
    }
    return path;
}

} // namespace

QString write_fake_tool(const QString &dir, const QString &name, const FakeTool &tool)
{
    return place_program(dir, name, description_json(tool));
}

void write_fake_description(const QString &path, const FakeTool &tool)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    write_file(path, description_json(tool));
}

QString write_standin_interpreter(const QString &dir, const QString &name,
                                  const QString &script_flag)
{
    // This description names only the flag. With the flag `-f`, a run with `-f job` reads `job`
    // and does what the description in it says.
    return place_program(dir, name,
                         QJsonDocument(QJsonObject{{"description_after", script_flag}}).toJson());
}

QString write_fake_tool(const QString &dir, const QString &name, const FakeStep &step)
{
    return write_fake_tool(dir, name, FakeTool{step, {}});
}

} // namespace purlo::test
