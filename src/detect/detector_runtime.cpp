/*
 * Builds the detector's ONNX session together with the description of its input, and shares one
 * read-only record between threads. Readers take the record from an atomic slot without locking; a
 * caller that finds the slot empty takes the mutex, looks again, builds the record and stores it.
 * The uncached builder bypasses the slot but still needs the mutex held, because the API object it
 * fetches is kept in unsynchronised statics.
 */
#include "detect/detector_runtime.h"

#include "model/processing_defaults.h"
#include "detect/nudity_settings.h"
#include "runtime/optional_modules.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace purlo
{

std::mutex _AUTO_NUDITY_DETECTOR_RUNTIME_LOCK;

namespace
{

// Published once and never cleared; a reader without the lock sees either
// nothing or the whole record. Never destroyed, so a detached prewarm thread
// may still finish while the process exits.
std::atomic<AutoNudityDetectorRuntimePtr> &runtime_slot()
{
    static auto *slot = new std::atomic<AutoNudityDetectorRuntimePtr>();
    return *slot;
}

// Called only under the runtime lock.
std::shared_ptr<const OnnxRuntimeApi> onnx_runtime_api()
{
    const OptionalModuleHandle module = _import_optional_onnxruntime();
    // One C API object per loaded library; the library is never unloaded.
    static std::shared_ptr<const OnnxRuntimeApi> api;
    static QString api_file;
    if (!api || api_file != module->file_location) {
        api = OnnxRuntimeApi::from_entry_point(
            reinterpret_cast<OrtGetApiBaseFn>(module->entry_point));
        // Remembered only after the API object was obtained, so a throw above leaves the previous
        // pair intact and the next call tries again.
        api_file = module->file_location;
    }
    return api;
}

} // namespace

QStringList _auto_nudity_requested_providers(const QStringList &available)
{
    QStringList requested;
    // The order of this list is the order of preference; the order within available has no
    // influence.
    for (const char *name :
         {"CUDAExecutionProvider", "DmlExecutionProvider", "CPUExecutionProvider"}) {
        if (available.contains(QLatin1String(name)))
            requested << QString::fromLatin1(name);
    }
    if (requested.isEmpty())
        requested << QStringLiteral("CPUExecutionProvider");
    return requested;
}

int _auto_nudity_intra_op_threads(int processor_count)
{
    // 4 processors give 4 threads, 32 give 8, and an unknown count gives 1.
    return std::max(1, std::min(8, std::max(1, processor_count)));
}

int _auto_nudity_input_size_from_shape(const std::vector<int64_t> &shape)
{
    long long size = AUTO_NUDITY_DETECTOR_INPUT_SIZE;
    // The shape is read as batch, channels, height, width, so index 2 is the height. ONNX Runtime
    // reports a dynamic dimension as -1, which keeps the default; 1, 3, 320, 320 gives 320.
    if (shape.size() >= 4 && shape[2] > 0)
        size = shape[2];
    return int(std::max(32LL, size));
}

AutoNudityDetectorRuntimePtr _auto_nudity_detector_runtime_cached()
{
    return runtime_slot().load();
}

AutoNudityDetectorRuntimePtr _load_auto_nudity_detector_runtime_uncached()
{
    // This check and the one for the model file come before any use of the library, so the caller
    // gets a message that names the missing piece.
    const auto [deps_ok, missing] = has_auto_nudity_runtime_dependencies();
    if (!deps_ok) {
        throw std::runtime_error(
            ("Auto nudity censor runtime is unavailable. Missing package(s): " + missing)
                .toStdString());
    }
    const QString model_path = _auto_nudity_detector_model_path();
    if (!QFileInfo(model_path).isFile()) {
        throw std::runtime_error(
            ("Auto nudity censor detector model is missing. Expected ONNX file at '" + model_path +
             "'.")
                .toStdString());
    }
    const std::shared_ptr<const OnnxRuntimeApi> api = onnx_runtime_api();

    OnnxSessionOptions options;
    options.intra_op_threads = _auto_nudity_intra_op_threads(QThread::idealThreadCount());
    options.inter_op_threads = 1;
    options.providers = _auto_nudity_requested_providers(api->available_providers());
    std::shared_ptr<const OnnxSession> session = OnnxSession::create(api, model_path, options);

    if (session->input_count() == 0)
        throw std::runtime_error("The detector model has no input.");

    // Filled while only this call can see it, then returned as a pointer to const, which is what
    // allows sharing it without a lock.
    auto record = std::make_shared<AutoNudityDetectorRuntime>();
    record->session = session;
    const QString name = session->input_name(0);
    record->input_name = name.isEmpty() ? QStringLiteral("images") : name;
    record->input_size = _auto_nudity_input_size_from_shape(session->input_shape(0));
    record->providers = options.providers;
    // The class names come from a constant and not from the model. Detection looks them up by
    // class index, so their order must match the order of the model's class scores.
    record->labels = AUTO_NUDITY_DETECTOR_CLASSES;
    record->model_path = model_path;
    return record;
}

AutoNudityDetectorRuntimePtr _load_auto_nudity_detector_runtime()
{
    // Once the runtime is loaded, calls end here without touching the mutex.
    if (AutoNudityDetectorRuntimePtr cached = runtime_slot().load())
        return cached;
    std::lock_guard<std::mutex> lock(_AUTO_NUDITY_DETECTOR_RUNTIME_LOCK);
    // Another thread may have published the record while this one waited; without the second look
    // the model would be loaded twice.
    if (AutoNudityDetectorRuntimePtr cached = runtime_slot().load())
        return cached;
    AutoNudityDetectorRuntimePtr published = _load_auto_nudity_detector_runtime_uncached();
    runtime_slot().store(published);
    return published;
}

} // namespace purlo
