#pragma once

// The application object: an error escaping an event handler is logged and
// offered to the user instead of ending the program.

#include <QApplication>
#include <QString>

#include <exception>

namespace purlo {

class SafeApplication : public QApplication
{
public:
    SafeApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The most-derived class name of `receiver` without its namespace;
// "application" when there is none.
QString _receiver_class_name(const QObject *receiver);

// Logs `error` and shows the error report with `context`. On another thread
// the report is posted to the GUI thread. While a report dialog and its
// critical box are both open, further errors are only logged.
void _report_unexpected_error(std::exception_ptr error, const QString &context,
                              const QString &empty_text = QStringLiteral("Unknown error."));

} // namespace purlo
