/*
 * Keeps exceptions thrown by event handlers from leaving the Qt event loop. notify catches them,
 * and the reporting function logs the error first, then shows a dialog on the GUI thread, directly
 * or through a queued call. A cancelled subprocess is only logged.
 */
#include "app/safe_application.h"

#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "services/error_report_dialog.h"

#include <QMetaObject>
#include <QThread>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace purlo {

namespace {

// A critical box shown because a report dialog was open.
bool critical_box_open = false;

// Empty for a null pointer or an exception not derived from std::exception; the reporting function
// then puts its empty_text in place.
QString error_text(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

// Runs on the GUI thread only, so critical_box_open needs no lock. The catch clears the flag, as a
// throw while it is set would otherwise suppress later boxes.
void show_report(const QString &technical, const QString &context)
{
    try {
        if (_error_report_dialog_active()) {
            // One report dialog and one critical box at most: a slot failing
            // on every tick of a timer would otherwise stack boxes forever.
            if (critical_box_open)
                return;
            critical_box_open = true;
            show_error_report_dialog(nullptr, QStringLiteral("Error"), technical, context);
            critical_box_open = false;
            return;
        }
        show_error_report_dialog(nullptr, QStringLiteral("Error"), technical, context);
    } catch (...) {
        critical_box_open = false;
    }
}

} // namespace

QString _receiver_class_name(const QObject *receiver)
{
    if (!receiver)
        return QStringLiteral("application");
    // typeid on the dereferenced pointer gives the object's dynamic class, not QObject. A
    // demangled "purlo::MainWindow" is cut after its last "::" to "MainWindow".
    const char *mangled = typeid(*receiver).name();
    int status = 0;
    // __cxa_demangle returns malloc'ed memory, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void *)> plain(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && plain ? plain.get() : mangled);
    const qsizetype cut = name.lastIndexOf(QStringLiteral("::"));
    if (cut >= 0)
        name = name.mid(cut + 2);
    return name;
}

void _report_unexpected_error(std::exception_ptr error, const QString &context,
                              const QString &empty_text)
{
    log_exception(error);
    QString technical = error_text(error).trimmed();
    if (technical.isEmpty())
        technical = empty_text;
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object the error has still been logged above; only the dialog is left
    // out.
    if (!app)
        return;
    if (QThread::currentThread() != app->thread()) {
        // Widgets live on the GUI thread only.
        QMetaObject::invokeMethod(
            app, [technical, context] { show_report(technical, context); }, Qt::QueuedConnection);
        return;
    }
    show_report(technical, context);
}

// QApplication keeps the reference to argc, so argc and argv must outlive this object.
SafeApplication::SafeApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool SafeApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const SubprocessCancellationRequested &) {
        // A cancellation that no job caught has nothing left to cancel.
        _log_text_line(QStringLiteral("Subprocess cancellation reached the event loop; ignored."));
        // True tells Qt that the event was handled, so the loop goes on with the next one.
        return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A failure while reporting is swallowed, or it would escape notify in place of the first
        // error.
        try {
            _report_unexpected_error(
                error, QStringLiteral("Unexpected application error while handling ") +
                           _receiver_class_name(receiver));
        } catch (...) {
        }
        return true;
    }
}

} // namespace purlo
