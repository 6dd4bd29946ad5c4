/*
 * Checks the free functions a starting process uses to find a running Purlo, word its request and
 * read its own command line. The name tests change the environment through an EnvGuard and compare
 * the resulting server, mutex and lock names with fixed or recomputed text. The message tests pin
 * the exact bytes sent and feed such bytes back to the parser, so writer and reader have to agree.
 * The remaining cases cover how a channel cleans its list of names, which switches are recognised,
 * and which argument is taken as the media file.
 */
#include "app/fallback_lock.h"
#include "app/single_instance_channel.h"
#include "app/single_instance_owner.h"
#include "app/startup_switches.h"

#include "env_guard.h"
#include "file_links.h"
#include "temp_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using namespace purlo;
using purlo::test::EnvGuard;
using purlo::test::kNoSymlinkReason;
using purlo::test::make_symlink;
using purlo::test::TempDir;

namespace {

// Without this, the login name of whoever runs the tests could decide the names. Callers set the
// variable under test afterwards.
void unset_users(EnvGuard &env)
{
    env.unset("LOGNAME").unset("USER").unset("LNAME").unset("USERNAME");
}

} // namespace

namespace {

// The server name for a user: on Windows its account's SID is part of it.
QString server_name_of(const QString &user)
{
#ifdef Q_OS_WIN
    // Order, separators and spelling of the fields all count, since the text is hashed whole. The
    // SID is known only at run time, so the name is computed here instead of written out.
    const QString seed =
        "Purlo|" + user + "|" + _single_instance_user_sid() + "|Kelvaro|Purlo|packaged";
    // SHA-1 gives 40 hex digits; the first 16 of them, 8 bytes of the hash, go into the name.
    return "purlo_" +
           QString::fromLatin1(
               QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
#else
    // Holds for the two users these tests pass, the empty one and "user1"; another user would need
    // its own constant.
    return user.isEmpty() ? "purlo_5021d943a4316956" : "purlo_9969bebcaacecb49";
#endif
}

} // namespace

TEST(App_SingleInstanceNames, FollowTheUserOfTheFirstSetVariable)
{
    EnvGuard env;
    unset_users(env);
    EXPECT_EQ(_single_instance_server_name(), server_name_of(""));
    env.set("USERNAME", "user1");
    EXPECT_EQ(_single_instance_server_name(), server_name_of("user1"));
    // One literal serves both platforms, so unlike the server name on Windows this name does not
    // vary with the account's SID.
    EXPECT_EQ(_single_instance_fallback_mutex_name(),
              "Local\\Kelvaro.Purlo.Fallback.016b3c81c32854a4");
    // LOGNAME comes first; an empty value does not count.
    env.set("USERNAME", "someone-else").set("LNAME", "").set("LOGNAME", "user1");
    // Same name as when USERNAME held "user1": the user's name counts, not the variable that
    // supplied it.
    EXPECT_EQ(_single_instance_server_name(), server_name_of("user1"));
    EXPECT_EQ(_single_instance_fallback_mutex_name(),
              "Local\\Kelvaro.Purlo.Fallback.016b3c81c32854a4");
#ifdef Q_OS_WIN
    // Pipe names are the machine's: another account of the same user name
    // has another one.
    EXPECT_NE(_single_instance_server_name(), "purlo_9969bebcaacecb49");
#endif
}

#ifdef Q_OS_WIN
// Windows has no runtime folder: the names are pipe names, the plain one and
// one for this Windows session.
TEST(App_SingleInstanceNames, ArePipeNamesThePlainOneThenThisSessions)
{
    EnvGuard env;
    unset_users(env);
    env.set("LOGNAME", "user1");
    DWORD session = 0;
    // The expected suffix is built from this number, so a failed call has to end the test before
    // the comparison.
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    // The lists are compared in order, plain name first. In session 1 the second entry ends in
    // "_s1".
    EXPECT_EQ(_single_instance_server_candidates(),
              (QStringList{server_name_of("user1"),
                           server_name_of("user1") + "_s" + QString::number(session)}));
}
#else
// The Linux form: sockets and the lock in the user's runtime folder.
TEST(App_SingleInstanceNames, LiveInTheUsersRuntimeFolder)
{
    TempDir runtime;
    EnvGuard env;
    unset_users(env);
    env.set("LOGNAME", "user1").set("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // A single candidate here, against two on Windows.
    EXPECT_EQ(_single_instance_server_candidates(),
              QStringList{runtime.file("purlo_9969bebcaacecb49")});
    // The 16 digits are those of the fallback mutex name for the same user.
    EXPECT_EQ(_single_instance_fallback_lock_path(),
              runtime.file("Kelvaro.Purlo.Fallback.016b3c81c32854a4.lock"));
}

TEST(App_SingleInstanceNames, WithoutRuntimeFolderUseThePrivateTemporaryBase)
{
    EnvGuard env;
    env.unset("XDG_RUNTIME_DIR");
    const QString folder = _single_instance_runtime_folder();
    EXPECT_TRUE(folder.contains(QStringLiteral("Purlo-"))) << folder.toStdString();
    // The folder already exists when the call returns, so a caller can put a socket or lock in it
    // directly.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The mask keeps the read and write bits of group and others, and none may be left. Mode 0700
    // masks to nothing; 0750 would leave ReadGroup and fail.
    EXPECT_EQ(QFileInfo(folder).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}
#endif

TEST(App_SingleInstanceMessage, BytesOfActivationAndOpenMedia)
{
    EXPECT_EQ(_single_instance_request_message(), QByteArray("activate\n"));
    EXPECT_EQ(
        _single_instance_request_message(QStringLiteral("/home/u1/Vidéos/a b.mp4")),
        QByteArray("{\"action\": \"open_media\", \"path\": \"/home/u1/Vid\xc3\xa9os/a b.mp4\"}\n"));
    // A null path still makes an open_media request. Leaving the argument out is what selects the
    // plain activation.
    EXPECT_EQ(_single_instance_request_message(QString()),
              QByteArray("{\"action\": \"open_media\", \"path\": \"\"}\n"));
    // JSON escaping doubles the backslash and puts one before each quote: C:\a "b".mp4 travels as
    // C:\\a \"b\".mp4.
    EXPECT_EQ(_single_instance_request_message(QStringLiteral("C:\\a \"b\".mp4")),
              QByteArray("{\"action\": \"open_media\", \"path\": \"C:\\\\a \\\"b\\\".mp4\"}\n"));
}

TEST(App_SingleInstanceMessage, ParserTable)
{
    struct Case
    {
        QByteArray payload;
        // No value means there is no file to open. A plain activation and a malformed payload look
        // the same here.
        std::optional<QString> path;
    };
    // A path comes back only from a JSON object whose action is exactly "open_media", in lower
    // case, and whose path is not blank. Key order is free. Blanks around the path are trimmed
    // while inner ones stay, so "  /a b.mp4 " gives "/a b.mp4". One row parses the writer's own
    // output as a round trip.
    const std::vector<Case> cases = {
        {"activate\n", std::nullopt},
        {"ACTIVATE", std::nullopt},
        {"", std::nullopt},
        {"  \n", std::nullopt},
        {"{\"action\": \"OPEN_MEDIA\", \"path\": \"/a.mp4\"}", std::nullopt},
        {"[\"open_media\", \"/a.mp4\"]", std::nullopt},
        {"\"open_media\"", std::nullopt},
        {"open_media /a.mp4", std::nullopt},
        {"{\"action\": \"open_media\", \"path\": \"   \"}\n", std::nullopt},
        {"{\"action\": \"open_media\", \"path\": \"\"}\n", std::nullopt},
        {"{\"action\": \"open_media\"}", std::nullopt},
        {"{\"action\": null, \"path\": \"/a.mp4\"}", std::nullopt},
        {"{\"action\": \"open_media\", \"path\": \"  /a b.mp4 \"}\n", QStringLiteral("/a b.mp4")},
        {"{\"path\": \"/x.mkv\", \"action\": \"open_media\"}", QStringLiteral("/x.mkv")},
        {_single_instance_request_message(QStringLiteral("/home/u1/Vidéos/a b.mp4")),
         QStringLiteral("/home/u1/Vidéos/a b.mp4")},
        // Invalid UTF-8 is replaced, not refused.
        {"{\"action\": \"open_media\", \"path\": \"/a\xff.mp4\"}", QStringLiteral("/a\uFFFD.mp4")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_media_path_from_single_instance_message(c.payload), c.path)
            << c.payload.toStdString();
}

TEST(App_SingleInstanceChannel, OddNamesGiveOneEmptyNameAndNoSocket)
{
    // A bare number, two kinds of empty list, and a list holding just a null and a blank: none
    // yields a usable name.
    for (const QVariant &names : {QVariant(42), QVariant(QVariantList{}), QVariant(QStringList{}),
                                  QVariant(QVariantList{QVariant(), QString("  ")})}) {
        SingleInstanceChannel channel(names);
        // The list is not left empty, so code that takes the first name still finds an entry.
        EXPECT_EQ(channel.server_names(), QStringList{QString()});
        EXPECT_FALSE(channel.request_existing_activation());
        EXPECT_FALSE(channel._request_existing_activation_for(QStringLiteral("   ")));
    }
    SingleInstanceChannel listed(
        QVariantList{QStringLiteral(" a "), 7, QString(), QStringLiteral("a")});
    // Entries are trimmed and blank ones dropped, but duplicates stay and order is kept. The
    // number 7 becomes text inside a list, whereas a bare 42 above counts as no name.
    EXPECT_EQ(listed.server_names(), (QStringList{"a", "7", "a"}));
    SingleInstanceChannel single(QStringLiteral(" /run/x "));
    EXPECT_EQ(single.server_names(), QStringList{"/run/x"});
}

TEST(App_StartupArgs, SwitchesIgnoreCaseBlanksAndOrder)
{
    struct Case
    {
        QStringList args;
        bool tray, update, install;
    };
    // Two spellings, --minimized-to-tray and --startup-launch, set the tray flag. The last row
    // shows that the whole argument has to match: a "=1" ending or a single dash sets nothing.
    const std::vector<Case> cases = {
        {{}, false, false, false},
        {{" --MINIMIZED-TO-TRAY "}, true, false, false},
        {{"--startup-launch"}, true, false, false},
        {{"x.mp4", "--Post-Update-Relaunch"}, false, true, false},
        {{"--post-install-launch", "--minimized-to-tray"}, true, false, true},
        {{"--minimized-to-tray=1", "-minimized-to-tray"}, false, false, false},
    };
    for (const Case &c : cases) {
        const StartupSwitches s = _startup_switches(c.args);
        EXPECT_EQ(s.start_minimized_to_tray, c.tray) << c.args.join(' ').toStdString();
        EXPECT_EQ(s.post_update_relaunch, c.update) << c.args.join(' ').toStdString();
        EXPECT_EQ(s.post_install_launch, c.install) << c.args.join(' ').toStdString();
    }
}

TEST(App_StartupArgs, FirstExistingSupportedMediaWins)
{
    TempDir dir;
    const QString notes = dir.write("notes.txt", "x");
    const QString clip = dir.write("clip.MP4", "x");
    const QString other = dir.write("other.mkv", "x");
    dir.write("-x.mp4", "x");
    // This file exists and stands before clip.MP4 in the arguments, so the clip wins only if a
    // bare ".mp4" is not accepted as a media name.
    dir.write(".mp4", "x");
    // What precedes the clip is passed over: a dash argument, an empty one, a text file, a missing
    // file and the bare extension. other.mkv would qualify but comes later.
    const QStringList args = {"-x", "",   notes, dir.file("missing.mp4"), dir.file(".mp4"),
                              clip, other};
    // The expected path is made canonical too, so a temporary folder that is itself reached
    // through a link still compares equal.
    EXPECT_EQ(_explorer_media_from_startup_args(args), QFileInfo(clip).canonicalFilePath());
    EXPECT_EQ(_explorer_media_from_startup_args(QStringList{"  " + other + "  "}),
              QFileInfo(other).canonicalFilePath());
    // The folder exists, but it is not a media file, so existence alone is not enough.
    EXPECT_EQ(_explorer_media_from_startup_args(QStringList{"-x", notes, dir.path()}),
              std::nullopt);
    EXPECT_EQ(_explorer_media_from_startup_args(QStringList{}), std::nullopt);

    // Links and dot components are resolved.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    EXPECT_EQ(_explorer_media_from_startup_args(QStringList{dir.path() + "/sub/../clip.MP4"}),
              QFileInfo(clip).canonicalFilePath());
    if (!make_symlink(clip, dir.file("sub/link.mkv"))) {
#ifdef Q_OS_WIN
        GTEST_SKIP() << "the link case: " << kNoSymlinkReason;
#else
        FAIL() << "no link made";
#endif
    }
    // The answer names the link's target, clip.MP4, and not link.mkv, so one file gives one path
    // however it was reached.
    EXPECT_EQ(_explorer_media_from_startup_args(QStringList{dir.path() + "/sub/../sub/link.mkv"}),
              QFileInfo(clip).canonicalFilePath());
}
