#include "fake_tool.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace purlo::test {

QString write_fake_tool(const QString &dir, const QString &name, const QString &script_body)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write fake tool");
    f.write("#!/bin/sh\n");
    f.write(script_body.toUtf8());
    f.write("\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

} // namespace purlo::test
