/*
 * Creates a uniquely named folder under the system's temporary path and writes test files into it,
 * throwing std::runtime_error when either fails.
 */
#include "temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace purlo::test {

TempDir::TempDir() : dir_(QDir::tempPath() + "/purlo-test-XXXXXX")
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary test folder");
}

QString TempDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString target = file(name);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    // A short count from write() is an error too, not only a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + target.toStdString());
    return target;
}

} // namespace purlo::test
