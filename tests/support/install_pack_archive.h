#pragma once

// Additional Features pack archives for the install tests: the build's own
// pack (optionally with extra files such as a detector model) packed as the
// .tar.gz the carried install script downloads, and its SHA-256.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace purlo::test {

// <build>/pack/Purlo/additional_features, laid out by the build.
QString built_additional_features_pack();
// <build>/test-models/detect/brightness_640.onnx.
QString brightness_test_model();
// The file name the detector looks for in models/auto_nudity_detector.
QString packaged_detector_model_relpath();

// Packs every file of `pack_dir` (names relative to it) plus `extra`
// (archive name -> source file) into `out`. Throws on failure.
void make_pack_archive(const QString &out, const QString &pack_dir,
                       const QMap<QString, QString> &extra = {});

// An archive holding one regular file and one hostile member: kind "symlink"
// (a link to /etc) or "escape" (a file named "../escaped.txt").
void make_hostile_pack_archive(const QString &out, const QString &kind);

// Lower-case hex digest of the file's bytes.
QByteArray sha256_hex_of_file(const QString &path);

} // namespace purlo::test
