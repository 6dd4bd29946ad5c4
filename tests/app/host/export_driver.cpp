// Preloaded into the real program by the tests that kill an export (on
// Windows, which has no preload, loaded as a Qt generic plugin that
// QT_QPA_GENERIC_PLUGINS names): it plays the user's part. Once the main window shows a loaded pair
// it leaves word-level censoring off (the speech files are not installed here), presses Export, and
// answers "Replace existing files?" with Yes; any other box is closed. With
// PURLO_TEST_EXPORT_AGAIN_FILE it presses Export once more after "Export complete.", as soon as
// that file exists. Every status line and box goes to standard output, so the test can follow
// the run. With PURLO_TEST_DRIVER_WATCH set it only watches: it says each new text of the
// "Media: " label and presses nothing.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#ifdef PURLO_EXPORT_DRIVER_PLUGIN
#include <QGenericPlugin>
#endif

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QMainWindow *main_window()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<QMainWindow *>(w); main && main->isVisible())
            return main;
    return nullptr;
}

void answer(QMessageBox *box)
{
    say(QStringLiteral("box: ") + box->windowTitle() + QStringLiteral(": ") +
        QString(box->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    const bool replace = box->windowTitle() == QLatin1String("Replace existing files?");
    for (QAbstractButton *b : box->buttons()) {
        const QMessageBox::StandardButton kind = box->standardButton(b);
        if ((replace && kind == QMessageBox::Yes) ||
            (!replace && (kind == QMessageBox::Ok || kind == QMessageBox::No ||
                          kind == QMessageBox::Cancel || kind == QMessageBox::Close))) {
            b->click();
            return;
        }
    }
    box->reject();
}

void drive()
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, qApp, [] {
        static bool watching = false;
        static bool pressed = false;
        static bool pressed_again = false;
        static bool complete = false;
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            answer(box);
            return;
        }
        QMainWindow *main = main_window();
        if (!main)
            return;
        if (!watching) {
            watching = true;
            QObject::connect(main->statusBar(), &QStatusBar::messageChanged, main,
                             [](const QString &m) {
                                 if (m.startsWith(QLatin1String("Export complete.")))
                                     complete = true;
                                 if (!m.isEmpty())
                                     say(QStringLiteral("status: ") + m);
                             });
        }
        if (qEnvironmentVariableIsSet("PURLO_TEST_DRIVER_WATCH")) {
            static QString shown;
            for (QLabel *label : main->findChildren<QLabel *>()) {
                const QString text = label->text();
                if (text.startsWith(QLatin1String("Media: ")) && text != shown) {
                    shown = text;
                    say(QStringLiteral("media label: ") + text);
                }
            }
            return;
        }
        if (pressed) {
            const QString again = qEnvironmentVariable("PURLO_TEST_EXPORT_AGAIN_FILE");
            if (pressed_again || !complete || again.isEmpty() || !QFile::exists(again))
                return;
            pressed_again = true;
            pressed = false;
        }
        for (QPushButton *b : main->findChildren<QPushButton *>()) {
            if (b->text() != QLatin1String("Export") || !b->isVisible() || !b->isEnabled())
                continue;
            for (QCheckBox *c : main->findChildren<QCheckBox *>())
                if (c->text() == QLatin1String("Word-level censor") && c->isChecked())
                    c->click();
            pressed = true;
            say(QStringLiteral("pressing Export"));
            // Outside this timer's turn: a box the press opens waits in an
            // event loop of its own, in which this timer must fire again.
            QTimer::singleShot(0, b, [b] { b->click(); });
            return;
        }
    });
    timer->start();
}

} // namespace

#ifdef PURLO_EXPORT_DRIVER_PLUGIN
// Created while the application object is made, on its thread.
class ExportDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "export_driver.json")
public:
    QObject *create(const QString &, const QString &) override
    {
        drive();
        return new QObject;
    }
};

#include "export_driver.moc"
#else
Q_COREAPP_STARTUP_FUNCTION(drive)
#endif
