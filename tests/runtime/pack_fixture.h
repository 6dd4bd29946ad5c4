#pragma once

// Additional Features packs for tests: the complete pack the build lays out,
// and partial copies of it under a test's own program-data folder.

#include <QFile>
#include <QString>

namespace purlo::test
{

// ProgramData value under which the built pack lies (<build>/pack).
QString built_pack_programdata();
// A file of the built pack, relative to its additional_features folder.
QString built_pack_file(const QString &relative);

#ifdef Q_OS_WIN
inline const QString kVisionPluginPath = QStringLiteral("site-packages/cv2/purlo_vision.dll");
inline const QString kOnnxRuntimePath =
    QStringLiteral("site-packages/onnxruntime/capi/onnxruntime.dll");
#else
inline const QString kVisionPluginPath = QStringLiteral("site-packages/cv2/libpurlo_vision.so");
inline const QString kOnnxRuntimePath =
    QStringLiteral("site-packages/onnxruntime/capi/libonnxruntime.so");
#endif

struct PackParts {
    bool vision = true;
    bool onnxruntime = true;
    bool install_state = true;
};

// Lays the chosen parts out under <programdata>/Purlo/additional_features with
// the built pack's modes (0755 folders) and returns that pack root.
QString copy_pack(const QString &programdata, const PackParts &parts = {});

// Creates `relative` folders below `base`, each 0755; returns the full path.
QString make_trusted_folders(const QString &base, const QString &relative);

// Copies a file, keeping it 0755; returns the target.
QString copy_trusted_file(const QString &from, const QString &to);

// Lets others than the owner change `path`: the given mode bits, or on
// Windows an entry in its access list that lets everyone write.
void let_others_write(const QString &path, QFile::Permissions posix_bits);

// True when the process has `path` mapped (the library was opened).
bool library_mapped(const QString &path);

// True when any pack library is open in this process already. Loaded modules
// last for the process, so tests that load one need a process of their own,
// as ctest gives each test.
bool optional_libraries_mapped();

} // namespace purlo::test

#define PURLO_REQUIRE_FRESH_MODULE_TABLE()                                                         \
    if (::purlo::test::optional_libraries_mapped())                                                \
    GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)"
