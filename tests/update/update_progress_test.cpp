/*
 * Opens the update progress dialog on real widgets and closes it again, checking both what the
 * user sees and when the object dies. The widgets need a running QApplication. No event loop turns
 * here, so each test delivers the deferred deletes itself after closing its dialogs.
 */
#include "update/update_progress.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace purlo;

TEST(Update_ProgressWindow, BusyModalWithoutCancel)
{
    QWidget parent;
    QIcon icon(QPixmap(16, 16));
    parent.setWindowIcon(icon);
    parent.show();
    QProgressDialog *dialog = show_update_progress(&parent, "Purlo");
    ASSERT_NE(dialog, nullptr);
    // Becomes null when the dialog is destroyed, so the last check can see the deletion without
    // touching freed memory.
    QPointer<QProgressDialog> alive(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Purlo update");
    EXPECT_EQ(dialog->labelText(), "Downloading and verifying update...");
    EXPECT_EQ(dialog->minimum(), 0);
    // Minimum and maximum both 0 is Qt's busy bar, one that moves without a percentage.
    EXPECT_EQ(dialog->maximum(), 0);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), dialog);
    EXPECT_TRUE(dialog->findChildren<QPushButton *>().isEmpty());
    const auto bars = dialog->findChildren<QProgressBar *>();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->maximum(), 0);
    EXPECT_EQ(dialog->minimumDuration(), 0);
    EXPECT_TRUE(dialog->styleSheet().contains("QProgressBar::chunk { background: #8B5A2B;"));
    EXPECT_FALSE(dialog->windowIcon().isNull());

    close_update_progress(dialog);
    EXPECT_FALSE(dialog->isVisible());
    // Closing only hides the dialog at first, which is why isVisible() may still be called above.
    // The deletion waits as a posted event until this line delivers it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST(Update_ProgressWindow, TitleAndMessageAreTheCallersUnlessEmpty)
{
    QWidget parent;
    QProgressDialog *given = show_update_progress(&parent, "Purlo", "Working...", QString("Mine"));
    EXPECT_EQ(given->windowTitle(), "Mine");
    EXPECT_EQ(given->labelText(), "Working...");
    // A null QString counts as empty, so the title falls back to the name: "App" gives "App
    // update".
    QProgressDialog *empty = show_update_progress(&parent, "App", "x", QString());
    EXPECT_EQ(empty->windowTitle(), "App update");
    close_update_progress(given);
    close_update_progress(empty);
    close_update_progress(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
