#pragma once

#include "detect/onnx_session.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace purlo
{

// The loaded detector: its session and what feeding it needs. Shared
// read-only by every detection call once loaded.
struct AutoNudityDetectorRuntime {
    std::shared_ptr<const OnnxSession> session;
    QString input_name;
    int input_size = 0;
    QStringList providers;
    QStringList labels;
    QString model_path;
};
using AutoNudityDetectorRuntimePtr = std::shared_ptr<const AutoNudityDetectorRuntime>;

// Serialises loading; never held together with the prewarm lock.
extern std::mutex _AUTO_NUDITY_DETECTOR_RUNTIME_LOCK;

// The runtime, loading it on first use. A failed load caches nothing, so the
// next call tries again. Throws std::runtime_error (or the loader's import
// error) with a ready text.
AutoNudityDetectorRuntimePtr _load_auto_nudity_detector_runtime();

// A runtime loaded afresh from the pack as it is now, neither taken from nor
// kept in the cache (the install's last check). The caller holds the lock
// above. Throws as above.
AutoNudityDetectorRuntimePtr _load_auto_nudity_detector_runtime_uncached();

// The cached runtime, or null; takes no lock.
AutoNudityDetectorRuntimePtr _auto_nudity_detector_runtime_cached();

// CUDA, then DirectML, then CPU, each only when available; else CPU alone.
QStringList _auto_nudity_requested_providers(const QStringList &available);
// Operator-internal threads for `processor_count` processors (unknown: <= 0).
int _auto_nudity_intra_op_threads(int processor_count);
// Square input side from the model's first input shape; 640 when the height
// is missing or not a positive number; never below 32.
int _auto_nudity_input_size_from_shape(const std::vector<int64_t> &shape);

} // namespace purlo
