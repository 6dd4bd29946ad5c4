#pragma once

// Small pieces every effect renderer shares: failing with a ready text,
// four-digit part numbers and running a part command through the runner.

#include "export/export_worker.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace purlo::effect {

[[noreturn]] inline void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

inline QString four_digits(size_t i)
{
    return QStringLiteral("%1").arg(static_cast<qulonglong>(i), 4, 10, QLatin1Char('0'));
}

// Part commands report no time of their own: the stage drives the percent.
inline int run(ExportWorker &w, const QStringList &cmd)
{
    return w._run_stream(cmd, false, true);
}

} // namespace purlo::effect
