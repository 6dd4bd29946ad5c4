#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

struct OrtApiBase;
struct OrtApi;
struct OrtEnv;
struct OrtSession;

namespace purlo
{

// Entry point of the ONNX Runtime library, as resolved from the loaded file.
using OrtGetApiBaseFn = const OrtApiBase *(*)();

// One output tensor, copied out of the library as 32-bit floats.
struct OnnxTensor {
    std::vector<int64_t> shape;
    std::vector<float> values;
};

struct OnnxSessionOptions {
    int intra_op_threads = 1;
    int inter_op_threads = 1;
    // Execution providers in order of preference; CPU needs no registration.
    QStringList providers;
};

// The C API of a loaded ONNX Runtime, with the one environment of the process.
// The library stays loaded for the life of the process, so this does too.
class OnnxRuntimeApi
{
public:
    // Fails with the library's own text when it lacks this API version.
    static std::shared_ptr<const OnnxRuntimeApi> from_entry_point(OrtGetApiBaseFn get_api_base);

    QStringList available_providers() const;
    const OrtApi *api() const { return api_; }
    OrtEnv *env() const { return env_; }

private:
    OnnxRuntimeApi() = default;
    const OrtApi *api_ = nullptr;
    OrtEnv *env_ = nullptr;
};

// An inference session over one model file. Run is safe from several threads
// at once; nothing else changes the session after creation.
class OnnxSession
{
public:
    ~OnnxSession();
    OnnxSession(const OnnxSession &) = delete;
    OnnxSession &operator=(const OnnxSession &) = delete;

    // Throws std::runtime_error with the library's message when creation fails.
    static std::shared_ptr<const OnnxSession> create(std::shared_ptr<const OnnxRuntimeApi> runtime,
                                                     const QString &model_path,
                                                     const OnnxSessionOptions &options);

    size_t input_count() const { return input_names_.size(); }
    // Name of input `index` as the model gives it (may be empty).
    QString input_name(size_t index) const;
    // Dimensions of input `index`; a symbolic or unknown dimension is -1.
    std::vector<int64_t> input_shape(size_t index) const;

    // Runs once with one float input and every output asked for; returns the
    // outputs in model order (a non-tensor output comes back empty).
    std::vector<OnnxTensor> run(const QString &input_name, const float *data,
                                const std::vector<int64_t> &shape) const;

private:
    OnnxSession() = default;
    std::shared_ptr<const OnnxRuntimeApi> runtime_;
    OrtSession *session_ = nullptr;
    std::vector<QByteArray> input_names_;
    std::vector<std::vector<int64_t>> input_shapes_;
    std::vector<QByteArray> output_names_;
};

} // namespace purlo
