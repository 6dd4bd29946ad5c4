/*
 * Turns two lists of settings trouble into at most two warnings, save failures first and the kept
 * copies of unreadable files second. The closing, visibility and modal checks come before either
 * list is taken, so an early return uses up neither.
 */
#include "ui/window/shell/settings_notice.h"

#include "services/settings.h"
#include "ui/window/main_window.h"

#include <QApplication>

namespace purlo {

void tell_kept_settings_copies(MainWindow &w)
{
    if (!w.isVisible() || w.state()._closing || QApplication::activeModalWidget())
        return;
    // Defaults are in use and nothing the user changes will be kept.
    const QStringList problems = _take_settings_save_problems();
    if (!problems.isEmpty())
        w.dialogs().warning(
            &w, QStringLiteral("Settings cannot be saved"),
            QStringLiteral("Purlo cannot save its settings, so what is changed now is lost when "
                           "it closes.\n\n") +
                problems.join(QLatin1Char('\n')));
    const QStringList kept = _take_kept_settings_copies();
    if (kept.isEmpty())
        return;
    // One kept copy gives "The old file was kept as:" and its entry; two give the plural heading
    // and one entry per line.
    const QString text =
        QStringLiteral("Purlo could not read its settings file, so the settings were reset to "
                       "their defaults.\n\n") +
        (kept.size() == 1 ? QStringLiteral("The old file was kept as:\n")
                          : QStringLiteral("The old files were kept as:\n")) +
        kept.join(QLatin1Char('\n'));
    w.dialogs().warning(&w, QStringLiteral("Settings reset"), text);
}

} // namespace purlo
