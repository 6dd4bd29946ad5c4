// A pack that is there but refused by the trust check is said plainly in
// Options and the log: which folder, and why.

#include "folder_access.h"
#include "options_world.h"

#include "runtime/optional_module_table.h"
#include "runtime/program_data.h"
#include "services/app_log.h"
#include "ui/window/options/options_dialog.h"
#include "ui/window/updates/install_feature.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace purlo;
using namespace purlo::test::options;

namespace {

// An unreadable or missing log comes back as an empty array, so a count over it is 0 and the check
// fails with a plain number.
QByteArray read_log(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A library file where the pack keeps the vision plugin, in a folder that
// others may write to. Nothing is loaded: the check refuses it first.
QString lay_out_open_pack()
{
    // The path is built from the module table's own relative_path, so the file sits just where the
    // lookup expects the plugin. The entry is dereferenced unchecked: the cv2 module must be
    // listed in the table.
    const QString cv2 = _additional_features_site_packages_root() + QStringLiteral("/") +
                        _optional_module_entry(_cv2_module_name())->relative_path;
    const QString folder = QFileInfo(cv2).absolutePath();
    QDir().mkpath(folder);
    // Climbs from the plugin's folder up to the program data root and takes write access from
    // group and others on each level. A parent left writable by the umask could otherwise be the
    // folder that gets named. The loop ends once the path no longer starts with the root.
    for (QString f = folder; f.startsWith(_programdata_purlo_root()); f = QFileInfo(f).path())
        QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther);
    QFile lib(cv2);
    lib.open(QIODevice::WriteOnly);
    lib.write("MZ");
    lib.close();
#ifdef Q_OS_WIN
    // If the access entry can't be added, the empty return makes the caller's ASSERT_FALSE stop
    // the test there.
    if (!purlo::test::add_everyone_entry(folder, FILE_GENERIC_WRITE, true))
        return {};
#else
    // This must come after the loop above, which would clear the bit again. Only the plugin's own
    // folder ends up group-writable.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteGroup);
#endif
    return folder;
}

} // namespace

TEST(Options_PackRefused, TheDialogAndTheLogNameTheFolderAndWhy)
{
    OwnSettings own;
    const QString log = own.file("app.log");
    // Set before the window is built, so whatever the window logs from its construction on goes to
    // the file counted below.
    _override_app_log_file_path_for_tests(log);
    OptionsWindow s;
    const QString folder = lay_out_open_pack();
    ASSERT_FALSE(folder.isEmpty());
#ifdef Q_OS_WIN
    const QString why = QStringLiteral("Everyone may add or change files in it");
#else
    const QString why = QStringLiteral("group or others may write to it");
#endif
    // The folder is expected in canonical form, with links resolved, so a temp folder reached
    // through a link still matches.
    QString expected = QStringLiteral("Additional Features is installed but not used: ") +
                       QDir::toNativeSeparators(QFileInfo(folder).canonicalFilePath()) +
                       QStringLiteral(" can be changed by other users: ") + why + u'.';
#ifdef Q_OS_WIN
    expected += QStringLiteral(" Install sets the access list of ") +
                QDir::toNativeSeparators(_programdata_purlo_root()) +
                QStringLiteral(" so that only administrators may change it.");
#endif
    // Capturing by reference works because the handler runs inside the mouse click below, while
    // `expected` is still alive.
    s.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        auto *dialog = qobject_cast<OptionsDialog *>(d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return QVariant(int(QDialog::Rejected));
        dialog->show();
        EXPECT_TRUE(dialog->lbl_additional_features_refused->isVisible());
        EXPECT_EQ(dialog->lbl_additional_features_refused->text(), expected);
        // It sits under the Additional Features row, with Install beside it.
        EXPECT_TRUE(dialog->btn_additional_features_install->isVisible());
        // y() is relative to the parent widget, so the label is compared with the button's row,
        // not with the button inside it.
        EXPECT_GT(dialog->lbl_additional_features_refused->y(),
                  dialog->btn_additional_features_install->parentWidget()->y());
        dialog->reject();
        return QVariant(int(QDialog::Rejected));
    });
    s.w().ui().btn_options->setEnabled(true);
    QTest::mouseClick(s.w().ui().btn_options, Qt::LeftButton);
    // A further refresh after the dialog has closed: the count below must still be 1.
    s.w().installs()._refresh_additional_features_ui();
    // Logged once, however often the window refreshes.
    EXPECT_EQ(read_log(log).count(("[WARN] " + expected).toUtf8()), 1) << read_log(log).constData();
    _override_app_log_file_path_for_tests({});
}

TEST(Options_PackRefused, NoPackShowsNoNote)
{
    OwnSettings own;
    OptionsWindow s;
    EXPECT_TRUE(s.w().installs()._additional_features_refusal_note().isEmpty());
    s.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        auto *dialog = qobject_cast<OptionsDialog *>(d);
        if (dialog) {
            dialog->show();
            // Asked after show(), because a label in an unshown dialog is never visible and the
            // check would prove nothing.
            EXPECT_FALSE(dialog->lbl_additional_features_refused->isVisible());
            dialog->reject();
        }
        return QVariant(int(QDialog::Rejected));
    });
    s.w().ui().btn_options->setEnabled(true);
    QTest::mouseClick(s.w().ui().btn_options, Qt::LeftButton);
}
