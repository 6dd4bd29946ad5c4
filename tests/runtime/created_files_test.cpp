// The list of files a run makes in the user's folders, and its undo: only a
// temporary that is still the run's goes, a replaced file comes back only
// while the run's replacement holds its name, and nothing else is touched.

#include "runtime/created_files.h"
#include "runtime/session_temp.h"

#include "file_links.h"
#include "temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace purlo;
using namespace purlo::test;

namespace {

QByteArray content(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(Runtime_CreatedFiles, UndoTakesOnlyWhatIsStillTheRunsOwn)
{
    const struct
    {
        const char *name;
        // Makes and records the files; then the undo runs.
        std::function<void(TempDir &)> arrange;
        // (file, content after the undo; "<missing>" when gone)
        std::vector<std::pair<const char *, QByteArray>> after;
    } cases[] = {
        {"a temporary of the run",
         [](TempDir &d) {
             _record_created_file(d.file("a.mp4.part"));
             d.write("a.mp4.part", "partial");
             _record_created_file_identity(d.file("a.mp4.part"));
         },
         {{"a.mp4.part", "<missing>"}}},
        {"killed before its identity was written down",
         [](TempDir &d) {
             _record_created_file(d.file("b.srt.part"));
             d.write("b.srt.part", "partial");
         },
         {{"b.srt.part", "<missing>"}}},
        {"another file under the temporary's name since",
         [](TempDir &d) {
             _record_created_file(d.file("c.mp4.part"));
             d.write("c.mp4.part", "partial");
             _record_created_file_identity(d.file("c.mp4.part"));
             d.write("other", "somebody else's");
             QFile::remove(d.file("c.mp4.part"));
             QFile::rename(d.file("other"), d.file("c.mp4.part"));
         },
         {{"c.mp4.part", "somebody else's"}}},
        {"a name that is no temporary",
         [](TempDir &d) {
             d.write("final.mp4", "the user's");
             _record_created_file(d.file("final.mp4"));
         },
         {{"final.mp4", "the user's"}}},
        {"a replacement that did not finish",
         [](TempDir &d) {
             d.write("s.srt", "old");
             d.write("s.srt.part", "new");
             _record_replaced_file(d.file("s.srt.bak"), d.file("s.srt"), d.file("s.srt.part"));
             QFile::rename(d.file("s.srt"), d.file("s.srt.bak"));
             QFile::rename(d.file("s.srt.part"), d.file("s.srt"));
         },
         {{"s.srt", "old"}, {"s.srt.bak", "<missing>"}}},
        {"a replacement that finished",
         [](TempDir &d) {
             d.write("t.srt", "old");
             d.write("t.srt.part", "new");
             _record_replaced_file(d.file("t.srt.bak"), d.file("t.srt"), d.file("t.srt.part"));
             QFile::rename(d.file("t.srt"), d.file("t.srt.bak"));
             QFile::rename(d.file("t.srt.part"), d.file("t.srt"));
             _record_replacement_done(d.file("t.srt"));
         },
         {{"t.srt", "new"}, {"t.srt.bak", "<missing>"}}},
        {"a new file moved ahead of the one it goes with",
         [](TempDir &d) {
             d.write("v.srt.part", "new");
             _record_replaced_file(QString(), d.file("v.srt"), d.file("v.srt.part"));
             QFile::rename(d.file("v.srt.part"), d.file("v.srt"));
         },
         {{"v.srt", "<missing>"}}},
        {"a new file whose move was final",
         [](TempDir &d) {
             d.write("w.srt.part", "new");
             _record_replaced_file(QString(), d.file("w.srt"), d.file("w.srt.part"));
             QFile::rename(d.file("w.srt.part"), d.file("w.srt"));
             _record_replacement_done(d.file("w.srt"));
         },
         {{"w.srt", "new"}}},
        {"a replacement whose name holds another file since",
         [](TempDir &d) {
             d.write("u.srt", "old");
             d.write("u.srt.part", "new");
             _record_replaced_file(d.file("u.srt.bak"), d.file("u.srt"), d.file("u.srt.part"));
             QFile::rename(d.file("u.srt"), d.file("u.srt.bak"));
             QFile::rename(d.file("u.srt.part"), d.file("u.srt"));
             d.write("newer", "the user's newer one");
             QFile::remove(d.file("u.srt"));
             QFile::rename(d.file("newer"), d.file("u.srt"));
         },
         {{"u.srt", "the user's newer one"}, {"u.srt.bak", "old"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        c.arrange(d);
        _undo_created_files(_purlo_session_temp_dir());
        for (const auto &[file, expected] : c.after)
            EXPECT_EQ(content(d.file(file)), expected) << file;
    }
}

TEST(Runtime_CreatedFiles, UndoLeavesALinkUnderTheTemporarysName)
{
    TempDir d;
    d.write("target", "kept");
    _record_created_file(d.file("l.mp4.part"));
    if (!make_symlink(d.file("target"), d.file("l.mp4.part")))
        GTEST_SKIP() << kNoSymlinkReason;
    _undo_created_files(_purlo_session_temp_dir());
    EXPECT_EQ(content(d.file("target")), "kept");
    EXPECT_EQ(content(d.file("l.mp4.part")), "kept");
}
