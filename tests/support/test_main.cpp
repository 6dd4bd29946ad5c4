#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Points HOME, LOCALAPPDATA, ProgramData, XDG_* and TMPDIR into the build tree
// (from "<executable>.env"), once: a child test process started with a chosen
// environment keeps it.
static void apply_test_environment()
{
    if (std::getenv("PURLO_TEST_ENV_APPLIED"))
        return;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    std::ifstream in(std::string(self, size_t(n)) + ".env");
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // CTest runs each test in its own process, many at once: the settings,
        // autostart and Trash folders are per process so no test sees
        // another's files.
        if (name == "LOCALAPPDATA" || name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME" ||
            name == "XDG_STATE_HOME") {
            value += "/p" + std::to_string(::getpid());
            ::mkdir(value.c_str(), 0700);
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::setenv("PURLO_TEST_ENV_APPLIED", "1", 1);
}

// One application object for every test executable, so tests can run a real
// event loop and create widgets on the offscreen platform.
int main(int argc, char **argv)
{
    apply_test_environment();
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
