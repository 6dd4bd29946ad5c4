// The real save picker opens in the folder of the path it proposes, with that
// name filled in, not in the working directory (the program's folder).

#include "temp_dir.h"
#include "ui/window/shell/window_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(Shell_SaveDialogFolder, OpensInTheProposedFolderWithTheProposedName)
{
    purlo::test::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("program")));
    ASSERT_TRUE(QDir().mkpath(dir.file("home/Desktop")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.file("program")));

    QString shown_folder, shown_name;
    bool seen = false;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poke.stop();
        seen = true;
        shown_folder = dialog->directory().absolutePath();
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            shown_name = edit->text();
            // Saving as proposed, as a user pressing Enter does.
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            dialog->reject();
        }
    });
    poke.start(20);
    // A watchdog: a dialog never found is closed, failing the checks below.
    QTimer::singleShot(20000, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });

    purlo::RealWindowDialogs dialogs;
    const QString proposed = QDir(dir.file("home/Desktop")).filePath("clip_ranges.txt");
    const QString chosen = dialogs.saveFileNameWithSuffix(nullptr, "Export Cut and Mask Ranges",
                                                          proposed, "Text Files (*.txt)", "txt");
    QDir::setCurrent(before);

    ASSERT_TRUE(seen);
    EXPECT_EQ(shown_folder, dir.file("home/Desktop"));
    EXPECT_EQ(shown_name, "clip_ranges.txt");
    EXPECT_EQ(chosen, proposed);
}

} // namespace
