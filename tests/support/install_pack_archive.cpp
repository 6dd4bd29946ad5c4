#include "install_pack_archive.h"

#include "media_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace purlo::test {

namespace {

QString build_root()
{
    return QFileInfo(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).absolutePath();
}

// tarfile keeps names and modes exactly; level 1 keeps the large pack quick.
const char kPackScript[] = R"PY(
import os, sys, tarfile
out, pack = sys.argv[1], sys.argv[2]
extra = sys.argv[3:]
with tarfile.open(out, "w:gz", compresslevel=1) as tf:
    for folder, dirs, files in os.walk(pack):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(folder, name)
            tf.add(full, arcname=os.path.relpath(full, pack), recursive=False)
    for i in range(0, len(extra), 2):
        tf.add(extra[i + 1], arcname=extra[i], recursive=False)
)PY";

const char kHostileScript[] = R"PY(
import io, sys, tarfile
out, kind = sys.argv[1], sys.argv[2]
with tarfile.open(out, "w:gz") as tf:
    data = b'{"version": "9.9"}\n'
    info = tarfile.TarInfo("install-state.json")
    info.size = len(data)
    tf.addfile(info, io.BytesIO(data))
    if kind == "symlink":
        link = tarfile.TarInfo("site-packages")
        link.type = tarfile.SYMTYPE
        link.linkname = "/etc"
        tf.addfile(link)
    else:
        data = b"outside\n"
        info = tarfile.TarInfo("../escaped.txt")
        info.size = len(data)
        tf.addfile(info, io.BytesIO(data))
)PY";

void run_python(const char *script, const QStringList &args)
{
    QByteArray out;
    const int rc =
        run_program(QStringLiteral("python3"),
                    QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args, &out);
    if (rc != 0)
        throw std::runtime_error("python3 could not make the pack archive: " + out.toStdString());
}

} // namespace

QString built_additional_features_pack()
{
    return build_root() + QStringLiteral("/pack/Purlo/additional_features");
}

QString brightness_test_model()
{
    return build_root() + QStringLiteral("/test-models/detect/brightness_640.onnx");
}

QString packaged_detector_model_relpath()
{
    return QStringLiteral("models/auto_nudity_detector/erax_anti_nsfw_yolo11m_v1_1.onnx");
}

void make_pack_archive(const QString &out, const QString &pack_dir,
                       const QMap<QString, QString> &extra)
{
    QStringList args{out, pack_dir};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        args << it.key() << it.value();
    run_python(kPackScript, args);
}

void make_hostile_pack_archive(const QString &out, const QString &kind)
{
    run_python(kHostileScript, {out, kind});
}

QByteArray sha256_hex_of_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace purlo::test
