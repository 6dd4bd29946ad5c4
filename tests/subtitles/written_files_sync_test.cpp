// The subtitle files Purlo writes for the user (created, censored, re-timed,
// copied) reach the disk under their names: the file's data before it takes
// the name, the folder's entries once it has.

#include "runtime/file_system.h"
#include "subtitles/text_file.h"

#include "temp_dir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace purlo;
using namespace purlo::test;

TEST(Subtitles_WrittenFiles, EachReachesTheDiskUnderItsName)
{
    // Line ends are the platform's (CR LF on Windows); the order of syncs is what counts here.
    const auto read_all = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().replace("\r\n", "\n")
                                           : QByteArray("<missing>");
    };
    const struct
    {
        const char *name;
        std::function<void(const TempDir &, const QString &target)> write;
        // Whether the data's own sync is seen (QSaveFile's commit syncs without telling).
        bool data_sync_seen;
    } cases[] = {
        {"a text file written whole",
         [](const TempDir &, const QString &target) {
             write_text_file(target, QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nnew\n"));
         },
         false},
        {"a file copied whole",
         [](const TempDir &d, const QString &target) {
             copy_file_whole(d.write("in.srt", "1\n00:00:01,000 --> 00:00:02,000\nnew\n"), target);
         },
         true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        TempDir d;
        const QString target = d.write("out/clip_1.srt", "the user's old subtitle");
        struct Sync
        {
            QString path;
            QByteArray holds, at_name;
        };
        std::vector<Sync> seen;
        _set_sync_observer_for_tests([&](const QString &path) {
            seen.push_back({QFileInfo(path).absoluteFilePath(),
                            QFileInfo(path).isFile() ? read_all(path) : QByteArray(),
                            read_all(target)});
        });
        k.write(d, target);
        _set_sync_observer_for_tests({});
        ASSERT_TRUE(read_all(target).endsWith("new\n")) << read_all(target).toStdString();
        const QString folder = QFileInfo(target).absolutePath();
        const auto any = [&](const std::function<bool(const Sync &)> &fits) {
            return std::any_of(seen.cbegin(), seen.cend(), fits);
        };
        if (k.data_sync_seen) {
            EXPECT_TRUE(any([](const Sync &s) {
                return s.holds.endsWith("new\n") && s.at_name == "the user's old subtitle";
            })) << "its data was not synced before it took the name";
        }
        EXPECT_TRUE(any([&](const Sync &s) {
            return s.path == folder && s.at_name.endsWith("new\n");
        })) << "its folder was not synced after it took the name";
    }
}
