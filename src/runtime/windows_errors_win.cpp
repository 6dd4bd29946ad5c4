/*
 * Turns Windows error codes into readable text and exceptions: FormatMessageW supplies the wording
 * and windows_error_text gives it its final form. QtGlobal comes before the #ifdef because it
 * defines Q_OS_WIN.
 */
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "runtime/platform_win.h"
#include "runtime/windows_process_plan.h"

#include <QDir>

#include "runtime/windows_api.h"

namespace purlo {

QString windows_error_message(unsigned long code)
{
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores the address of its own buffer in `buffer`, hence the
    // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders as they are, since no
    // arguments are passed.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text;
    if (n > 0 && buffer)
        text = QString::fromWCharArray(buffer, int(n));
    if (buffer)
        LocalFree(buffer);
    if (text.trimmed().isEmpty())
        text = QStringLiteral("Unknown error");
    return windows_error_text(code, text);
}

std::runtime_error windows_os_error(unsigned long code, const QString &path)
{
    return std::runtime_error(QStringLiteral("%1: '%2'")
                                  .arg(windows_error_message(code), QDir::toNativeSeparators(path))
                                  .toStdString());
}

} // namespace purlo

#endif
