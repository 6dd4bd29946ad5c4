/*
 * Wraps the C interface of ONNX Runtime so that failures become exceptions and library handles are
 * freed on each path. A runtime object is made first from the library's entry point and holds the
 * function table and environment. A session is then created from it, reading the model's input and
 * output names once and keeping the runtime alive through a shared pointer. Each run wraps the
 * caller's floats as an input tensor, asks for the outputs by their stored names and copies the
 * results into plain vectors, so nothing returned refers to library memory.
 */
#include "detect/onnx_session.h"

#include <onnxruntime_c_api.h>

#include <QByteArray>
#include <QDir>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace purlo
{

namespace
{

// Turns a failed status into the library's own message, freeing the status.
void check(const OrtApi *api, OrtStatus *status)
{
    // A null status is how the C interface reports success.
    if (!status)
        return;
    // The text belongs to the status, so it is copied before the status is freed.
    const std::string message = api->GetErrorMessage(status);
    api->ReleaseStatus(status);
    throw std::runtime_error(message);
}

std::vector<int64_t> tensor_info_shape(const OrtApi *api, const OrtTensorTypeAndShapeInfo *info)
{
    // The count is asked for first to size the buffer. A scalar has no dimensions and gives an
    // empty shape.
    size_t count = 0;
    check(api, api->GetDimensionsCount(info, &count));
    std::vector<int64_t> dims(count);
    if (count)
        check(api, api->GetDimensions(info, dims.data(), count));
    return dims;
}

} // namespace

std::shared_ptr<const OnnxRuntimeApi> OnnxRuntimeApi::from_entry_point(OrtGetApiBaseFn get_api_base)
{
    const OrtApiBase *base = get_api_base ? get_api_base() : nullptr;
    if (!base)
        throw std::runtime_error("ONNX Runtime returned no API base.");
    // The library returns null here when it is older than the headers this was built with.
    const OrtApi *api = base->GetApi(ORT_API_VERSION);
    if (!api) {
        throw std::runtime_error(std::string("ONNX Runtime ") + base->GetVersionString() +
                                 " does not offer API version " + std::to_string(ORT_API_VERSION) +
                                 ".");
    }
    // The constructor is private, which rules out std::make_shared.
    auto runtime = std::shared_ptr<OnnxRuntimeApi>(new OnnxRuntimeApi());
    runtime->api_ = api;
    // The environment lives as long as the library, which is never unloaded.
    check(api, api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "purlo", &runtime->env_));
    return runtime;
}

QStringList OnnxRuntimeApi::available_providers() const
{
    char **names = nullptr;
    int count = 0;
    // Failure here gives an empty list instead of an exception, unlike the calls that go through
    // check.
    OrtStatus *status = api_->GetAvailableProviders(&names, &count);
    if (status) {
        api_->ReleaseStatus(status);
        return {};
    }
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::fromUtf8(names[i]);
    api_->ReleaseStatus(api_->ReleaseAvailableProviders(names, count));
    return out;
}

OnnxSession::~OnnxSession()
{
    // The handle is still null when creation failed before the model was loaded. runtime_ is a
    // member, so the function table outlives this call.
    if (session_)
        runtime_->api()->ReleaseSession(session_);
}

std::shared_ptr<const OnnxSession>
OnnxSession::create(std::shared_ptr<const OnnxRuntimeApi> runtime, const QString &model_path,
                    const OnnxSessionOptions &options)
{
    const OrtApi *api = runtime->api();
    OrtSessionOptions *opts = nullptr;
    check(api, api->CreateSessionOptions(&opts));
    // Frees the options on return and on any exception thrown below.
    struct Release {
        const OrtApi *api;
        OrtSessionOptions *opts;
        ~Release() { api->ReleaseSessionOptions(opts); }
    } release{api, opts};

    // Refused settings are not fatal: the session still runs with the defaults.
    if (OrtStatus *s = api->SetSessionGraphOptimizationLevel(opts, ORT_ENABLE_ALL))
        api->ReleaseStatus(s);
    // The inter-op count is tried only when the intra-op count was accepted.
    if (OrtStatus *s = api->SetIntraOpNumThreads(opts, options.intra_op_threads)) {
        api->ReleaseStatus(s);
    } else if (OrtStatus *s2 = api->SetInterOpNumThreads(opts, options.inter_op_threads)) {
        api->ReleaseStatus(s2);
    }

    for (const QString &provider : options.providers) {
        if (provider == QLatin1String("CUDAExecutionProvider")) {
            OrtCUDAProviderOptionsV2 *cuda = nullptr;
            check(api, api->CreateCUDAProviderOptions(&cuda));
            // The status is held until the provider options are freed, so a refusal does not leak
            // them. Unlike the settings above, a refused CUDA provider ends creation with an
            // exception.
            OrtStatus *s = api->SessionOptionsAppendExecutionProvider_CUDA_V2(opts, cuda);
            api->ReleaseCUDAProviderOptions(cuda);
            check(api, s);
        }
        // "CPUExecutionProvider" is always there. DirectML exists only in the
        // Windows build of the library, whose provider table this build lacks.
    }

    // Made before the native session so that its destructor frees the handle if a later step
    // throws.
    auto session = std::shared_ptr<OnnxSession>(new OnnxSession());
    session->runtime_ = runtime;
#ifdef _WIN32
    // The library's paths are wide there.
    const std::wstring path = QDir::toNativeSeparators(model_path).toStdWString();
    check(api, api->CreateSession(runtime->env(), path.c_str(), opts, &session->session_));
#else
    const QByteArray path = model_path.toLocal8Bit();
    check(api, api->CreateSession(runtime->env(), path.constData(), opts, &session->session_));
#endif

    OrtAllocator *allocator = nullptr;
    check(api, api->GetAllocatorWithDefaultOptions(&allocator));
    // The names are allocated by the library, so each is copied and then handed back to the same
    // allocator.
    auto take_name = [&](char *raw) {
        QByteArray name(raw ? raw : "");
        if (raw)
            api->ReleaseStatus(api->AllocatorFree(allocator, raw));
        return name;
    };

    size_t inputs = 0;
    check(api, api->SessionGetInputCount(session->session_, &inputs));
    for (size_t i = 0; i < inputs; ++i) {
        char *raw = nullptr;
        check(api, api->SessionGetInputName(session->session_, i, allocator, &raw));
        session->input_names_.push_back(take_name(raw));
        OrtTypeInfo *type_info = nullptr;
        check(api, api->SessionGetInputTypeInfo(session->session_, i, &type_info));
        std::vector<int64_t> shape;
        // This pointer is a view into type_info, so the shape must be read before type_info is
        // released. An input that is not a tensor keeps an empty shape, which still gets an entry
        // so that names and shapes share one index.
        const OrtTensorTypeAndShapeInfo *tensor_info = nullptr;
        OrtStatus *s = api->CastTypeInfoToTensorInfo(type_info, &tensor_info);
        if (s) {
            api->ReleaseStatus(s);
        } else if (tensor_info) {
            try {
                shape = tensor_info_shape(api, tensor_info);
            } catch (...) {
                api->ReleaseTypeInfo(type_info);
                throw;
            }
        }
        api->ReleaseTypeInfo(type_info);
        session->input_shapes_.push_back(shape);
    }

    size_t outputs = 0;
    check(api, api->SessionGetOutputCount(session->session_, &outputs));
    for (size_t i = 0; i < outputs; ++i) {
        char *raw = nullptr;
        check(api, api->SessionGetOutputName(session->session_, i, allocator, &raw));
        session->output_names_.push_back(take_name(raw));
    }
    return session;
}

QString OnnxSession::input_name(size_t index) const
{
    return index < input_names_.size() ? QString::fromUtf8(input_names_[index]) : QString();
}

std::vector<int64_t> OnnxSession::input_shape(size_t index) const
{
    return index < input_shapes_.size() ? input_shapes_[index] : std::vector<int64_t>{};
}

std::vector<OnnxTensor> OnnxSession::run(const QString &input_name, const float *data,
                                         const std::vector<int64_t> &shape) const
{
    const OrtApi *api = runtime_->api();
    // The product gives the buffer length the library is told: 1 x 3 x 640 x 640 is 1,228,800
    // floats, or 4,915,200 bytes. The caller's data must hold at least that many. A negative
    // dimension counts as 0.
    size_t elements = 1;
    for (int64_t d : shape)
        elements *= size_t(std::max<int64_t>(0, d));

    OrtMemoryInfo *memory = nullptr;
    check(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory));
    OrtValue *input = nullptr;
    // The tensor refers to the caller's data without copying it, so the data must stay valid until
    // Run returns. The cast is needed because the C interface takes a non-const pointer.
    OrtStatus *s = api->CreateTensorWithDataAsOrtValue(
        memory, const_cast<float *>(data), elements * sizeof(float), shape.data(), shape.size(),
        ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input);
    api->ReleaseMemoryInfo(memory);
    check(api, s);

    // Holds the bytes that in_names points to, so it must outlive the Run call. The output name
    // pointers likewise refer to output_names_.
    const QByteArray in_name = input_name.toUtf8();
    const char *in_names[] = {in_name.constData()};
    std::vector<const char *> out_names;
    for (const QByteArray &n : output_names_)
        out_names.push_back(n.constData());
    // Null entries tell the library to allocate the outputs itself, which makes this function
    // their owner.
    std::vector<OrtValue *> outputs(out_names.size(), nullptr);
    // The status is checked only after the input is freed and the output guard is in place, so a
    // failed run leaks neither.
    s = api->Run(session_, nullptr, in_names, &input, 1, out_names.data(), out_names.size(),
                 outputs.data());
    api->ReleaseValue(input);

    struct ReleaseOutputs {
        const OrtApi *api;
        std::vector<OrtValue *> &values;
        ~ReleaseOutputs()
        {
            for (OrtValue *v : values)
                if (v)
                    api->ReleaseValue(v);
        }
    } release{api, outputs};
    check(api, s);

    std::vector<OnnxTensor> result;
    for (OrtValue *value : outputs) {
        // An output that is not a tensor leaves this empty but is still appended, so result
        // positions match the model's output order.
        OnnxTensor tensor;
        int is_tensor = 0;
        if (value)
            check(api, api->IsTensor(value, &is_tensor));
        if (is_tensor) {
            OrtTensorTypeAndShapeInfo *info = nullptr;
            check(api, api->GetTensorTypeAndShape(value, &info));
            ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
            size_t count = 0;
            // These calls can throw while info is held, so it is released on both paths.
            try {
                tensor.shape = tensor_info_shape(api, info);
                check(api, api->GetTensorElementType(info, &type));
                check(api, api->GetTensorShapeElementCount(info, &count));
            } catch (...) {
                api->ReleaseTensorTypeAndShapeInfo(info);
                throw;
            }
            api->ReleaseTensorTypeAndShapeInfo(info);
            void *raw = nullptr;
            check(api, api->GetTensorMutableData(value, &raw));
            if (type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
                const float *f = static_cast<const float *>(raw);
                // The raw pointer is owned by the output value, which the guard frees on return,
                // hence the copy. Doubles are narrowed to float in the branch below.
                tensor.values.assign(f, f + count);
            } else if (type == ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE) {
                const double *d = static_cast<const double *>(raw);
                tensor.values.assign(d, d + count);
            } else {
                // One tensor of another element type fails the whole run, including outputs
                // already copied.
                throw std::runtime_error("Detector output is not a floating-point tensor.");
            }
        }
        result.push_back(std::move(tensor));
    }
    return result;
}

} // namespace purlo
