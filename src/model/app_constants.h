#pragma once

// The program's identity, folders, service endpoints, Windows names and
// palette. Values that depend on the environment, the program's folder or
// the build are functions, fixed at their first call for the whole run.

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace purlo {

// Identity and version.
inline const QString APP_NAME = QStringLiteral("Purlo");
inline const QString COMPANY_NAME = QStringLiteral("Kelvaro");
inline const QString APP_VERSION_DEFAULT = QStringLiteral("1.0.0");

// "1.0.0" until the start-up sequence stores the version read from version.ini.
QString APP_VERSION();
void set_app_version(const QString &version);

// Folders and files.
// The folder that holds the running program, links resolved.
QString BASE_DIR();
// LOCALAPPDATA when set and not empty, else the per-user data home; joined with
// APP_NAME. On Windows: LOCALAPPDATA when set at all, else the home folder.
QString APP_DATA_DIR();
QString CONFIG_FILE();
QString ICONS_DIR();
QStringList QUICK_GUIDE_IMAGE_CANDIDATES();
// Style rule for the ticked check mark, or "" when check_white.svg is missing at first use.
QString CHECKBOX_CHECKED_IMAGE_RULE();
QString _check_icon_file();

// Pure forms of the values above, for a given environment.
QString _app_data_dir_for(const std::optional<QString> &localappdata, const QString &data_home);
// Windows: LOCALAPPDATA when set (even empty), else the home folder.
QString _windows_app_data_dir_for(const std::optional<QString> &localappdata, const QString &home);
QString _checkbox_rule_for(const QString &icon_file, bool exists);
QString _support_contact_url_for(const std::optional<QString> &env_value,
                                 const QString &default_url);

// Start-up launch names and Windows limits.
inline const QString _STARTUP_RUN_KEY =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
inline const QString _STARTUP_RUN_VALUE_NAME = APP_NAME;
inline const QString _STARTUP_EXECUTABLE_NAME = APP_NAME + QStringLiteral(".exe");
inline constexpr int WINDOWS_MAX_PATH_WARNING_CHARS = 240;
inline constexpr int WINDOWS_MAX_FILENAME_CHARS = 255;
// Longest file-name stem derived from user data.
inline constexpr int SAFE_DERIVED_STEM_CHARS = 96;

// Service endpoints and switches. The maker's host is a build setting.
inline constexpr bool ENABLE_UPDATER = true;
inline constexpr bool SHOW_CREATE_SUBTITLE_BUTTON = true;
QString _MAKER_WEB_HOST();
QString UPDATE_JSON_URL();
QSet<QString> UPDATE_ALLOWED_HOSTS();
// PURLO_SUPPORT_CONTACT_URL (trimmed) when set and not empty, else the maker's endpoint.
QString SUPPORT_CONTACT_URL();
QString SUPPORT_CONTACT_URL_DEFAULT();
QString _ERROR_REPORT_SENDER_PLACEHOLDER();

// The folder the texts name for a user-extracted FFmpeg.
#ifdef Q_OS_WIN
inline const QString FFMPEG_FOLDER_TEXT = QStringLiteral("C:\\ffmpeg");
#else
inline const QString FFMPEG_FOLDER_TEXT = QStringLiteral("/usr/local/bin");
#endif

// Palette.
inline const QString ACCENT_COLOR = QStringLiteral("#8B5A2B");
inline const QString ACCENT_DARK = QStringLiteral("#4E342E");
inline const QString ACCENT_LIGHT = QStringLiteral("#D7CCC8");
inline const QString BG_COLOR = QStringLiteral("#F9F5EB");
inline const QString PANEL_COLOR = QStringLiteral("#FFF8F0");
inline const QString INFO_PURPLE = QStringLiteral("#7B1FA2");

} // namespace purlo
