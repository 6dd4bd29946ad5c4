// Preloaded into the real program by the tests that kill an export (on
// Windows, which has no preload, loaded as a Qt generic plugin that
// QT_QPA_GENERIC_PLUGINS names): it plays the user's part. Once the main window shows a loaded pair
// it leaves word-level censoring off (the speech files are not installed here), presses Export, and
// answers "Replace existing files?" with Yes; any other box is closed, but the one an export
// waits under while the start-up tidies up. With
// PURLO_TEST_EXPORT_AGAIN_FILE it presses Export once more after "Export complete.", as soon as
// that file exists. Every status line and box goes to standard output, so the test can follow
// the run. With PURLO_TEST_DRIVER_WATCH set it only watches: it says each new text of the
// "Media: " label and presses nothing. With PURLO_TEST_DRIVER_BATCH (media paths joined by
// the list separator) it drops those files on the batch list and presses Export Batch once
// they are all rows. With PURLO_TEST_DRIVER_FOLDER it presses Add Folder once, chooses that
// folder in the folder dialog and presses nothing else. Once the file PURLO_TEST_CLOSE_FILE
// names exists it closes the window, as the user's click on its close button does. Each new
// text of the status bar's note of handed-over files is said too.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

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
    // The box an export waits under until the start-up has tidied up: the user waits too.
    if (box->text().contains(QLatin1String("still tidying up"))) {
        static QMessageBox *told = nullptr;
        if (told != box)
            say(QStringLiteral("box: ") + box->windowTitle() + QStringLiteral(": waiting"));
        told = box;
        return;
    }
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

// The batch's Export Batch was refused while the window loaded; the run has begun.
bool batch_refused = false;
bool batch_started = false;

// The batch group's list, or none.
QListWidget *batch_list(QMainWindow *main, QGroupBox **group_out)
{
    for (QGroupBox *group : main->findChildren<QGroupBox *>())
        if (group->title().startsWith(QLatin1String("Batch Jobs"))) {
            *group_out = group;
            return group->findChild<QListWidget *>();
        }
    return nullptr;
}

// Drops the batch files once, then presses Export Batch once they are all rows; true
// while this drives a batch.
bool drive_batch(QMainWindow *main)
{
    const QStringList files =
        qEnvironmentVariable("PURLO_TEST_DRIVER_BATCH").split(QDir::listSeparator(),
                                                              Qt::SkipEmptyParts);
    if (files.isEmpty())
        return false;
    static bool dropped = false;
    static bool pressed = false;
    // A press is made again when refused, or when it met the button just disabled.
    static int ticks_since_press = 0;
    if (pressed && !batch_started && ++ticks_since_press > 60)
        batch_refused = true;
    if (batch_refused) {
        batch_refused = false;
        pressed = false;
        ticks_since_press = 0;
    }
    QGroupBox *group = nullptr;
    QListWidget *list = batch_list(main, &group);
    if (pressed || !list)
        return true;
    // Until the window takes drops there, a drop would be lost.
    if (!dropped && !group->acceptDrops())
        return true;
    if (!dropped) {
        dropped = true;
        QList<QUrl> urls;
        for (const QString &f : files)
            urls << QUrl::fromLocalFile(f);
        QMimeData mime;
        mime.setUrls(urls);
        // Entered first, as a drag is: the application takes a drop only at the drag's target.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::NoButton,
                              Qt::NoModifier);
        QApplication::sendEvent(group, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        say(QStringLiteral("dropping %1 files on the batch list").arg(files.size()));
        QApplication::sendEvent(group, &drop);
        return true;
    }
    if (list->count() < files.size())
        return true;
    for (QPushButton *b : main->findChildren<QPushButton *>()) {
        if (b->text() != QLatin1String("Export Batch") || !b->isEnabled())
            continue;
        for (QCheckBox *c : main->findChildren<QCheckBox *>())
            if (c->text() == QLatin1String("Word-level censor") && c->isChecked())
                c->click();
        pressed = true;
        say(QStringLiteral("pressing Export Batch"));
        QTimer::singleShot(0, b, [b] { b->click(); });
    }
    return true;
}

// Presses Add Folder once; true while this drives a folder add.
bool drive_folder(QMainWindow *main)
{
    const QString folder = qEnvironmentVariable("PURLO_TEST_DRIVER_FOLDER");
    if (folder.isEmpty())
        return false;
    static bool pressed = false;
    if (pressed)
        return true;
    for (QPushButton *b : main->findChildren<QPushButton *>()) {
        if (b->text() != QLatin1String("Add Folder") || !b->isEnabled())
            continue;
        pressed = true;
        say(QStringLiteral("pressing Add Folder"));
        QTimer::singleShot(0, b, [b] { b->click(); });
    }
    return true;
}

// The folder dialog of Add Folder: the folder is chosen as a user would.
bool answer_folder_dialog()
{
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog)
        return false;
    const QString folder = qEnvironmentVariable("PURLO_TEST_DRIVER_FOLDER");
    say(QStringLiteral("choosing the folder"));
    dialog->setDirectory(folder);
    static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    return true;
}

void say_held_note(QMainWindow *main)
{
    static QString said;
    if (auto *note = main->findChild<QLabel *>(QStringLiteral("heldMediaNote"))) {
        const QString text = note->isVisible() ? note->text() : QString();
        if (text != said) {
            said = text;
            say(QStringLiteral("held note: ") + text);
        }
    }
}

void close_when_told(QMainWindow *main)
{
    static bool closed = false;
    const QString when = qEnvironmentVariable("PURLO_TEST_CLOSE_FILE");
    if (closed || when.isEmpty() || !QFile::exists(when))
        return;
    closed = true;
    say(QStringLiteral("closing the window"));
    QTimer::singleShot(0, main, [main] { main->close(); });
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
        if (answer_folder_dialog())
            return;
        if (QMainWindow *main = main_window())
            say_held_note(main);
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            answer(box);
            return;
        }
        QMainWindow *main = main_window();
        if (!main)
            return;
        close_when_told(main);
        if (!watching) {
            watching = true;
            say(QStringLiteral("window shown"));
            QObject::connect(main->statusBar(), &QStatusBar::messageChanged, main,
                             [](const QString &m) {
                                 if (m.startsWith(QLatin1String("Export complete.")))
                                     complete = true;
                                 // A press the loading window refused is made again.
                                 if (m == QLatin1String("Please wait for the current load to "
                                                        "finish."))
                                     batch_refused = true;
                                 if (m.startsWith(QLatin1String("Preparing batch export")))
                                     batch_started = true;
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
        if (drive_batch(main) || drive_folder(main))
            return;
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
