/*
 * Works out the version, folders, service addresses and check mark style that are known only at
 * run time. The version sits in one shared slot behind a mutex, the data folder is remade when its
 * environment variable changes, and the program folder, support address and style rule are
 * computed once and kept. The other paths and addresses are joined from these and from the build's
 * host on each call. The functions ending in _for take their inputs as arguments, and the public
 * ones pass them the live values.
 */
#include "model/app_constants.h"

#include "model/python_semantics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"

#include <vector>
#endif

#ifndef PURLO_WEB_HOST
#define PURLO_WEB_HOST "example.invalid"
#endif

namespace purlo {

namespace {

// Keeps an unset variable apart from one set to empty text, a difference the Windows data folder
// depends on.
std::optional<QString> env_value(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

QMutex &version_mutex()
{
    static QMutex m;
    return m;
}

// Hands out a bare reference, so version_mutex() must be held for as long as it is used.
QString &version_slot()
{
    static QString v = APP_VERSION_DEFAULT;
    return v;
}

QString bare_host(const QString &host)
{
    return host.startsWith(QStringLiteral("www.")) ? host.mid(4) : host;
}

} // namespace

QString APP_VERSION()
{
    QMutexLocker lock(&version_mutex());
    // The copy for the caller is made before the lock is released, so a concurrent set_app_version
    // cannot change the text halfway through.
    return version_slot();
}

void set_app_version(const QString &version)
{
    QMutexLocker lock(&version_mutex());
    version_slot() = version;
}

QString BASE_DIR()
{
    static const QString dir = [] {
#ifdef Q_OS_WIN
        // The system's own answer: it needs no application object, which
        // start-up may not have made yet.
        std::vector<wchar_t> buffer(32768);
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        QString program;
        // The call returns 0 on failure and the full buffer size when the path was cut short;
        // neither result is used as a path.
        if (n > 0 && n < buffer.size())
            program = QString::fromWCharArray(buffer.data(), int(n));
        else if (QCoreApplication::instance())
            program = QCoreApplication::applicationFilePath();
        const QFileInfo self(program);
        const QString target = self.canonicalFilePath();
        // canonicalFilePath() is empty when the file cannot be found, hence the absolute path as
        // second choice.
        return QFileInfo(target.isEmpty() ? self.absoluteFilePath() : target).absolutePath();
#else
        // On Linux this link leads to the running executable, so neither the arguments nor the
        // current folder matter.
        const QFileInfo self(QStringLiteral("/proc/self/exe"));
        const QString target = self.canonicalFilePath();
        return QFileInfo(target).absolutePath();
#endif
    }();
    return dir;
}

QString _app_data_dir_for(const std::optional<QString> &localappdata, const QString &data_home)
{
    const QString root = (localappdata && !localappdata->isEmpty()) ? *localappdata : data_home;
    return QDir(root).filePath(APP_NAME);
}

QString _windows_app_data_dir_for(const std::optional<QString> &localappdata, const QString &home)
{
    // Set but empty still counts as set: the folder is then relative.
    const QString root = localappdata ? *localappdata : home;
    return root.isEmpty() ? APP_NAME : QDir(root).filePath(APP_NAME);
}

QString APP_DATA_DIR()
{
    // Made once per value of the variable: a run never changes it, and a test
    // process that points it elsewhere gets the folder it names.
    static QMutex mutex;
    // The outer optional tells whether a folder was made at all, the inner one whether the
    // variable was set. With a single optional, a first call with the variable unset would look
    // already done and return an empty path.
    static std::optional<std::optional<QString>> made_for;
    static QString dir;
    const std::optional<QString> localappdata = env_value("LOCALAPPDATA");
    QMutexLocker lock(&mutex);
    if (!made_for || *made_for != localappdata) {
#ifdef Q_OS_WIN
        dir = _windows_app_data_dir_for(localappdata, QDir::homePath());
#else
        dir = _app_data_dir_for(
            localappdata, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#endif
        made_for = localappdata;
    }
    return dir;
}

QString CONFIG_FILE()
{
    return QDir(APP_DATA_DIR()).filePath(QStringLiteral("config.json"));
}

QString ICONS_DIR()
{
    return QDir(BASE_DIR()).filePath(QStringLiteral("icons"));
}

// Lists the paths in a fixed order, png first, without checking that the files exist.
QStringList QUICK_GUIDE_IMAGE_CANDIDATES()
{
    const QDir icons(ICONS_DIR());
    QStringList out;
    for (const char *name :
         {"quick-steps.png", "quick-steps.jpg", "quick-steps.jpeg", "quick-steps.webp"})
        out.append(icons.filePath(QString::fromLatin1(name)));
    return out;
}

QString _check_icon_file()
{
    return QDir(ICONS_DIR()).filePath(QStringLiteral("check_white.svg"));
}

QString _checkbox_rule_for(const QString &icon_file, bool exists)
{
    if (!exists)
        return QString();
    // Forward slashes are needed because a backslash starts an escape in a style sheet string.
    return QStringLiteral("image: url(\"") + QDir::fromNativeSeparators(icon_file) +
           QStringLiteral("\");");
}

QString CHECKBOX_CHECKED_IMAGE_RULE()
{
    static const QString rule = [] {
        const QString icon = _check_icon_file();
        return _checkbox_rule_for(icon, QFileInfo::exists(icon));
    }();
    return rule;
}

QString _MAKER_WEB_HOST()
{
    return QStringLiteral(PURLO_WEB_HOST);
}

QString UPDATE_JSON_URL()
{
    return QStringLiteral("https://") + _MAKER_WEB_HOST() + QStringLiteral("/Purlo/version.json");
}

QSet<QString> UPDATE_ALLOWED_HOSTS()
{
    const QString bare = bare_host(_MAKER_WEB_HOST());
    return {bare, QStringLiteral("www.") + bare};
}

QString SUPPORT_CONTACT_URL_DEFAULT()
{
    return QStringLiteral("https://") + _MAKER_WEB_HOST() +
           QStringLiteral("/Purlo/api/support-contact.php");
}

QString _support_contact_url_for(const std::optional<QString> &env, const QString &default_url)
{
    // Trimmed after the choice: white space only gives empty text on purpose.
    const QString chosen = (env && !env->isEmpty()) ? *env : default_url;
    return py::strip(chosen);
}

QString SUPPORT_CONTACT_URL()
{
    // Read once, so unlike in APP_DATA_DIR a later change of the variable has no effect.
    static const QString url = _support_contact_url_for(env_value("PURLO_SUPPORT_CONTACT_URL"),
                                                        SUPPORT_CONTACT_URL_DEFAULT());
    return url;
}

QString _ERROR_REPORT_SENDER_PLACEHOLDER()
{
    return QStringLiteral("no-reply@") + bare_host(_MAKER_WEB_HOST());
}

} // namespace purlo
