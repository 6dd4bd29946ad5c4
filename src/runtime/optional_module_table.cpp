/*
 * Builds the one table that ties each optional module name to a library path and an entry point
 * symbol, and looks names up in it. Names are put together from character codes, and the library
 * paths are picked per platform at build time. The table is a static built on the first call, so
 * the entry pointers handed out by the look-up stay valid while the program runs.
 */
#include "runtime/optional_module_table.h"

#include "vision/vision_api.h"

namespace purlo
{

QString _optional_runtime_module_name(const std::vector<int> &parts)
{
    QString name;
    for (int code : parts)
        name += QChar::fromUcs4(char32_t(code));
    return name;
}

QString _cv2_module_name()
{
    return _optional_runtime_module_name({99, 118, 50});
}

QString _numpy_module_name()
{
    return _optional_runtime_module_name({110, 117, 109, 112, 121});
}

QString _onnxruntime_module_name()
{
    return _optional_runtime_module_name({111, 110, 110, 120, 114, 117, 110, 116, 105, 109, 101});
}

const std::vector<OptionalModuleEntry> &_optional_module_table()
{
#ifdef Q_OS_WIN
    static const QString vision = QStringLiteral("cv2/purlo_vision.dll");
    static const QString onnx = QStringLiteral("onnxruntime/capi/onnxruntime.dll");
#else
    static const QString vision = QStringLiteral("cv2/libpurlo_vision.so");
    static const QString onnx = QStringLiteral("onnxruntime/capi/libonnxruntime.so");
#endif
    static const std::vector<OptionalModuleEntry> table = {
        {_cv2_module_name(), vision, QStringLiteral(PURLO_VISION_ENTRY_POINT)},
        {_numpy_module_name(), vision, QStringLiteral(PURLO_VISION_ENTRY_POINT)},
        {_onnxruntime_module_name(), onnx, QStringLiteral("OrtGetApiBase")},
    };
    return table;
}

const OptionalModuleEntry *_optional_module_entry(const QString &module_name)
{
    // The match is exact, letter case included; an unknown name gives null, which callers have to
    // test before use.
    for (const OptionalModuleEntry &module_entry : _optional_module_table()) {
        if (module_entry.name == module_name)
            return &module_entry;
    }
    return nullptr;
}

} // namespace purlo
