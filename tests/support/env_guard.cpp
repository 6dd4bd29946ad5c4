/*
 * Each change first records what the variable held before, and the destructor uses these records
 * to put the environment back when the object's scope ends.
 */
#include "env_guard.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

namespace purlo::test {

void EnvGuard::remember(const char *name)
{
    // Keeps the first record only: after setting A to 1 and then to 2, the value from before both
    // is restored.
    for (const auto &s : saved_)
        if (s.name == name)
            return;
    Saved s{name, std::nullopt};
    // No value means the variable was unset, which is not the same as set to empty.
    if (qEnvironmentVariableIsSet(name))
        s.value = qgetenv(name);
    saved_.push_back(s);
}

EnvGuard &EnvGuard::set(const char *name, const QByteArray &value)
{
    remember(name);
    qputenv(name, value);
    return *this;
}

EnvGuard &EnvGuard::unset(const char *name)
{
    remember(name);
    qunsetenv(name);
    return *this;
}

EnvGuard &EnvGuard::set_temp_dir(const QString &path)
{
#ifdef Q_OS_WIN
    const QByteArray native = QDir::toNativeSeparators(path).toLocal8Bit();
    return set("TMP", native).set("TEMP", native);
#else
    return set("TMPDIR", QFile::encodeName(path));
#endif
}

EnvGuard::~EnvGuard()
{
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->value)
            qputenv(it->name.constData(), *it->value);
        else
            qunsetenv(it->name.constData());
    }
}

} // namespace purlo::test
