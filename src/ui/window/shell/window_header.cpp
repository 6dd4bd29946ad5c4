// The header row, the theme and the info-button wrapper of form fields.

#include "ui/window/main_window.h"
#include "ui/window/shell/theme.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace purlo {

// The title and the buttons must exist already: this only places them, and the layout makes them
// children of the header.
QWidget *MainWindow::_build_header()
{
    auto *header = new QWidget(this);
    auto *l = new QHBoxLayout(header);
    l->setContentsMargins(8, 6, 8, 6);
    l->setSpacing(8);
    // A null logo is left out, so the row then starts with the title.
    if (QWidget *logo = _make_logo_widget(44))
        l->addWidget(logo);
    l->addWidget(state_.lbl_app_title);
    l->addSpacing(10);
    // Takes the spare width, which keeps the buttons at the right edge.
    l->addStretch(1);
    for (QPushButton *b :
         {ui_.btn_update, ui_.btn_help, ui_.btn_options, ui_.btn_about, ui_.btn_contact})
        l->addWidget(b);
    return header;
}

// Ignores the size and gives no logo; callers must accept null.
QWidget *MainWindow::_make_logo_widget(int)
{
    return nullptr;
}

void MainWindow::apply_theme()
{
    setFont(QFont(QStringLiteral("Trebuchet MS"), 10));
    setStyleSheet(main_window_style_sheet());
}

// `field` moves into the returned container, so hiding the container hides the field and its info
// button together.
QWidget *MainWindow::_field_with_info(QWidget *field, const QString &tooltip)
{
    auto *container = new QWidget(this);
    auto *l = new QHBoxLayout(container);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(field, 1);
    auto *info = new QToolButton(container);
    info->setObjectName(QStringLiteral("infoBtn"));
    info->setText(QStringLiteral("i"));
    info->setToolTip(tooltip);
    info->setAutoRaise(true);
    info->setCursor(Qt::WhatsThisCursor);
    l->addWidget(info, 0);
    return container;
}

} // namespace purlo
