#include "services/focus_rings.h"

#include "model/app_constants.h"

#include <QStringList>

namespace purlo {

QString focus_ring_style_rules()
{
    // A purple ring where the control has room for it. The ring takes its
    // width from the padding, so no control changes size. It replaces the
    // platform's own focus rectangle.
    const QString ring = QStringLiteral("border: 2px solid ") + INFO_PURPLE + QStringLiteral(";");
    const QString thin = QStringLiteral("border: 1px solid ") + INFO_PURPLE + QStringLiteral(";");
    const QStringList rules{
        QStringLiteral("QPushButton:focus, QToolButton:focus, QCheckBox:focus { outline: none; }"),
        QStringLiteral("QPushButton:focus { ") + ring + QStringLiteral(" padding: 4px 8px; }"),
        QStringLiteral("QPushButton#purpleAccentBtn:focus { border: 2px solid ") + ACCENT_DARK +
            QStringLiteral("; }"),
        QStringLiteral("QToolButton#transportBtn:focus, QToolButton#transportAccent:focus { ") +
            ring + QStringLiteral(" padding: 3px 5px; }"),
        QStringLiteral("QToolButton#splitterToggle:focus { ") + ring +
            QStringLiteral(" padding: 1px; }"),
        QStringLiteral("QToolButton#rangeMarkIconBtn:focus { ") + thin +
            QStringLiteral(" border-radius: 5px; }"),
        // The purple "i" takes a dark ring of its border's width.
        QStringLiteral("QToolButton#infoBtn:focus { border: 2px solid ") + ACCENT_DARK +
            QStringLiteral("; }"),
        QStringLiteral("QToolButton#wordsFileInlineBtn:focus { ") + thin + QStringLiteral(" }"),
        QStringLiteral("QLineEdit:focus, QTextEdit:focus, QComboBox:focus, "
                       "QListWidget:focus, QAbstractSpinBox:focus { ") +
            ring + QStringLiteral(" padding: 3px; }"),
        QStringLiteral("QCheckBox:focus { color: ") + INFO_PURPLE + QStringLiteral("; }"),
        QStringLiteral("QCheckBox::indicator:focus { ") + thin + QStringLiteral(" }"),
    };
    return rules.join(QLatin1Char('\n'));
}

QString summary_focus_ring_style_rules()
{
    return focus_ring_style_rules() + QStringLiteral("\nQPushButton:focus { padding: 4px 12px; }");
}

} // namespace purlo
