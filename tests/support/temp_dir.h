#pragma once

#include <QString>
#include <QTemporaryDir>

namespace purlo::test {

// A fresh folder for one test, removed when the test ends.
class TempDir
{
public:
    TempDir();
    QString path() const { return dir_.path(); }
    // Absolute path of `name` inside the folder.
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Writes `bytes` to `name` (creating parent folders) and returns its path.
    QString write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir dir_;
};

} // namespace purlo::test
