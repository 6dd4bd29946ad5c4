#include "standin_runtime.h"

#include "media_fixtures.h"

#include "media/faster_whisper_check.h"
#include "runtime/session_temp.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace purlo::test {

namespace {

// Asks the interpreter itself, since the folder under lib carries its version, such as
// "python3.11" for any 3.11 release. The trim removes the newline that print adds.
QString python_version_folder()
{
    QByteArray out;
    if (run_program(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import sys; print('python%d.%d' % sys.version_info[:2])")},
                    &out) != 0)
        throw std::runtime_error("python3 is needed for the speech stand-ins");
    return QString::fromUtf8(out).trimmed();
}

// Expects a fresh target: QFile::copy does not overwrite, so a file already there ends in an
// exception.
void copy_tree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Leaves out bytecode that earlier runs may have left in the source tree. The test looks
        // at the whole path, so it drops the cache folder as well as its files.
        if (path.contains(QStringLiteral("__pycache__")))
            continue;
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        // QFile::copy creates no parent folders, so each subfolder has to be made when the
        // iterator reaches it.
        if (QFileInfo(path).isDir())
            QDir().mkpath(target);
        else if (!QFile::copy(path, target))
            throw std::runtime_error("cannot copy " + path.toStdString());
    }
}

// Creates missing parent folders and replaces an existing file as a whole. A short write counts as
// a failure.
void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

#ifdef Q_OS_WIN
// Puts the program's output into the exception, since a failed setup has no other place to show
// it.
void run_python(const QStringList &args)
{
    QByteArray out;
    if (run_program(windows_python(), args, &out) != 0)
        throw std::runtime_error("python.exe failed for the speech stand-ins: " +
                                 out.toStdString());
}

// A venv of the Python found, laid out as Purlo's managed runtime: the venv's
// launcher as python.exe at its top (it finds pyvenv.cfg there), the
// stand-ins in Lib/site-packages and a whisperx.exe made as pip makes one.
void make_windows_runtime(const QString &root, const StandinRuntime::Parts &parts)
{
    const QString native = QDir::toNativeSeparators(root);
    run_python(
        {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--without-pip"), native});
    if (!QFile::copy(root + QStringLiteral("/Scripts/python.exe"),
                     root + QStringLiteral("/python.exe")))
        throw std::runtime_error("cannot place python.exe in the speech stand-in runtime");
    const QString site = root + QStringLiteral("/Lib/site-packages");
    const QString source =
        QStringLiteral(PURLO_TEST_SUPPORT_DIR "/../speech/standin/site-packages");
    QDir().mkpath(site);
    // Copied whichever parts were asked for, unlike the two packages below.
    QFile::copy(source + QStringLiteral("/purlo_standin.py"),
                site + QStringLiteral("/purlo_standin.py"));
    if (parts.faster_whisper)
        copy_tree(source + QStringLiteral("/faster_whisper"),
                  site + QStringLiteral("/faster_whisper"));
    if (parts.whisperx) {
        copy_tree(source + QStringLiteral("/whisperx"), site + QStringLiteral("/whisperx"));
        // Runs in the Python found and not in the new venv, which was made without pip and so
        // lacks the distlib copy used here. The launcher is bound to the python.exe at the top of
        // the runtime. The single empty variant makes only the plain name and no second one with a
        // version in it.
        run_python({QStringLiteral("-c"),
                    QStringLiteral("import sys\n"
                                   "from pip._vendor.distlib.scripts import ScriptMaker\n"
                                   "m = ScriptMaker(None, sys.argv[1])\n"
                                   "m.executable = sys.argv[2]\n"
                                   "m.variants = {''}\n"
                                   "m.make('whisperx = whisperx.__main__:main')\n"),
                    QDir::toNativeSeparators(root + QStringLiteral("/Scripts")),
                    QDir::toNativeSeparators(root + QStringLiteral("/python.exe"))});
    }
}
#endif

} // namespace

QString StandinRuntime::python() const
{
#ifdef Q_OS_WIN
    return root_ + QStringLiteral("/python.exe");
#else
    return root_ + QStringLiteral("/bin/python3");
#endif
}

StandinRuntime::StandinRuntime(const QJsonObject &fixture) : StandinRuntime(fixture, Parts{}) {}

StandinRuntime::StandinRuntime(const QJsonObject &fixture, Parts parts)
{
    const QString program_data = dir_.file(QStringLiteral("programdata"));
    tmp_ = dir_.file(QStringLiteral("tmp"));
    QDir().mkpath(program_data);
    QDir().mkpath(tmp_);
    env_.set("ProgramData", QFile::encodeName(program_data));
    env_.set("TMPDIR", QFile::encodeName(tmp_));
#ifdef Q_OS_WIN
    // The temporary folder of Windows, so that tests running side by side do
    // not see each other's working folders.
    env_.set("TEMP", QFile::encodeName(tmp_)).set("TMP", QFile::encodeName(tmp_));
#endif
    // A device set in the shell that starts the tests would otherwise reach the scan and change
    // which devices it tries.
    env_.unset("PURLO_WHISPERX_DEVICE");
    // A run folder of this test's own, under its temporary folder.
    _cleanup_purlo_session_temp();
    root_ = QDir(program_data).filePath(QStringLiteral("Purlo/python"));
    // Made even when no Python is wanted, so such a runtime still has its folders but nothing to
    // run.
    QDir().mkpath(root_ + QStringLiteral("/bin"));

#ifdef Q_OS_WIN
    if (parts.python && !windows_python().isEmpty())
        make_windows_runtime(root_, parts);
    // The Windows layout is complete at this point, or was skipped for lack of a Python. Clearing
    // the flag keeps the code below from building the bin and lib layout too.
    parts.python = false;
#endif
    if (parts.python) {
        const QString version = python_version_folder();
        // /usr/bin/python3 is often a link to a versioned program. The configuration and the link
        // below both use the resolved path, so they agree on one interpreter.
        const QString real = QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath();
        // Python looks for this file beside its program or one folder up, and finding it makes
        // root_ the environment whose site-packages is used. Shutting out the system packages
        // matters when a part is left out: an installed faster_whisper could otherwise be imported
        // in its place.
        write_file(root_ + QStringLiteral("/pyvenv.cfg"),
                   "home = " + QFile::encodeName(QFileInfo(real).absolutePath()) +
                       "\ninclude-system-site-packages = false\n");
        if (!QFile::link(real, root_ + QStringLiteral("/bin/python3")))
            throw std::runtime_error("cannot link python3");
        const QString site =
            root_ + QStringLiteral("/lib/") + version + QStringLiteral("/site-packages");
        const QString source =
            QStringLiteral(PURLO_TEST_SUPPORT_DIR "/../speech/standin/site-packages");
        QDir().mkpath(site);
        QFile::copy(source + QStringLiteral("/purlo_standin.py"),
                    site + QStringLiteral("/purlo_standin.py"));
        if (parts.faster_whisper)
            copy_tree(source + QStringLiteral("/faster_whisper"),
                      site + QStringLiteral("/faster_whisper"));
        if (parts.whisperx) {
            copy_tree(source + QStringLiteral("/whisperx"), site + QStringLiteral("/whisperx"));
            const QString launcher = root_ + QStringLiteral("/bin/whisperx");
            // Finds python3 beside the script itself, so it works from any current folder. exec
            // replaces the shell, which leaves Python under the process id that the caller
            // started.
            write_file(launcher,
                       "#!/bin/sh\nexec \"$(dirname \"$0\")/python3\" -m whisperx \"$@\"\n");
            // A newly written file is not executable, and the launcher could not be started
            // without this.
            QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    set_fixture(fixture);
    // An answer remembered from an earlier test would describe that test's runtime and not this
    // one.
    _reset_faster_whisper_cache();
}

// Replaces the whole fixture, so keys missing from the new object are gone. It is const because
// only the file changes.
void StandinRuntime::set_fixture(const QJsonObject &fixture) const
{
    write_file(root_ + QStringLiteral("/standin.json"), QJsonDocument(fixture).toJson());
}

QList<QJsonObject> StandinRuntime::calls() const
{
    QList<QJsonObject> out;
    QFile f(root_ + QStringLiteral("/calls.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}

// An empty event matches each record of the tool. The file is read anew on every call, so a list
// taken earlier does not grow with later records.
QList<QJsonObject> StandinRuntime::calls_of(const QString &tool, const QString &event) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &c : calls()) {
        if (c.value(QStringLiteral("tool")).toString() == tool &&
            (event.isEmpty() || c.value(QStringLiteral("event")).toString() == event))
            out.append(c);
    }
    return out;
}

QStringList StandinRuntime::work_dirs(const QString &prefix) const
{
    QStringList found;
    // Work folders can lie in either place, so both are searched. Plain files and hidden entries
    // count too, so that leftovers of any kind show up.
    for (const QString &folder : {_purlo_temp_base_dir(), _purlo_session_temp_dir()})
        found << QDir(folder).entryList({prefix + QStringLiteral("*")},
                                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    return found;
}

// Gives 0 for a missing file and also for one that is still empty or holds no number, so a caller
// can poll it until the id is there.
qint64 StandinRuntime::pid_file(const QString &name) const
{
    QFile f(root_ + u'/' + name + QStringLiteral(".pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}

bool process_alive(qint64 pid)
{
    // Covers the 0 that pid_file returns when nothing was recorded.
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h)
        return false;
    // A process handle becomes signalled when the process ends, so a wait of zero that times out
    // means it is still running.
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The line reads "123 (python3) S 1 ...", with the state two characters after the closing
    // bracket. The name may itself hold spaces and brackets, so the last bracket is the one to
    // look for. State Z is a process that has ended but has not been collected by its parent, and
    // it counts as gone.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
#endif
}

bool wait_until(const std::function<bool()> &condition, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0, and one that comes true during the last pause still counts. The time limit
    // does not interrupt a condition that is itself slow.
    while (!condition()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace purlo::test
