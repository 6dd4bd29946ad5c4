// The source media must still be the file the window loaded: another file
// moved onto its name, or an edit, is refused before any work.

#include "export/expected_failure.h"
#include "export/source_checks.h"
#include "export_test_support.h"
#include "runtime/file_system.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace purlo;
using namespace purlo::test;

namespace {

// Records the size and modification time that ensure_source_unchanged later compares with the file
// on disk. The video must exist when this is called, and a change under test has to come after it.
ExportOptions loaded(const QString &video, const QString &out)
{
    ExportOptions o = job_options(video, out);
    const std::optional<FileStatus> st = file_status(video);
    EXPECT_TRUE(st);
    o.loaded_video_size = st->size;
    o.loaded_video_modified_ns = st->modified.total_ns();
    return o;
}

} // namespace

TEST(Export_SourceChecks, ASourceChangedSinceLoadingIsRefused)
{
    const struct
    {
        const char *what;
        std::function<void(TempDir &, const QString &)> change;
        bool refused;
    } cases[] = {
        {"unchanged", [](TempDir &, const QString &) {}, false},
        {"another file moved onto its name",
         [](TempDir &d, const QString &video) {
             // The replacement holds 14 bytes against the 25 recorded, so the size differs even if
             // both files carry the same timestamp.
             const QString other = d.write("other.mp4", "a shorter clip");
             // QFile::rename does not overwrite an existing file, so the name has to be freed
             // first.
             QFile::remove(video);
             ASSERT_TRUE(QFile::rename(other, video));
         },
         true},
        {"rewritten to the same size",
         [](TempDir &, const QString &video) {
             QFile f(video);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // ReadWrite does not truncate: one byte is overwritten in place and the file stays at
             // 25 bytes, which leaves the modification time as the sign of the edit.
             f.write("X");
             f.close();
             // The time is set after the write has been flushed by close, so that write cannot
             // replace it. A minute ahead keeps the difference clear of coarse filesystem
             // timestamps.
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                       QFileDevice::FileModificationTime));
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        const QString video = d.write("in.mp4", "the clip as it was loaded");
        const ExportOptions o = loaded(video, d.file("out.mp4"));
        c.change(d, video);
        if (!c.refused) {
            EXPECT_NO_THROW(ensure_source_unchanged(o));
            continue;
        }
        try {
            ensure_source_unchanged(o);
            ADD_FAILURE() << "not refused";
        } catch (const ExpectedExportFailure &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("changed since it was loaded"))
                << e.what();
        }
    }
}

TEST(Export_SourceChecks, TheExportOfAChangedSourceFailsPlainlyAndWritesNothing)
{
    TempDir d;
    const QString video = h264_fixture(2.0);
    const QString copy = d.file("in.mp4");
    ASSERT_TRUE(QFile::copy(video, copy));
    ExportOptions o = loaded(copy, d.file("out.mp4"));
    o.cut_ranges = {Range(0.5, 1.0)};
    {
        // The inner scope closes the file, so the appended bytes are on the file before the worker
        // looks at it.
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more");
    }
    ExportWorker w(o);
    SignalRecorder rec(w);
    w.run();
    ASSERT_EQ(rec.failures.size(), 1) << rec.lines.join("\n").toStdString();
    EXPECT_TRUE(rec.failures[0].contains("changed since it was loaded"))
        << rec.failures[0].toStdString();
    EXPECT_TRUE(w._failure_is_expected());
    EXPECT_TRUE(rec.finished_paths.isEmpty());
    EXPECT_FALSE(QFile::exists(d.file("out.mp4")));
}
