#pragma once

// Small shared pieces of the Windows backend files (*_win.cpp).

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QString>

#include <stdexcept>

namespace purlo {

// "[WinError n] text" from the system's message table.
QString windows_error_message(unsigned long code);

// "[WinError n] text: 'path'", as a failed file operation reads.
std::runtime_error windows_os_error(unsigned long code, const QString &path);

} // namespace purlo

#endif
