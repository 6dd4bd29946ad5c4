#pragma once

#include "detect/explicit_detection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace purlo
{

using ProgressCallback = std::function<void(const QString &)>;

// "Auto nudity censor: scanned k/n sampled frame(s)..."
QString _auto_nudity_scan_progress_text(qsizetype handled, qsizetype total);

// One flag per sample file: true when the detector finds a region in it. A
// missing or undecodable file gives false. A detector that cannot load or
// fails on a sample ends the scan with its error; a cancel ends it with
// AutoNudityCancelled.
QList<bool> _score_auto_nudity_frame_paths(const QStringList &frame_paths, const QVariant &mode,
                                           const ProgressCallback &progress_cb = {},
                                           const ShouldCancel &should_cancel = {});

} // namespace purlo
