#pragma once

// Purlo's information, warning and summary message boxes: the application's
// look, and a width fitted to the text.

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace purlo {

inline const QString SUMMARY_FONT_FAMILY = QStringLiteral("Trebuchet MS");
inline constexpr int SUMMARY_FONT_POINT_SIZE = 10;

// Application icon in the title bar, the purple "i" beside the text.
void _style_info_message_box(QMessageBox *mb);

// The summary look for any dialog, given its root, title and details
// selectors; `extra_rules` follows unchanged.
QString _summary_popup_stylesheet(const QString &root_selector, const QString &title_selector,
                                  const QString &details_selector, const QString &extra_rules = {});

// Bold brown title over a framed details panel. Shows rich text on purpose:
// callers escape outside text.
void _style_summary_message_box(QMessageBox *mb);

void _left_align_message_box_text(QMessageBox *mb, int min_text_width = 300);

// Plain text with a break chance (a zero-width space) after every path separator and inside
// any run of `run` characters without a space, so a long path wraps inside a box instead of
// running off its edge. Not for rich text: it would split tags.
QString _with_line_break_chances(const QString &plain_text, int run = 32);

// Width of the widest text line in the box's own font, plus 28, clamped to
// [min, max] with the minimum winning. Markup is blanked, not interpreted.
int _message_box_text_width_for_content(QMessageBox *mb, const QStringList &texts,
                                        int min_text_width = 300, int max_text_width = 540);

void _fit_message_box_to_content(QMessageBox *mb, const QStringList &texts,
                                 int min_text_width = 300, int max_text_width = 540);

// Keeps the box within its screen's available height: a text that would make
// it taller is shown in a scrolling area, its buttons below it. Takes effect
// as the box is shown, once it has sized itself.
void _keep_message_box_on_screen(QMessageBox *mb);

// The text keeps Qt's default format unless told otherwise: callers escape
// outside text, or pass Qt::PlainText.
QMessageBox::StandardButton
show_info_dialog(QWidget *parent, const QString &title, const QString &text,
                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                 QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                 Qt::TextFormat text_format = Qt::AutoText);

// A warning with one OK button and selectable text.
QMessageBox::StandardButton show_warning_dialog(QWidget *parent, const QString &title,
                                                const QString &text, int min_text_width = 560,
                                                int max_text_width = 760,
                                                Qt::TextFormat text_format = Qt::AutoText);

} // namespace purlo
