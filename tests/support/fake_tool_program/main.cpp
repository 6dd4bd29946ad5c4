// A stand-in for ffmpeg, ffprobe and the other tools the tests replace. One
// program serves every fake: the test copies it as `<dir>/<name>[.exe]` and
// writes what it should do to `<dir>/<name>.fake.json` (see fake_tool.h).
// It needs nothing but the C++ runtime, so it runs the same on Linux and
// under Wine.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Followed by a number of seconds, this makes the program sleep and do nothing else. `act` starts
// its own binary this way to get a grandchild.
constexpr const char *kSleepMode = "--purlo-fake-sleep";

#ifdef _WIN32
// Text is kept as UTF-8 in the program and converted at the calls into Windows. The first call
// only asks for the size needed; empty text returns early because the API treats a length of 0 as
// an error.
std::wstring wide(const std::string &s)
{
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring &s)
{
    if (s.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

fs::path to_path(const std::string &s)
{
    return fs::path(wide(s));
}
std::string from_path(const fs::path &p)
{
    return narrow(p.wstring());
}

FILE *open_file(const std::string &path, const char *mode)
{
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

long own_pid()
{
    return long(GetCurrentProcessId());
}

std::string self_path()
{
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    buf.resize(n);
    return narrow(buf);
}

// Reads the command line again as UTF-16, since the narrow argv of `main` is in the process's code
// page and can lose characters.
std::vector<std::string> arguments(int, char **)
{
    int n = 0;
    LPWSTR *w = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(narrow(w[i]));
    LocalFree(w);
    return out;
}

// The quoting CommandLineToArgvW and the C runtime undo.
std::wstring quoted(const std::wstring &arg)
{
    // An empty argument needs its quotes too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    // Backslashes are special only before a quote, so they are counted and written once the next
    // character is known. Before a quote their number is doubled, plus one to escape the quote:
    // one backslash and a quote become three backslashes and a quote. Before any other character
    // the number stays the same.
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"')
            out.append(slashes * 2 + 1, L'\\');
        else
            out.append(slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // Backslashes at the end come before the closing quote, so they are doubled, or the last one
    // would escape that quote.
    out.append(slashes * 2, L'\\');
    out += L'"';
    return out;
}

struct Child
{
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    long pid = 0;
};

// Started with this process's standard handles, as a shell's child is.
std::optional<Child> start(const std::vector<std::string> &argv, DWORD flags = 0)
{
    std::wstring line;
    for (const std::string &a : argv) {
        if (!line.empty())
            line += L' ';
        line += quoted(wide(a));
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const std::wstring program = wide(argv.front());
    // The TRUE lets the child inherit the standard handles. CreateProcessW may write into the
    // command line, so it gets a mutable buffer. Naming the program separately keeps a path with
    // spaces from being split.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &si, &pi))
        return std::nullopt;
    return Child{pi.hProcess, pi.hThread, long(pi.dwProcessId)};
}

int wait_for(const Child &c)
{
    WaitForSingleObject(c.process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(c.process, &code);
    return int(code);
}

// Windows has no exec: the real tool runs as a child and its exit code is
// handed on. The child is held in a job that ends it when this process ends,
// however that happens, so the two live and die as one, as with exec.
[[noreturn]] void replace_with(const std::vector<std::string> &argv)
{
    // Not closed here: the job ends its processes when its last handle closes, which happens when
    // this process ends.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    // Suspended, so the tool cannot run or start children of its own before it is in the job; its
    // thread is resumed only after that.
    const auto c = start(argv, CREATE_SUSPENDED);
    if (!c) {
        std::fprintf(stderr, "fake tool: cannot start %s\n", argv.front().c_str());
        std::exit(127);
    }
    if (job)
        AssignProcessToJobObject(job, c->process);
    ResumeThread(c->thread);
    std::exit(wait_for(*c));
}
#else
fs::path to_path(const std::string &s)
{
    return fs::path(s);
}
std::string from_path(const fs::path &p)
{
    return p.string();
}

FILE *open_file(const std::string &path, const char *mode)
{
    return std::fopen(path.c_str(), mode);
}

long own_pid()
{
    return long(getpid());
}

std::string self_path()
{
    std::error_code ec;
    // Gives the path this process was started from, also for a hard link, so the tool's own name
    // picks the description. A symbolic link would show its target instead. An error gives an
    // empty path.
    return fs::read_symlink("/proc/self/exe", ec).string();
}

std::vector<std::string> arguments(int argc, char **argv)
{
    return {argv, argv + argc};
}

struct Child
{
    pid_t pid = 0;
};

// The pointers reach into the strings of `argv`, which must outlive the result and stay unchanged.
// The null pointer at the end marks where the list stops.
std::vector<char *> c_argv(const std::vector<std::string> &argv)
{
    std::vector<char *> out;
    for (const std::string &a : argv)
        out.push_back(const_cast<char *>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

std::optional<Child> start(const std::vector<std::string> &argv)
{
    pid_t pid = 0;
    std::vector<char *> a = c_argv(argv);
    // No file actions are given, so the child keeps this process's standard streams. The program
    // is taken as a path and not searched for in PATH.
    if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0)
        return std::nullopt;
    return Child{pid};
}

int wait_for(const Child &c)
{
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0) {
    }
    // A child ended by a signal gives 128 plus the signal number, as a shell reports it: SIGKILL,
    // which is 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

[[noreturn]] void replace_with(const std::vector<std::string> &argv)
{
    std::vector<char *> a = c_argv(argv);
    // Returns only on failure. On success the real tool takes over this process and its pid, so
    // the parent watches and ends the tool itself.
    execv(a[0], a.data());
    std::fprintf(stderr, "fake tool: cannot start %s\n", argv.front().c_str());
    std::exit(127);
}
#endif

void sleep_s(double s)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// A file that cannot be opened reads as empty. `main` therefore reports a missing and an empty
// description alike, and the `nonempty` condition fails for both.
std::string read_file(const std::string &path)
{
    std::string out;
    if (FILE *f = open_file(path, "rb")) {
        char buf[65536];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Opening creates a missing file even when there are no bytes to write. `touch` relies on this:
// append mode with no bytes makes the file or leaves its content as it is.
void write_file(const std::string &path, const std::string &bytes, bool append)
{
    if (FILE *f = open_file(path, append ? "ab" : "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

bool exists(const std::string &path)
{
    std::error_code ec;
    return fs::exists(to_path(path), ec);
}

// Flushed at once, so a reader has the text before a later sleep or wait begins, and none of it is
// lost when exec replaces the process.
void put(FILE *stream, const std::string &bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

std::string env(const std::string &name)
{
#ifdef _WIN32
    const std::wstring w = wide(name);
    // Without a buffer the call returns the size with the ending null; the second call returns the
    // length without it, so the resize cuts it off. An unset variable gives 0 and reads as empty.
    const DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(size_t(n), L'\0');
    value.resize(GetEnvironmentVariableW(w.c_str(), value.data(), n));
    return narrow(value);
#else
    const char *value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
#endif
}

// What one run sees: its arguments (without the program) and its folder.
struct Run
{
    // `add_to_arg_after` changes these in place, so later placeholders, steps and an exec see the
    // new value.
    std::vector<std::string> args;
    std::string dir;

    std::string last() const { return args.empty() ? std::string() : args.back(); }
    std::string after(const std::string &flag) const
    {
        // Stops one short of the end, since a flag in last place has nothing after it. The first
        // match wins: `-i a -i b` gives `a` for `-i`.
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == flag)
                return args[i + 1];
        return {};
    }
    // The rest of the first argument that starts with `prefix`.
    std::string value(const std::string &prefix) const
    {
        for (const std::string &a : args)
            if (a.rfind(prefix, 0) == 0)
                return a.substr(prefix.size());
        return {};
    }
    // {pid}, {dir}, {args} (joined by spaces), {last}, {last_dir}, {last_stem},
    // {after:FLAG} (the argument that follows FLAG), {name_after:FLAG} (its
    // file name), {arg:N} (argument N, from the end when negative),
    // {value:PREFIX} (the rest of the argument starting with PREFIX),
    // {env:NAME} (an environment variable).
    std::string expand(const std::string &text) const
    {
        // Copies text up to a brace, replaces the pair and goes on behind it. Inserted text is not
        // scanned again, so an argument that itself holds `{pid}` comes out unchanged.
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            const size_t open = text.find('{', i);
            // With no opening brace `close` is npos as well, so the one test below covers either
            // brace missing and copies the rest as written.
            const size_t close = open == std::string::npos ? open : text.find('}', open);
            if (close == std::string::npos) {
                out += text.substr(i);
                break;
            }
            out += text.substr(i, open - i);
            const std::string key = text.substr(open + 1, close - open - 1);
            if (key == "pid") {
                out += std::to_string(own_pid());
            } else if (key == "dir") {
                out += dir;
            } else if (key == "args") {
                for (size_t k = 0; k < args.size(); ++k)
                    out += (k ? " " : "") + args[k];
            } else if (key == "last") {
                out += last();
            } else if (key == "last_dir") {
                out += from_path(to_path(last()).parent_path());
            } else if (key == "last_stem") {
                out += from_path(to_path(last()).stem());
            } else if (key.rfind("after:", 0) == 0) {
                out += after(key.substr(6));
            } else if (key.rfind("name_after:", 0) == 0) {
                out += from_path(to_path(after(key.substr(11))).filename());
            } else if (key.rfind("arg:", 0) == 0) {
                // Counted from 0, or from the end when negative.
                const long n = std::atol(key.c_str() + 4);
                // With three arguments, -1 gives 3 - 1 = 2, the last one; -4 gives -1, which is
                // out of range and adds nothing. This `i` hides the scan position of the outer
                // loop.
                const long i = n < 0 ? long(args.size()) + n : n;
                if (i >= 0 && i < long(args.size()))
                    out += args[size_t(i)];
            } else if (key.rfind("value:", 0) == 0) {
                out += value(key.substr(6));
            } else if (key.rfind("env:", 0) == 0) {
                out += env(key.substr(4));
            } else {
                out += text.substr(open, close - open + 1);
            }
            i = close + 1;
        }
        return out;
    }
};

bool any_arg_matches(const Run &run, const std::string &pattern)
{
    // The search finds the pattern anywhere in an argument: `25` also fits `1250`. A pattern for
    // the whole argument needs `^` and `$`.
    const std::regex re(pattern);
    for (const std::string &a : run.args)
        if (std::regex_search(a, re))
            return true;
    return false;
}

// A condition that is absent is skipped and the first one that fails decides, so an empty object
// fits every run.
bool matches(const Run &run, const json &when)
{
    if (when.contains("args")) {
        for (const json &pattern : when["args"])
            if (!any_arg_matches(run, pattern.get<std::string>()))
                return false;
    }
    // A missing flag puts empty text to the pattern: `^mp4$` then fails, but a pattern that
    // accepts empty text holds even without the flag.
    if (when.contains("flag") &&
        !std::regex_search(run.after(when["flag"].get<std::string>()),
                           std::regex(when.value("flag_value", std::string()))))
        return false;
    if (when.contains("nonempty") &&
        read_file(run.expand(when["nonempty"].get<std::string>())).empty())
        return false;
    if (when.contains("last_arg") &&
        !std::regex_search(run.last(), std::regex(when["last_arg"].get<std::string>())))
        return false;
    if (when.contains("exists") && !exists(run.expand(when["exists"].get<std::string>())))
        return false;
    if (when.contains("env")) {
        for (const auto &[name, pattern] : when["env"].items())
            if (!std::regex_search(env(name), std::regex(pattern.get<std::string>())))
                return false;
    }
    return true;
}

std::string str(const json &step, const char *key)
{
    return step.contains(key) ? step[key].get<std::string>() : std::string();
}

// Texts that may hold any byte come as arrays of byte values.
std::string bytes(const json &step, const char *key)
{
    // An absent key gives no bytes, so `act` can print "stdout" and "stderr" without testing for
    // them.
    std::string out;
    if (step.contains(key))
        for (const json &b : step[key])
            out += char(b.get<int>());
    return out;
}

// Python's str(round(x, 6)): the shortest form, at least one decimal.
std::string number_text(double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", x);
    std::string t = buf;
    // Keeps one digit after the point: 2.500000 becomes 2.5, and 3.000000 becomes 3.0.
    while (t.size() > 1 && t.back() == '0' && t[t.size() - 2] != '.')
        t.pop_back();
    return t == "-0.0" ? "0.0" : t;
}

// Adds `add` to field `field` (1-based, comma separated) of line `line`.
std::string bump_csv(const std::string &text, int line, int field, double add)
{
    std::string out;
    size_t start = 0;
    for (int n = 1; start < text.size(); ++n) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string row = text.substr(start, end - start);
        if (n == line) {
            std::vector<std::string> cells;
            size_t c = 0;
            for (size_t comma; (comma = row.find(',', c)) != std::string::npos; c = comma + 1)
                cells.push_back(row.substr(c, comma - c));
            // The piece after the last comma, or the whole row when it has none, so there is at
            // least one cell.
            cells.push_back(row.substr(c));
            // A row with too few fields keeps its values. Otherwise, adding 1.5 to field 2 turns
            // `a,10` into `a,11.5`.
            if (int(cells.size()) >= field) {
                const double v = std::atof(cells[size_t(field - 1)].c_str()) + add;
                char buf[64];
                // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
                std::snprintf(buf, sizeof buf, "%.15g", v);
                cells[size_t(field - 1)] = buf;
            }
            row.clear();
            for (size_t k = 0; k < cells.size(); ++k)
                row += (k ? "," : "") + cells[k];
        }
        // Each row gets a newline, so a text that ended without one gains it.
        out += row + "\n";
        start = end + 1;
    }
    return out;
}

// Does what `step` says, then each of its "then" steps in turn; returns the
// exit code of the last one.
int act(Run &run, const json &step, const std::string &self)
{
    // The order of these blocks is part of what a description means. Folders come first so that
    // later files can go into them, a changed argument is in place before anything is logged, and
    // exec comes near the end because it may not return. Errors from the file system calls are put
    // into `ec` and do not stop the run.
    if (step.contains("make_dirs")) {
        for (const json &d : step["make_dirs"]) {
            std::error_code ec;
            fs::create_directories(to_path(run.expand(d.get<std::string>())), ec);
        }
    }
    if (step.contains("add_to_arg_after")) {
        const json &a = step["add_to_arg_after"];
        const std::string flag = a["flag"].get<std::string>();
        // Only the first occurrence changes: `-ss 1.5` with 0.25 added becomes `-ss 1.75`. Text
        // that is not a number counts as 0.
        for (size_t i = 0; i + 1 < run.args.size(); ++i)
            if (run.args[i] == flag) {
                run.args[i + 1] =
                    number_text(std::atof(run.args[i + 1].c_str()) + a["add"].get<double>());
                break;
            }
    }
    if (step.contains("log")) {
        for (const json &l : step["log"])
            write_file(run.expand(l["file"].get<std::string>()),
                       run.expand(l["text"].get<std::string>()) + "\n", true);
    }
    if (step.contains("write")) {
        // Placeholders are replaced in the content too, not just in the file name.
        for (const json &w : step["write"])
            write_file(run.expand(w["file"].get<std::string>()), run.expand(bytes(w, "text")),
                       false);
    }
    if (step.contains("args_file")) {
        std::string lines;
        for (const std::string &a : run.args)
            lines += a + "\n";
        write_file(run.expand(str(step, "args_file")), lines,
                   step.value("args_file_append", false));
    }
    if (step.contains("pid_file"))
        write_file(run.expand(str(step, "pid_file")), std::to_string(own_pid()) + "\n", true);
    if (step.contains("copy_after")) {
        const json &c = step["copy_after"];
        // This name comes from the run's arguments and is used as it stands; only the target is
        // expanded. Without the flag nothing is copied.
        const std::string from = run.after(c["flag"].get<std::string>());
        if (!from.empty())
            write_file(run.expand(c["to"].get<std::string>()), read_file(from), false);
    }
    if (step.contains("touch")) {
        for (const json &t : step["touch"])
            write_file(run.expand(t.get<std::string>()), {}, true);
    }
    if (step.contains("make_executable")) {
        for (const json &t : step["make_executable"]) {
            const std::string path = run.expand(t.get<std::string>());
            write_file(path, {}, true);
            std::error_code ec;
            fs::permissions(to_path(path), fs::perms::owner_exec, fs::perm_options::add, ec);
        }
    }
    if (step.contains("remove_tree")) {
        std::error_code ec;
        fs::remove_all(to_path(run.expand(str(step, "remove_tree"))), ec);
    }
    if (step.contains("wait_for")) {
        const std::string flag = run.expand(str(step, "wait_for"));
        const double limit = step.value("wait_timeout_s", 3600.0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        while (!exists(flag) && std::chrono::steady_clock::now() < until)
            sleep_s(0.02);
        // Looks again instead of noting why the loop ended, so a file that appears at the last
        // moment still counts as told.
        if (step.contains("wait_result_file"))
            write_file(run.expand(str(step, "wait_result_file")),
                       exists(flag) ? "told\n" : "timed out\n", false);
    }
    // Declared out here because the wait for it comes after the output below. While it lives it
    // holds the output open, so a reader sees no end of file even if this process has exited. If
    // it cannot be started, there is no pid file and no wait.
    std::optional<Child> grandchild;
    if (step.contains("grandchild_sleep_s")) {
        // The grandchild keeps this run's standard handles, as `sleep N &` does.
        grandchild =
            start({self, kSleepMode, std::to_string(step["grandchild_sleep_s"].get<double>())});
        if (grandchild && step.contains("grandchild_pid_file"))
            write_file(run.expand(str(step, "grandchild_pid_file")),
                       std::to_string(grandchild->pid) + "\n", true);
    }
    if (step.contains("last_arg_text") && !run.args.empty())
        write_file(run.last(), bytes(step, "last_arg_text"), false);
    if (step.contains("stdout_file")) {
        const std::string bytes = read_file(run.expand(str(step, "stdout_file")));
        // With `-o FILE` among the arguments the text goes into FILE and is not printed.
        const std::string o = run.after("-o");
        if (!o.empty())
            write_file(o, bytes, false);
        else
            put(stdout, bytes);
    }
    put(stdout, bytes(step, "stdout"));
    put(stderr, bytes(step, "stderr"));
    if (grandchild && step.value("wait_grandchild", false))
        wait_for(*grandchild);
    // Blocks until a byte comes or the input is closed, so a parent that keeps a silent pipe open
    // holds the run here.
    if (step.value("report_stdin", false))
        put(stdout, std::fgetc(stdin) == EOF ? "eof\n" : "got\n");
    if (step.contains("sleep_s")) {
        const std::string mark = run.expand(str(step, "sleep_once_mark"));
        if (mark.empty() || !exists(mark)) {
            // Made before the sleep, so a run started meanwhile, or after this one was killed,
            // finds the mark and does not sleep.
            if (!mark.empty())
                write_file(mark, {}, false);
            sleep_s(step["sleep_s"].get<double>());
        }
    }
    int code = step.value("exit_code", 0);
    if (step.contains("exec")) {
        std::vector<std::string> argv = step["exec"].get<std::vector<std::string>>();
        argv.insert(argv.end(), run.args.begin(), run.args.end());
        std::fflush(nullptr);
        if (step.contains("bump_csv")) {
            // The real ffprobe writes its answer to a file, which is printed changed.
            const std::string answer = run.expand("{dir}/answer.{pid}");
            // The pid in the name keeps runs at the same time from sharing an answer file. If the
            // program cannot be started, the file is missing, nothing is printed and the code is
            // 127.
            argv.insert(argv.end(), {"-o", answer});
            const auto c = start(argv);
            code = c ? wait_for(*c) : 127;
            const json &b = step["bump_csv"];
            put(stdout, bump_csv(read_file(answer), b["line"].get<int>(), b["field"].get<int>(),
                                 b["add"].get<double>()));
            std::error_code ec;
            fs::remove(to_path(answer), ec);
        } else if (step.contains("grow_last_arg_to")) {
            // Run as a child rather than by exec, because this process must still be here to
            // resize the file afterwards.
            const auto c = start(argv);
            code = c ? wait_for(*c) : 127;
        } else {
            // Does not return: after a plain exec nothing further down is reached, the `then`
            // steps included.
            replace_with(argv);
        }
    }
    if (step.contains("grow_last_arg_to") && !run.args.empty()) {
        std::error_code ec;
        // Alone, the file is made or emptied first, since resize_file needs one that exists. After
        // an exec the real program's content stays and the added bytes read as zeros.
        if (!step.contains("exec"))
            write_file(run.last(), {}, false);
        fs::resize_file(to_path(run.last()), step["grow_last_arg_to"].get<std::uintmax_t>(), ec);
    }
    if (step.contains("then")) {
        // Each step gets the same `run`, so changed arguments carry over. The code is overwritten
        // each time: steps ending in 3 and then 0 give 0.
        for (const json &next : step["then"])
            code = act(run, next, self);
    }
    return code;
}

// Ends the process with the step's code, so in `main` the first case that fits is also the last
// one looked at.
[[noreturn]] void perform(Run run, const json &step, const std::string &self)
{
    const int code = act(run, step, self);
    std::fflush(nullptr);
    std::exit(code);
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    // Text mode would write each newline as two bytes and change output that a description gives
    // byte by byte.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> all = arguments(argc, argv);
    // Tested before the description is read: the sleeping grandchild is this same program and
    // would otherwise carry out the description again.
    if (all.size() == 3 && all[1] == kSleepMode) {
        sleep_s(std::atof(all[2].c_str()));
        return 0;
    }
    const std::string self = self_path();
    fs::path description = to_path(self);
    // Only `.exe` is taken off, so a tool named `tool-1.2` reads `tool-1.2.fake.json`.
    if (description.extension() == ".exe")
        description.replace_extension();
    description += ".fake.json";
    const std::string text = read_file(from_path(description));
    if (text.empty()) {
        std::fprintf(stderr, "fake tool: no description at %s\n", from_path(description).c_str());
        return 125;
    }
    json doc = json::parse(text);
    // Leaves out the program's name; an empty list gives an empty range instead of one that starts
    // past its end.
    Run run{{all.begin() + (all.empty() ? 0 : 1), all.end()},
            from_path(to_path(self).parent_path())};
    // A stand-in interpreter: what to do is the script it is given.
    if (doc.contains("description_after")) {
        const std::string script = run.after(doc["description_after"].get<std::string>());
        const std::string delegated = read_file(script);
        if (delegated.empty()) {
            std::fprintf(stderr, "fake tool: no description at %s\n", script.c_str());
            return 125;
        }
        // The script replaces the whole description, cases included. A `description_after` inside
        // it is not followed.
        doc = json::parse(delegated);
    }
    if (doc.contains("cases")) {
        for (const json &c : doc["cases"])
            if (matches(run, c["when"]))
                perform(run, c["do"], self);
    }
    // Reached only when no case fits, since `perform` does not return. Without a "do" the empty
    // object prints nothing and exits with 0.
    perform(run, doc.value("do", json::object()), self);
}
