/*
 * Runs the window's update check against a local TLS server with scripted replies and compares the
 * prompts, status text and stored time that result. A reply goes from the manifest through the
 * choice of a usable newer release to an offer, a "no updates" box or a failure box. The automatic
 * check and the button share that path, but the automatic one stays silent unless there is
 * something to offer. Tests set the server and the dialog answers before they start a check, since
 * the outcome is read straight after the call. The start-up tests instead wait for the window's
 * own timing.
 */
#include "update_test_world.h"

#include "model/app_constants.h"
#include "services/settings.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// 64 hexadecimal digits, the length of a SHA-256 digest in text form. No download takes place in
// these tests, so it needs to match no file.
const QString kSha = QString(64, QLatin1Char('b'));
// Prompts are compared as "kind|title|text".
const QString kFailed = "information|Updates|The update check could not be completed right now. "
                        "Please try again later.";

// Builds one release entry. Values go into the JSON unescaped, so a caller must pass notes that
// are already valid inside a JSON string. The four-argument arg() fills all places in one pass, so
// a "%1" within a value is not replaced in turn.
QByteArray entry_json(const QString &version, const QString &notes = {}, const QString &sha = kSha,
                      const QString &host = "127.0.0.1")
{
    return QStringLiteral(
               R"({"version": "%1", "asset_url": "https://%2/dl/s.sh", "sha256": "%3", "notes": "%4"})")
        .arg(version, host, sha, notes)
        .toUtf8();
}

QByteArray list_json(const QList<QByteArray> &entries)
{
    return "[" + entries.join(", ") + "]";
}

} // namespace

TEST(Window_UpdateCheck, AutomaticCheckWaitsForAModalDialogAndRunsOnce)
{
    UpdateWorld world(false, true);
    // With updates off no request goes out, but the check still has to mark itself done and store
    // its time.
    world.updates().settings.enabled = false;
    QDialog modal(world.w.get());
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);

    // The start-up attempt, and any later one, waits while the dialog is open.
    QCoreApplication::processEvents();
    // A direct attempt while the dialog is open must leave the done flag unset, or the check would
    // be lost for this window.
    world.updates()._auto_check_updates();
    EXPECT_FALSE(world.state()._startup_update_check_done);

    modal.hide();
    // The stored time has whole seconds only. If the dialog closes at 10:00:05.700 and the check
    // runs at once, the stamp reads 10:00:05 and would seem earlier, so one second is taken off.
    const QDateTime closed = QDateTime::currentDateTimeUtc().addSecs(-1);
    // Nothing calls the check here: the waiting attempt has to resume by itself once the dialog is
    // gone.
    ASSERT_TRUE(update_wait_for([&] { return world.state()._startup_update_check_done; }, 20000));
    // Written even with updates off (other tests share the file, so only
    // its form and age are checked); silent, so nothing shown.
    const QString stamp = _load_config().value("last_update_check_at").toString();
    const QDateTime written = QDateTime::fromString(stamp, Qt::ISODate);
    ASSERT_TRUE(written.isValid()) << stamp.toStdString();
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(stamp).hasMatch());
    EXPECT_GE(written, closed);
    EXPECT_TRUE(world.update_prompts().isEmpty());

    // Never again for this window.
    TempDir dir;
    // Updates are now on and a server is ready to answer, so an empty request list can only mean
    // that the done flag stopped both calls.
    TlsTestServer server(dir, {{200, "[]"}});
    world.serve_from(server);
    world.updates().settings.enabled = true;
    world.updates()._auto_check_updates();
    world.updates()._auto_check_updates();
    EXPECT_TRUE(server.requests().empty());
}

TEST(Window_UpdateCheck, AutomaticCheckGivesUpWhenTheWindowCloses)
{
    UpdateWorld world(false, true);
    world.updates().settings.enabled = false;
    QDialog modal(world.w.get());
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    QCoreApplication::processEvents();
    world.updates()._auto_check_updates();
    EXPECT_FALSE(world.state()._startup_update_check_done);
    // Set before the dialog is hidden, so that a waiting attempt cannot find the dialog gone and
    // the window still open.
    world.state()._closing = true;
    modal.hide();
    // The attempt that follows the dialog finds the window closing.
    world.updates()._auto_check_updates();
    EXPECT_FALSE(world.state()._startup_update_check_done);
}

TEST(Window_UpdateCheck, EachOutcomeInBothModes)
{
    // An older single manifest is quoted with its own version (0.5). Lists, and manifests without
    // a version, show the running one.
    const QString none = "information|Updates|No updates found. Current version: ";
    // A reply that cannot be read, or an empty list, is a failed check, while a readable reply
    // whose entries are all old or unusable means "no updates". The rows rely on APP_VERSION being
    // at least 1.0.0 and below 9.0.
    const struct
    {
        const char *what;
        ScriptedReply reply;
        QString interactive; // the prompt shown by the button; empty: none
        bool silent_offer;   // the automatic check shows the offer
    } cases[] = {
        {"server error", {503, ""}, kFailed, false},
        {"not found", {404, ""}, kFailed, false},
        {"unreadable manifest", {200, "{oops"}, kFailed, false},
        {"empty list", {200, "[]"}, kFailed, false},
        {"nothing newer",
         {200, list_json({entry_json("0.1"), entry_json("1.0.0")})},
         none + APP_VERSION(),
         false},
        {"single older", {200, entry_json("0.5")}, none + "0.5", false},
        {"single without version", {200, "{}"}, none + APP_VERSION(), false},
        {"asset on a foreign host",
         {200, list_json({entry_json("9.0", "", kSha, "other.net")})},
         none + APP_VERSION(),
         false},
        {"single without digest", {200, entry_json("9.0", "", "")}, none + APP_VERSION(), false},
        {"release chosen", {200, list_json({entry_json("9.0")})}, "exec|Update available|", true},
        {"single release", {200, entry_json("9.1")}, "exec|Update available|", true},
    };
    for (const bool interactive : {true, false}) {
        for (const auto &c : cases) {
            // Each run gets a new window and server, so no prompt, status text or used-up reply
            // carries over between the two modes.
            UpdateWorld world;
            TempDir dir;
            TlsTestServer server(dir, {c.reply});
            world.serve_from(server);
            const QString status_before = world.status();
            world.updates()._check_updates(interactive);
            QStringList expected;
            if (interactive && !c.interactive.isEmpty())
                expected << c.interactive;
            // Failures and "no updates" add nothing here: the automatic check keeps them from the
            // user.
            if (!interactive && c.silent_offer)
                expected << "exec|Update available|";
            EXPECT_EQ(world.update_prompts(), expected)
                << c.what << (interactive ? " (button)" : " (automatic)");
            // Only the button writes to the status bar, and its text is still there once the check
            // has ended.
            EXPECT_EQ(world.status(),
                      interactive ? QString("Checking for updates...") : status_before)
                << c.what;
        }
    }
}

TEST(Window_UpdateCheck, SwitchedOffAndFailedJobs)
{
    UpdateWorld world;
    world.updates().settings.enabled = false;
    // Both modes run but one box is expected, so it can come only from the button.
    world.updates()._check_updates(true);
    world.updates()._check_updates(false);
    EXPECT_EQ(world.update_prompts(),
              QStringList{"information|Updates|Update checks are disabled."});

    // Nothing listens on port 1: the check's own error, a failed check.
    UpdateWorld refused;
    refused.updates()._check_updates(false);
    EXPECT_TRUE(refused.update_prompts().isEmpty());
    refused.updates()._check_updates(true);
    EXPECT_EQ(refused.update_prompts(), QStringList{kFailed});
}

TEST(Window_UpdateCheck, DuringAnExportNoStatusTextButEveryBox)
{
    UpdateWorld world;
    TempDir dir;
    TlsTestServer server(dir, {{200, "[]"}});
    world.serve_from(server);
    // An export in progress keeps the status bar to itself. The result box must still appear, here
    // the failure box that an empty list gives.
    world.state()._batch_export_active = true;
    const QString status_before = world.status();
    world.updates().check_updates_manual();
    EXPECT_EQ(world.status(), status_before);
    EXPECT_EQ(world.update_prompts(), QStringList{kFailed});
}

TEST(Window_UpdateCheck, OfferShowsVersionAndNotesAsPlainText)
{
    const QString k1000 = QString(999, QLatin1Char('n')) + "e";
    // 995 letters, five spaces and a "y" make 1001 characters, one more than the 1000 that are
    // shown whole. The cut falls within the spaces, which are dropped before the dots, so 995
    // letters and "..." remain.
    const QString k1001 = QString(995, QLatin1Char('n')) + "     y";
    // The first row keeps tags and entities as typed. In the second, the JSON escapes decode to a
    // newline and a tab, so the notes are blank and the "Release notes" heading is left out as
    // well.
    const struct
    {
        QString notes;
        QString expected_text;
    } cases[] = {
        {"<b>bold</b> &amp; <a href='x'>link</a>",
         "Version 9.0 is available.\n\nRelease notes:\n<b>bold</b> &amp; <a href='x'>link</a>"},
        {"  \\n\\t  ", "Version 9.0 is available."},
        {k1000, "Version 9.0 is available.\n\nRelease notes:\n" + k1000},
        {k1001,
         "Version 9.0 is available.\n\nRelease notes:\n" + QString(995, QLatin1Char('n')) + "..."},
    };
    for (const auto &c : cases) {
        UpdateWorld world;
        TempDir dir;
        QString escaped = c.notes;
        // The JSON parser turns this escape back into the quote, so the expected text still has
        // it.
        escaped.replace("'", "\\u0027");
        TlsTestServer server(dir, {{200, list_json({entry_json("9.0", escaped)})}});
        world.serve_from(server);
        world.answer_offer("Close");
        world.updates()._check_updates(false);
        ASSERT_EQ(world.offers.size(), 1u) << c.notes.left(20).toStdString();
        const OfferSeen &seen = world.offers[0];
        EXPECT_EQ(seen.title, "Update available");
        EXPECT_EQ(seen.text.toStdString(), c.expected_text.toStdString());
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.buttons, (QStringList{"Update", "Close"}));
        EXPECT_EQ(seen.default_button, "Update");
        // Closing the offer does nothing further.
        EXPECT_EQ(world.update_prompts(), QStringList{"exec|Update available|"});
    }
}

TEST(Window_UpdateCheck, MarkupInAManifestVersionIsShownPlain)
{
    UpdateWorld world;
    TempDir dir;
    TlsTestServer server(dir, {{200, R"({"version": "<b>0.1</b>"})"}});
    world.serve_from(server);
    world.answer_offer();
    world.updates()._check_updates(true);
    // `offers` records the "no updates" box here: the version is not newer, but it is still quoted
    // in the text and must not be rendered as markup.
    ASSERT_EQ(world.offers.size(), 1u);
    EXPECT_EQ(world.offers[0].title, "Updates");
    EXPECT_EQ(world.offers[0].text, "No updates found. Current version: <b>0.1</b>");
    EXPECT_EQ(world.offers[0].format, Qt::PlainText);
}

TEST(Window_UpdateCheck, BestEntryIsTheNewestUsableFirstOfEqualVersions)
{
    UpdateWorld world;
    // `update_available` is true in every entry, even the old ones, so the "not newer" row shows
    // that the versions themselves are compared and the flag alone is not enough.
    auto entry = [](const QString &version, const QString &notes, const QString &sha = kSha,
                    const QString &url = "https://127.0.0.1/dl/s.sh") {
        return QVariant(QVariantMap{{"version", version},
                                    {"asset_url", url},
                                    {"sha256", sha},
                                    {"notes", notes},
                                    {"update_available", true}});
    };
    // An unusable entry is passed over and does not end the search: with 3.0.0 lacking a digest,
    // 2.0.0 is chosen. For equal versions the earlier entry stays, so "b" wins over "c". The rows
    // need APP_VERSION to be below 2.0.0.
    const struct
    {
        const char *what;
        QVariantList entries;
        QString chosen; // notes of the chosen entry; empty: none
    } cases[] = {
        {"equal versions", {entry("2.0.0", "a"), entry("2.1.0", "b"), entry("2.1.0", "c")}, "b"},
        {"newest without digest",
         {entry("2.0.0", "usable"), entry("3.0.0", "no digest", "")},
         "usable"},
        {"newest on a foreign host",
         {entry("3.0.0", "foreign", kSha, "https://other.net/s.sh"), entry("2.0.0", "usable")},
         "usable"},
        {"not newer", {entry(APP_VERSION(), "same"), entry("0.1", "old")}, ""},
        {"no version", {entry("", "none")}, ""},
        {"not maps", {QVariant("2.0.0"), QVariant(3)}, ""},
        {"blank address", {entry("2.0.0", "blank", kSha, "   ")}, ""},
    };
    for (const auto &c : cases) {
        const auto best = world.updates()._select_best_update_entry(c.entries);
        // Each map entry above has notes, so an empty string can only mean that nothing was
        // chosen.
        EXPECT_EQ(best ? best->value("notes").toString() : QString(), c.chosen) << c.what;
    }
}

// Takes the same selection rules through the real button and server: 3.0.0 has no digest, and of
// the two 2.1.0 entries the first is offered.
TEST(Window_UpdateCheck, ListOfferNamesTheChosenRelease)
{
    UpdateWorld world;
    TempDir dir;
    TlsTestServer server(
        dir, {{200, list_json({entry_json("2.0.0", "a"), entry_json("2.1.0", "first"),
                               entry_json("2.1.0", "second"), entry_json("3.0.0", "x", "")})}});
    world.serve_from(server);
    world.answer_offer("Close");
    QTest::mouseClick(world.w->ui().btn_update, Qt::LeftButton);
    ASSERT_EQ(world.offers.size(), 1u);
    EXPECT_EQ(world.offers[0].text, "Version 2.1.0 is available.\n\nRelease notes:\nfirst");
    EXPECT_FALSE(_load_config().value("last_update_check_at").toString().isEmpty());
}

// The start-up check waits for a window being shown to be on screen; a
// window that stays hidden (started in the tray) checks at once.
TEST(Window_UpdateCheck, StartupCheckComesOnceTheShownWindowIsOnScreen)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        // The probe writes to these two, so they are declared before the window and outlive it.
        int checks = 0;
        bool on_screen_at_check = false;
        // The probe holds this pointer by reference and reads it when the check comes, by which
        // time the window has been assigned.
        std::unique_ptr<MainWindow> w;
        WindowSeams seams = WindowSeams::scripted();
        seams.tray_available = [] { return false; };
        seams.startup_update_check = true;
        seams.operation_probe = [&](const QString &op, const QVariantList &) {
            if (op != QLatin1String("_auto_check_updates"))
                return true;
            ++checks;
            // isVisible() is true as soon as show() is called. isExposed() tells whether the
            // window system has really put the window on screen, which is what the check has to
            // wait for.
            on_screen_at_check =
                w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
            return false; // no request, no settings write
        };
        w = std::make_unique<MainWindow>(false, seams);
        if (shown)
            w->show();
        ASSERT_TRUE(update_wait_for([&] { return checks > 0; }, 20000));
        // For the hidden window the expected value is false: the check has to come although the
        // window never appears.
        EXPECT_EQ(on_screen_at_check, shown);
        // Once only, whatever else comes.
        QTest::qWait(1500);
        EXPECT_EQ(checks, 1);
        w->state()._closing = true;
    }
}
