#include "pack_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace purlo::test
{

namespace
{

constexpr QFile::Permissions kMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther;

} // namespace

QString built_pack_programdata()
{
    return QStringLiteral(PURLO_TEST_PACK_PROGRAMDATA);
}

QString built_pack_file(const QString &relative)
{
    return built_pack_programdata() + QStringLiteral("/Purlo/additional_features/") + relative;
}

QString make_trusted_folders(const QString &base, const QString &relative)
{
    QString path = base;
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        if (!QDir().mkpath(path) || !QFile::setPermissions(path, kMode))
            throw std::runtime_error("cannot create " + path.toStdString());
    }
    return path;
}

QString copy_trusted_file(const QString &from, const QString &to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to) || !QFile::setPermissions(to, kMode))
        throw std::runtime_error("cannot copy to " + to.toStdString());
    return to;
}

QString copy_pack(const QString &programdata, const PackParts &parts)
{
    QDir().mkpath(programdata);
    const QString pack =
        make_trusted_folders(programdata, QStringLiteral("Purlo/additional_features"));
    make_trusted_folders(pack, QStringLiteral("models"));
    const auto copy = [&](const QString &relative) {
        make_trusted_folders(pack, QFileInfo(relative).path());
        copy_trusted_file(built_pack_file(relative), pack + u'/' + relative);
    };
    if (parts.vision)
        copy(kVisionPluginPath);
    if (parts.onnxruntime)
        copy(kOnnxRuntimePath);
    if (parts.install_state)
        copy(QStringLiteral("install-state.json"));
    return pack;
}

bool library_mapped(const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo info(path);
    const QString real = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray wanted = QFile::encodeName(real);
    return maps.readAll().contains(wanted);
}

bool optional_libraries_mapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = maps.readAll();
    return all.contains("/libpurlo_vision.so") || all.contains("/libonnxruntime.so");
}

} // namespace purlo::test
