// The list of files an export makes in the user's folders, and its undo: only
// a temporary that is still the run's goes, a replaced file comes back only
// while the run's replacement holds its name, a done mark ends only its own
// replacement, and nothing else is touched.

#include "runtime/created_files.h"
#include "runtime/file_system.h"
#include "runtime/final_names_claim.h"
#include "runtime/session_temp.h"

#include "file_fixtures.h"
#include "file_links.h"
#include "temp_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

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

void overwrite(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString list_file()
{
    return QDir(_purlo_session_temp_dir()).filePath("created-files.txt");
}

// A line as an earlier run may have left it.
void append_raw(const QString &line)
{
    QFile f(list_file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write((line + "\n").toUtf8());
}

QString identity(const QString &path)
{
    const std::optional<FileIdentity> id = file_identity(path);
    return id ? id->text() : QString();
}

// What the export does to give `final` the run's subtitle `text`: staged
// under a ".part" name, the old file (if any) kept under `backup` by a second
// name, the staged file moved on. Returns the staged name.
QString replace_with(CreatedFilesRecord &r, TempDir &d, const QString &final,
                     const QByteArray &text, const QString &backup)
{
    const QString staged = r.claim_part_file(d.file(final));
    overwrite(staged, text);
    r.created_file_complete(staged);
    const bool had = QFile::exists(d.file(final));
    r.replacing(had ? d.file(backup) : QString(), d.file(final), staged);
    if (had) {
        EXPECT_TRUE(make_hard_link(d.file(final), d.file(backup)));
    }
    EXPECT_TRUE(replace_file(staged, d.file(final)));
    return staged;
}

// A run's complete file under a ".part" name beside `final`.
QString stage(CreatedFilesRecord &r, TempDir &d, const QString &final, const QByteArray &text)
{
    const QString part = r.claim_part_file(d.file(final));
    overwrite(part, text);
    r.created_file_complete(part);
    return part;
}

// A rename as FAT shows it after a while: the same file under a new number.
void move_as_new_file(const QString &from, const QString &to)
{
    ASSERT_TRUE(QFile::copy(from, to));
    copy_file_mode_and_times(from, to);
    ASSERT_TRUE(QFile::remove(from));
}

// A replacement of `name` whose backup `name.bak` is made by a move, as on FAT
// (recorded as such first), the files then showing new numbers.
void replace_by_move(CreatedFilesRecord &r, TempDir &d, const QString &name)
{
    const QString staged = stage(r, d, name, "the new subtitle");
    r.replacing(d.file(name + ".bak"), d.file(name), staged);
    append_raw("V\t" + QString::number(r.number()) + "\t" + d.file(name + ".bak"));
    move_as_new_file(d.file(name), d.file(name + ".bak"));
    move_as_new_file(staged, d.file(name));
}

// FAT and exFAT mounted again: every file under a new number.
std::optional<FileIdentity> renumbered(const QString &path)
{
    std::optional<FileIdentity> id = file_identity(path);
    if (id)
        id->file = id->file.section(':', 0, 0) + ":" +
                   QString::number(id->file.section(':', 1).toULongLong() + 7919);
    return id;
}

void on_volume(const char *kind)
{
    _set_created_files_volume_kind_source([kind](const QString &) { return QString(kind); });
}

std::optional<FileIdentity> numbered_zero(const QString &path)
{
    std::optional<FileIdentity> id = file_identity(path);
    if (id)
        id->file = id->file.section(':', 0, 0) + ":0";
    return id;
}

// The export ends well: its done mark, the backup's removal, its lines' removal.
void finish(CreatedFilesRecord &r, TempDir &d, const QString &final, const QString &backup,
            bool forget = true)
{
    r.replacement_done(d.file(final));
    QFile::remove(d.file(backup));
    if (forget)
        r.forget();
}

class Runtime_CreatedFiles : public ::testing::Test
{
protected:
    void TearDown() override { QFile::remove(list_file()); }
};

} // namespace

TEST_F(Runtime_CreatedFiles, UndoTakesOnlyWhatIsStillTheRunsOwn)
{
    const struct
    {
        const char *name;
        // Makes and records the files; then the undo runs.
        std::function<void(TempDir &)> arrange;
        // (file, content after the undo; "<missing>" when gone)
        std::vector<std::pair<const char *, QByteArray>> after;
        // What the log says, when it must say something.
        const char *said = nullptr;
    } cases[] = {
        {"a temporary of the run",
         [](TempDir &d) {
             CreatedFilesRecord r;
             overwrite(r.claim_part_file(d.file("a.mp4")), "complete");
             r.created_file_complete(d.file("a.mp4.part"));
         },
         {{"a.mp4.part", "<missing>"}}},
        {"killed while the temporary was written",
         [](TempDir &d) {
             CreatedFilesRecord r;
             overwrite(r.claim_part_file(d.file("b.srt")), "partial");
         },
         {{"b.srt.part", "<missing>"}}},
        {"another file under the temporary's name since",
         [](TempDir &d) {
             CreatedFilesRecord r;
             overwrite(r.claim_part_file(d.file("c.mp4")), "partial");
             r.created_file_complete(d.file("c.mp4.part"));
             d.write("other", "somebody else's");
             QFile::remove(d.file("c.mp4.part"));
             QFile::rename(d.file("other"), d.file("c.mp4.part"));
         },
         {{"c.mp4.part", "somebody else's"}}},
        {"a name that is no temporary",
         [&](TempDir &d) {
             d.write("final.mp4", "the user's");
             append_raw("C\t1\t" + d.file("final.mp4"));
             append_raw("I\t1\t" + d.file("final.mp4") + "\t" + identity(d.file("final.mp4")));
         },
         {{"final.mp4", "the user's"}}},
        {"killed right after the run made its temporary",
         [&](TempDir &d) {
             append_raw("C\t1\t" + d.file("e.srt.part"));
             d.write("e.srt.part", "");
         },
         {{"e.srt.part", "<missing>"}}},
        {"a temporary whose identity was never written down",
         [&](TempDir &d) {
             d.write("n.srt.part", "whose?");
             append_raw("C\t1\t" + d.file("n.srt.part"));
         },
         {{"n.srt.part", "whose?"}}},
        {"a replacement that did not finish",
         [](TempDir &d) {
             d.write("s.srt", "old");
             CreatedFilesRecord r;
             replace_with(r, d, "s.srt", "new", "s.srt.bak");
         },
         {{"s.srt", "old"}, {"s.srt.bak", "<missing>"}, {"s.srt.part", "<missing>"}}},
        {"a replacement that finished",
         [](TempDir &d) {
             d.write("t.srt", "old");
             CreatedFilesRecord r;
             replace_with(r, d, "t.srt", "new", "t.srt.bak");
             finish(r, d, "t.srt", "t.srt.bak", false);
         },
         {{"t.srt", "new"}, {"t.srt.bak", "<missing>"}}},
        {"killed before the replacement began",
         [](TempDir &d) {
             d.write("b4.srt", "old");
             CreatedFilesRecord r;
             const QString staged = r.claim_part_file(d.file("b4.srt"));
             overwrite(staged, "new");
             r.replacing(d.file("b4.srt.bak"), d.file("b4.srt"), staged);
             EXPECT_TRUE(make_hard_link(d.file("b4.srt"), d.file("b4.srt.bak")));
         },
         {{"b4.srt", "old"}, {"b4.srt.bak", "<missing>"}, {"b4.srt.part", "<missing>"}}},
        {"a new file moved ahead of the one it goes with",
         [](TempDir &d) {
             CreatedFilesRecord r;
             replace_with(r, d, "v.srt", "new", QString());
         },
         {{"v.srt", "<missing>"}}},
        {"a new file whose move was final",
         [](TempDir &d) {
             CreatedFilesRecord r;
             replace_with(r, d, "w.srt", "new", QString());
             r.replacement_done(d.file("w.srt"));
         },
         {{"w.srt", "new"}}},
        {"a replacement whose name holds another file since",
         [](TempDir &d) {
             d.write("u.srt", "old");
             CreatedFilesRecord r;
             replace_with(r, d, "u.srt", "new", "u.srt.bak");
             d.write("newer", "the user's newer one");
             QFile::remove(d.file("u.srt"));
             QFile::rename(d.file("newer"), d.file("u.srt"));
         },
         {{"u.srt", "the user's newer one"}, {"u.srt.bak", "old"}}},
        // Export 1 finished but was killed before its lines went; export 2 to
        // the same name did not finish: export 1's subtitle comes back.
        {"an earlier export's done mark, then an unfinished replacement of the same name",
         [](TempDir &d) {
             CreatedFilesRecord first;
             replace_with(first, d, "k.srt", "export 1", QString());
             finish(first, d, "k.srt", "unused", false);
             CreatedFilesRecord second;
             replace_with(second, d, "k.srt", "export 2", "k.srt.bak");
         },
         {{"k.srt", "export 1"}, {"k.srt.bak", "<missing>"}}},
        {"the same after the earlier export's lines went",
         [](TempDir &d) {
             d.write("m.srt", "the user's");
             CreatedFilesRecord first;
             replace_with(first, d, "m.srt", "export 1", "m.srt.bak1");
             finish(first, d, "m.srt", "m.srt.bak1");
             CreatedFilesRecord second;
             replace_with(second, d, "m.srt", "export 2", "m.srt.bak2");
         },
         {{"m.srt", "export 1"}, {"m.srt.bak1", "<missing>"}, {"m.srt.bak2", "<missing>"}}},
        // ext4 gives the freed number to the next file made in the folder.
        {"the user's file made after the kill, its number reused",
         [](TempDir &d) {
             d.write("x.srt", "old");
             CreatedFilesRecord r;
             replace_with(r, d, "x.srt", "the run's", "x.srt.bak");
             QFile::remove(d.file("x.srt"));
             QThread::msleep(20);
             d.write("x.srt", "the user's new one");
         },
         {{"x.srt", "the user's new one"}, {"x.srt.bak", "old"}}},
        {"the same where the run's file was new",
         [](TempDir &d) {
             CreatedFilesRecord r;
             replace_with(r, d, "y.srt", "the run's", QString());
             QFile::remove(d.file("y.srt"));
             QThread::msleep(20);
             d.write("y.srt", "the user's new one");
         },
         {{"y.srt", "the user's new one"}}},
        {"a replacement written down with no identity, a foreign file at the name",
         [&](TempDir &d) {
             d.write("z.srt", "somebody else's");
             d.write("z.srt.bak", "old");
             append_raw("B\t1\t" + d.file("z.srt.bak") + "\t" + identity(d.file("z.srt.bak")) +
                        "\t" + d.file("z.srt") + "\t");
             d.write("z2.srt", "somebody else's");
             append_raw("B\t1\t\t\t" + d.file("z2.srt") + "\t");
         },
         {{"z.srt", "somebody else's"}, {"z.srt.bak", "old"}, {"z2.srt", "somebody else's"}}},
        // The media took its name; its done mark and the subtitle's never
        // reached the list: the export is whole, the new pair stays.
        {"killed after the media's rename, before its done mark",
         [](TempDir &d) {
             d.write("p.mp4", "the user's old media");
             d.write("p.srt", "the user's old subtitle");
             CreatedFilesRecord r;
             const QString media = stage(r, d, "p.mp4", "the new media");
             replace_with(r, d, "p.srt", "the new subtitle", "p.srt.bak");
             EXPECT_TRUE(replace_file(media, d.file("p.mp4")));
         },
         {{"p.mp4", "the new media"},
          {"p.srt", "the new subtitle"},
          {"p.srt.bak", "<missing>"},
          {"p.mp4.part", "<missing>"}},
         "Kept"},
        {"killed with the media's rename held: both as they were",
         [](TempDir &d) {
             d.write("h.mp4", "the user's old media");
             d.write("h.srt", "the user's old subtitle");
             CreatedFilesRecord r;
             stage(r, d, "h.mp4", "the new media");
             replace_with(r, d, "h.srt", "the new subtitle", "h.srt.bak");
         },
         {{"h.mp4", "the user's old media"},
          {"h.srt", "the user's old subtitle"},
          {"h.srt.bak", "<missing>"},
          {"h.mp4.part", "<missing>"}},
         "Put back"},
        // Its working copies in the run folder go through ".part" names too.
        {"a working file of the run folder at its name, the media not",
         [](TempDir &d) {
             d.write("j.srt", "the user's old subtitle");
             CreatedFilesRecord r;
             const QString work = QDir(_purlo_session_temp_dir()).filePath("cut.srt");
             const QString part = r.claim_part_file(work);
             overwrite(part, "working copy");
             r.created_file_complete(part);
             EXPECT_TRUE(replace_file(part, work));
             stage(r, d, "j.mp4", "the new media");
             replace_with(r, d, "j.srt", "the new subtitle", "j.srt.bak");
         },
         {{"j.srt", "the user's old subtitle"}, {"j.srt.bak", "<missing>"}},
         "Put back"},
        // FAT: no second names, so the backup is a move, and the moved files
        // come back with new numbers.
        {"a backup made by a move whose identity then changes",
         [](TempDir &d) {
             d.write("f.srt", "the user's old subtitle");
             CreatedFilesRecord r;
             replace_by_move(r, d, "f.srt");
         },
         {{"f.srt", "the user's old subtitle"}, {"f.srt.bak", "<missing>"}},
         "Put back"},
        {"the same with the moved backup changed since",
         [](TempDir &d) {
             d.write("g.srt", "the user's old subtitle");
             CreatedFilesRecord r;
             replace_by_move(r, d, "g.srt");
             overwrite(d.file("g.srt.bak"), "edited by the user");
         },
         {{"g.srt", "the new subtitle"}, {"g.srt.bak", "edited by the user"}},
         "Left"},
        // Some shares give every file the number 0.
        {"zero file id",
         [](TempDir &d) {
             _set_created_files_identity_source(numbered_zero);
             CreatedFilesRecord r;
             overwrite(r.claim_part_file(d.file("z0.mp4")), "partial");
             d.write("other", "somebody else's");
             QFile::remove(d.file("z0.mp4.part"));
             QFile::rename(d.file("other"), d.file("z0.mp4.part"));
         },
         {{"z0.mp4.part", "somebody else's"}},
         "Left"},
        // A file number is used again once its file is gone.
        {".part whose number is reused with another size",
         [](TempDir &d) {
             d.write("r.mp4.part", "the user's own, another size");
             const FileIdentity users = *file_identity(d.file("r.mp4.part"));
             const FileIdentity runs{users.file, 7, users.modified_ns};
             append_raw("C\t1\t" + d.file("r.mp4.part"));
             append_raw("P\t1\t" + d.file("r.mp4.part") + "\t" + users.file);
             append_raw("I\t1\t" + d.file("r.mp4.part") + "\t" + runs.text());
         },
         {{"r.mp4.part", "the user's own, another size"}},
         "Left"},
        // The media's move onto its claimed name is held; killed there, the
        // empty file the run made is all there is.
        {"a claimed .part killed before the media's move onto it",
         [](TempDir &d) {
             CreatedFilesRecord r;
             const QString work = QDir(_purlo_session_temp_dir()).filePath("km-work.mp4");
             overwrite(work, "the finished media");
             r.created_file_complete(r.claim_part_file(d.file("km.mp4")), work);
             QFile::remove(work);
         },
         {{"km.mp4.part", "<missing>"}},
         "Removed"},
        {"the same after the move onto it",
         [](TempDir &d) {
             CreatedFilesRecord r;
             const QString work = QDir(_purlo_session_temp_dir()).filePath("kn-work.mp4");
             overwrite(work, "the finished media");
             const QString part = r.claim_part_file(d.file("kn.mp4"));
             r.created_file_complete(part, work);
             EXPECT_TRUE(replace_file(work, part));
         },
         {{"kn.mp4.part", "<missing>"}},
         "Removed"},
        // Killed once the copy was whole, while its times were being set.
        {"a copied .part killed while its times were set",
         [](TempDir &d) {
             CreatedFilesRecord r;
             const QString part = stage(r, d, "kt.mp4", "the finished media");
             QThread::msleep(20);
             overwrite(part, "the finished media");
         },
         {{"kt.mp4.part", "<missing>"}},
         "Removed"},
        {"an empty file of another number at a claimed name",
         [](TempDir &d) {
             CreatedFilesRecord r;
             const QString part = r.claim_part_file(d.file("ke.mp4"));
             // Made while the run's file still holds its number.
             d.write("ke.other", "");
             QFile::remove(part);
             QFile::rename(d.file("ke.other"), part);
         },
         {{"ke.mp4.part", ""}},
         "Left"},
        // A stick pulled after the kill and put back.
        {"a .part whose file number changed across a remount",
         [](TempDir &d) {
             on_volume("exfat");
             CreatedFilesRecord r;
             stage(r, d, "clip_1.mp4", "14 MB of media");
             stage(r, d, "clip_1.srt", "its subtitle");
             _set_created_files_identity_source(renumbered);
         },
         {{"clip_1.mp4.part", "<missing>"}, {"clip_1.srt.part", "<missing>"}},
         "Removed"},
        {"the same on FAT as Windows names it, killed before the move onto it",
         [](TempDir &d) {
             on_volume("FAT32");
             CreatedFilesRecord r;
             const QString work = QDir(_purlo_session_temp_dir()).filePath("kf-work.mp4");
             overwrite(work, "the finished media");
             r.created_file_complete(r.claim_part_file(d.file("kf.mp4")), work);
             QFile::remove(work);
             _set_created_files_identity_source(renumbered);
         },
         {{"kf.mp4.part", "<missing>"}},
         "Removed"},
        {"a renumbered .part on exFAT changed since",
         [](TempDir &d) {
             on_volume("exfat");
             CreatedFilesRecord r;
             overwrite(stage(r, d, "ch.mp4", "14 MB of media"), "the user's since");
             _set_created_files_identity_source(renumbered);
         },
         {{"ch.mp4.part", "the user's since"}},
         "Left"},
        // FUSE mounts (exFAT and NTFS through FUSE read "fuseblk") may number anew too.
        {"a .part whose file number changed across a remount through FUSE",
         [](TempDir &d) {
             on_volume("fuseblk");
             CreatedFilesRecord r;
             stage(r, d, "fu.mp4", "14 MB of media");
             _set_created_files_identity_source(renumbered);
         },
         {{"fu.mp4.part", "<missing>"}},
         "Removed"},
        // The final media took its name; after a remount it shows a new number.
        {"a renumbered final media with its new subtitle",
         [](TempDir &d) {
             on_volume("exfat");
             CreatedFilesRecord r;
             const QString media = stage(r, d, "rf.mp4", "the new media");
             replace_with(r, d, "rf.srt", "the new subtitle", QString());
             EXPECT_TRUE(replace_file(media, d.file("rf.mp4")));
             _set_created_files_identity_source(renumbered);
         },
         {{"rf.mp4", "the new media"}, {"rf.srt", "the new subtitle"}}},
        {"a renumbered final media with its backup",
         [](TempDir &d) {
             on_volume("FAT32");
             d.write("rb.srt", "the user's old subtitle");
             CreatedFilesRecord r;
             const QString media = stage(r, d, "rb.mp4", "the new media");
             replace_by_move(r, d, "rb.srt");
             EXPECT_TRUE(replace_file(media, d.file("rb.mp4")));
             _set_created_files_identity_source(renumbered);
         },
         {{"rb.mp4", "the new media"}, {"rb.srt", "the new subtitle"}, {"rb.srt.bak", "<missing>"}},
         "Kept"},
        {"a renumbered final media changed since",
         [](TempDir &d) {
             on_volume("exfat");
             CreatedFilesRecord r;
             const QString media = stage(r, d, "rc.mp4", "the new media");
             replace_with(r, d, "rc.srt", "the new subtitle", QString());
             EXPECT_TRUE(replace_file(media, d.file("rc.mp4")));
             QThread::msleep(20);
             overwrite(d.file("rc.mp4"), "the user's since, another size");
             _set_created_files_identity_source(renumbered);
         },
         {{"rc.mp4", "the user's since, another size"}, {"rc.srt", "<missing>"}},
         "Removed"},
        // Where numbers hold, another number is another file.
        {"a renumbered .part on ext4",
         [](TempDir &d) {
             on_volume("ext4");
             CreatedFilesRecord r;
             stage(r, d, "ex.mp4", "14 MB of media");
             _set_created_files_identity_source(renumbered);
         },
         {{"ex.mp4.part", "14 MB of media"}},
         "Left"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        c.arrange(d);
        const QStringList said = _undo_created_files(_purlo_session_temp_dir());
        _set_created_files_identity_source({});
        _set_created_files_volume_kind_source({});
        for (const auto &[file, expected] : c.after)
            EXPECT_EQ(content(d.file(file)), expected) << file;
        if (c.said) {
            EXPECT_TRUE(said.join('\n').contains(c.said)) << said.join('\n').toStdString();
        }
        QFile::remove(list_file());
    }
}

TEST_F(Runtime_CreatedFiles, AnEndedExportLeavesNoLines)
{
    TempDir d;
    CreatedFilesRecord running;
    overwrite(running.claim_part_file(d.file("other.mp4")), "in flight");
    CreatedFilesRecord ended;
    replace_with(ended, d, "e.srt", "new", QString());
    finish(ended, d, "e.srt", "unused");
    const QString lines = QString::fromUtf8(content(list_file()));
    EXPECT_FALSE(lines.contains(d.file("e.srt"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(d.file("other.mp4.part"))) << lines.toStdString();
    running.forget();
    EXPECT_EQ(content(list_file()), "");
}

TEST_F(Runtime_CreatedFiles, AUsersFileAtTheTemporaryNameIsPassedOver)
{
    TempDir d;
    d.write("clip.mp4.part", "the user's own");
    d.write("clip.mp4.1.part", "the user's too");
    CreatedFilesRecord r;
    const QString part = r.claim_part_file(d.file("clip.mp4"));
    EXPECT_EQ(part, d.file("clip.mp4.2.part"));
    overwrite(part, "the run's");
    _undo_created_files(_purlo_session_temp_dir());
    EXPECT_EQ(content(d.file("clip.mp4.part")), "the user's own");
    EXPECT_EQ(content(d.file("clip.mp4.1.part")), "the user's too");
    EXPECT_EQ(content(part), "<missing>");
}

TEST_F(Runtime_CreatedFiles, AReplacementThatCannotBeWrittenDownIsRefused)
{
    TempDir d;
    CreatedFilesRecord r;
    const QString staged = r.claim_part_file(d.file("f.srt"));
    overwrite(staged, "new");
    // A list that cannot take a line (here: a folder in its place).
    QFile::remove(list_file());
    ASSERT_TRUE(QDir().mkpath(list_file()));
    EXPECT_THROW(r.replacing(QString(), d.file("f.srt"), staged), std::runtime_error);
    QDir().rmdir(list_file());
}

TEST_F(Runtime_CreatedFiles, UndoLeavesALinkUnderTheTemporarysName)
{
    TempDir d;
    d.write("target", "kept");
    append_raw("C\t1\t" + d.file("l.mp4.part"));
    if (!make_symlink(d.file("target"), d.file("l.mp4.part")))
        GTEST_SKIP() << kNoSymlinkReason;
    append_raw("P\t1\t" + d.file("l.mp4.part") + "\t" + file_identity(d.file("target"))->file);
    _undo_created_files(_purlo_session_temp_dir());
    EXPECT_EQ(content(d.file("target")), "kept");
    EXPECT_EQ(content(d.file("l.mp4.part")), "kept");
}

// The quit's clean-up while an export's worker still runs: the run folder
// stays whole (its worker may be moving the files it tells of), and goes
// with what it tells of once the worker has ended.
TEST_F(Runtime_CreatedFiles, TheQuitLeavesTheFilesOfARunningExportForTheNextStart)
{
    TempDir d;
    d.write("q.srt", "the user's");
    const QString run = _purlo_session_temp_dir();
    {
        const CreatedFilesInUse worker;
        CreatedFilesRecord r;
        stage(r, d, "q.mp4", "the new media");
        replace_with(r, d, "q.srt", "the new subtitle", "q.srt.bak");
        _cleanup_purlo_session_temp();
        EXPECT_EQ(content(d.file("q.srt")), "the new subtitle");
        EXPECT_EQ(content(d.file("q.srt.bak")), "the user's");
        EXPECT_TRUE(QFileInfo::exists(run));
    }
    // Ended without tidying up: the exit's clean-up undoes it.
    _cleanup_purlo_session_temp();
    EXPECT_EQ(content(d.file("q.srt")), "the user's");
    EXPECT_EQ(content(d.file("q.srt.bak")), "<missing>");
    EXPECT_EQ(content(d.file("q.mp4.part")), "<missing>");
    EXPECT_FALSE(QFileInfo::exists(run));
}

// The undo puts a file back only while it holds its name: while another
// export holds it, the undo waits, and when told to stop it leaves all as
// it is and says the run folder is to stay.
TEST_F(Runtime_CreatedFiles, UndoWaitsForAnotherExportWritingTheName)
{
    TempDir d;
    d.write("o.srt", "the user's");
    CreatedFilesRecord r;
    replace_with(r, d, "o.srt", "the new subtitle", "o.srt.bak");
    {
        const auto other = FinalNamesClaim::take({d.file("o.srt")}, {});
        ASSERT_TRUE(other);
        bool complete = true;
        const QDeadlineTimer deadline(300);
        const QStringList said = _undo_created_files(
            _purlo_session_temp_dir(), [&deadline] { return deadline.hasExpired(); }, &complete);
        EXPECT_FALSE(complete);
        EXPECT_TRUE(said.join('\n').contains("another export")) << said.join('\n').toStdString();
        EXPECT_EQ(content(d.file("o.srt")), "the new subtitle");
        EXPECT_EQ(content(d.file("o.srt.bak")), "the user's");
    }
    bool complete = false;
    _undo_created_files(_purlo_session_temp_dir(), {}, &complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(content(d.file("o.srt")), "the user's");
    EXPECT_EQ(content(d.file("o.srt.bak")), "<missing>");
}
