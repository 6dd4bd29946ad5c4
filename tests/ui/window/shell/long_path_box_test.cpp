// The real "Output path too long" box shows its whole path: the line wraps inside the box.

#include "env_guard.h"
#include "modal_box_poke.h"
#include "model/app_constants.h"
#include "temp_dir.h"
#include "ui/window/batch/pre_export_checks.h"
#include "ui/window/main_window.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QTextOption>

#include <gtest/gtest.h>

namespace {

TEST(Shell_LongPathBox, ThePathWrapsInsideTheBox)
{
    purlo::test::TempDir dir;
    purlo::test::EnvGuard env;
    QDir().mkpath(dir.file("appdata"));
    env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
    purlo::WindowSeams seams = purlo::WindowSeams::scripted();
    seams.dialogs = std::make_shared<purlo::RealWindowDialogs>();
    seams.tray_available = [] { return false; };
    purlo::MainWindow w(false, seams);
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // A file name longer than Windows takes: one run of 256 characters without a break.
    const QString folder = QStringLiteral("/media/exports/") + QString(60, 'f');
    const QString out = folder + "/" + QString(252, 'n') + ".mp4";

    QString title;
    int label_width = 0;
    double ideal_width = 0;
    QRect label_rect, box_rect;
    purlo::test::ModalBoxPoke poke([&](QMessageBox *box) {
        poke.stop();
        QTest::qWait(50);
        title = box->windowTitle();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            // The text laid out at the label's own width: no line may run past it.
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setDocumentMargin(0);
            // A label breaks lines at word boundaries only, as here.
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            doc.setDefaultTextOption(option);
            doc.setPlainText(label->text());
            doc.setTextWidth(label->contentsRect().width());
            ideal_width = doc.idealWidth();
            label_width = label->contentsRect().width();
            label_rect = QRect(label->mapTo(box, QPoint(0, 0)), label->size());
            box_rect = box->rect();
        }
        const QString shots =
            QString::fromLocal8Bit(qgetenv("PURLO_TEST_BUILD_BIN")) + "/../screenshots";
        QDir().mkpath(shots);
        box->grab().save(shots + "/long_path_box.png");
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_FALSE(w.preExportChecks()._validate_export_paths(out, folder + "/a.srt"));
    EXPECT_EQ(title, "Output path too long");
    ASSERT_GT(label_width, 0);
    EXPECT_LE(ideal_width, label_width + 1.0);
    EXPECT_TRUE(box_rect.contains(label_rect)) << label_rect.right() << " " << box_rect.right();
}

} // namespace
