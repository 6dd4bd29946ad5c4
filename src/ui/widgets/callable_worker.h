#pragma once

// Runs one call off the GUI thread and hands back its result; cannot be
// cancelled.

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace purlo {

class CallableWorker : public QObject
{
    Q_OBJECT

public:
    explicit CallableWorker(std::function<QVariant()> fn);

    const std::function<QVariant()> _fn;

public slots:
    void run();

signals:
    // A null QVariant is the absent result.
    void finished(const QVariant &result);
    void failed(const QString &message);
};

} // namespace purlo
