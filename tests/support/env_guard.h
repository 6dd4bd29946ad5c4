#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace purlo::test {

// Sets or unsets environment variables for one scope and restores them after.
class EnvGuard
{
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;
    ~EnvGuard();

    EnvGuard &set(const char *name, const QByteArray &value);
    EnvGuard &unset(const char *name);
    // Makes `path` the system's temporary folder: TMPDIR, on Windows TMP and TEMP.
    EnvGuard &set_temp_dir(const QString &path);

private:
    void remember(const char *name);
    struct Saved
    {
        QByteArray name;
        std::optional<QByteArray> value;
    };
    std::vector<Saved> saved_;
};

} // namespace purlo::test
