/*
 * Builds, styles, sizes and runs modal message boxes. The show functions create a box, set its
 * text, measure that text to choose a label width, and return the button that ended the run.
 * Fitting to the screen comes later: an event filter waits for the show event, since the box's
 * height is not settled before it, and moves an overlong text into a scroll area. The helpers find
 * the text labels by object name, so text has to be set before a box is measured or aligned.
 */
#include "services/message_boxes.h"

#include "services/focus_rings.h"
#include "services/icons.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizePolicy>

#include <algorithm>

namespace purlo {

namespace {

// The names QMessageBox gives its main and informative text labels. A box may lack the second one,
// so each lookup tests for null.
const char *const kLabelNames[] = {"qt_msgbox_label", "qt_msgbox_informativelabel"};

// Declarations come without their semicolon, which is added here: "QPushButton:hover" with
// "background: #A97C50" becomes a block holding one indented line, "background: #A97C50;".
QString rule(const QString &selector, const QStringList &declarations)
{
    QString text = selector + QStringLiteral(" {\n");
    for (const QString &declaration : declarations)
        text += QStringLiteral("    ") + declaration + QStringLiteral(";\n");
    return text + QStringLiteral("}\n");
}

// Python's re.sub(r"\s+", " ", line).strip() with Unicode white space.
QString collapse_white_space(const QString &line)
{
    QString out;
    // A space is only noted here and written when the next visible character arrives, which drops
    // leading and trailing space: "  a \t b " gives "a b".
    bool in_space = false;
    // Goes by whole code points, so a character outside the basic plane is tested and copied as
    // one, not as two surrogate halves.
    for (const char32_t c : line.toUcs4()) {
        if (py::is_space(c)) {
            in_space = true;
            continue;
        }
        if (in_space && !out.isEmpty())
            out += QLatin1Char(' ');
        in_space = false;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// Room left for the title bar and the frame the window system adds.
constexpr int kWindowFrameAllowance = 48;

// Moves the taller text of a box that does not fit its screen into a
// scrolling area. A copy of the label is scrolled: the box keeps re-sizing
// its own labels, and the original stays hidden in its place.
void fit_box_height(QMessageBox *box)
{
    const QScreen *screen = box->screen();
    QLayout *layout = box->layout();
    auto *grid = qobject_cast<QGridLayout *>(layout);
    // Without a screen or a grid layout there is nothing to measure or to place the scroll area
    // in; the box stays as it is.
    if (!screen || !grid)
        return;
    // With 1040 pixels available the room is 992, so a box 1200 high has an excess of 208.
    const int room = screen->availableGeometry().height() - kWindowFrameAllowance;
    // Applies any pending layout first, so that the heights read below are current.
    layout->activate();
    const int excess = box->height() - room;
    if (excess <= 0)
        return;
    QLabel *tallest = nullptr;
    // A hidden label takes no height and is passed over. On equal heights the main text wins, as
    // it comes first and the comparison is strict.
    for (const char *name : kLabelNames) {
        auto *label = box->findChild<QLabel *>(QString::fromLatin1(name));
        if (label && !label->isHidden() && (!tallest || label->height() > tallest->height()))
            tallest = label;
    }
    const int index = tallest ? grid->indexOf(tallest) : -1;
    if (index < 0)
        return;
    int row = 0, column = 0, rows = 1, columns = 1;
    // The label's cell and span are read so that the scroll area can take exactly its place.
    grid->getItemPosition(index, &row, &column, &rows, &columns);

    auto *copy = new QLabel;
    copy->setObjectName(tallest->objectName());
    // The name moves to the copy, so style rules and later lookups by name reach the visible label
    // and not the hidden original.
    tallest->setObjectName(QString());
    copy->setTextFormat(tallest->textFormat());
    copy->setText(tallest->text());
    // The scroll area never scrolls sideways, so the text has to wrap.
    copy->setWordWrap(true);
    copy->setAlignment(tallest->alignment());
    copy->setTextInteractionFlags(tallest->textInteractionFlags());
    copy->setOpenExternalLinks(tallest->openExternalLinks());
    copy->setContentsMargins(tallest->contentsMargins());

    auto *scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("boxTextScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there takes a known width, which is added to the scroll area and the
    // box below, so the text keeps the width it had.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the copy, and the box owns the scroll area.
    scroll->setWidget(copy);
    const int bar = scroll->verticalScrollBar()->sizeHint().width();
    // Takes the excess off the text but keeps at least six lines of it. A label 900 high with an
    // excess of 208 keeps 692; one 150 high with an excess of 100 and a line spacing of 18 keeps
    // 108, not 50.
    const int kept = std::max(tallest->height() - excess, 6 * copy->fontMetrics().lineSpacing());
    scroll->setFixedSize(tallest->width() + bar, kept);
    // A hidden widget takes no space in the layout, so the original can stay in the same cell as
    // the scroll area.
    tallest->hide();
    grid->addWidget(scroll, row, column, rows, columns);
    // Made while the box is being shown, after its children were: it is not
    // shown with them (so on Windows it stayed hidden and the text was gone).
    scroll->show();
    // The box loses just the height the text lost: 1200 - (900 - 692) = 992, the room computed
    // above. It grows by the bar's width.
    box->setFixedSize(box->width() + bar, box->height() - (tallest->height() - kept));
    layout->activate();
}

// Sizes the box to its screen once it has sized itself for being shown.
class ScreenFit : public QObject
{
public:
    // The box is the parent, so the filter lives exactly as long as the box it watches.
    explicit ScreenFit(QMessageBox *box) : QObject(box) { box->installEventFilter(this); }

    // Handles the show event in place of the normal delivery: the box processes it first, then its
    // final size can be read and corrected.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || watched != parent() || in_show_)
            return false;
        auto *box = static_cast<QMessageBox *>(watched);
        // The box's own show handling sizes it; then it is made to fit,
        // before the window system maps it.
        in_show_ = true;
        // QMessageBox declares event() protected while QObject has it public, hence the cast; the
        // virtual call still runs the box's own handler. A direct call also bypasses event
        // filters.
        static_cast<QObject *>(box)->event(event);
        in_show_ = false;
        // An exception must not leave an event handler, as Qt does not carry it through its event
        // loop. A failed fit leaves the box shown.
        try {
            fit_box_height(box);
        } catch (...) {
        }
        // The box has already had the event; returning false would deliver it a second time.
        return true;
    }

private:
    // True while the box handles its show event, so that another show event arriving in the
    // meantime passes through unfiltered.
    bool in_show_ = false;
};

QMessageBox::StandardButton run_and_release(QPointer<QMessageBox> mb)
{
    // The modal run has its own event loop, in which the box can be destroyed along with its
    // parent. The pointer is then null and the delete does nothing.
    const int result = mb->exec();
    delete mb.data();
    return static_cast<QMessageBox::StandardButton>(result);
}

} // namespace

void _keep_message_box_on_screen(QMessageBox *mb)
{
    // The property marks a box that already has its filter, so a repeated call does not add a
    // second one.
    if (!mb || mb->property("_purlo_screen_fit").toBool())
        return;
    mb->setProperty("_purlo_screen_fit", true);
    new ScreenFit(mb);
}

void _style_info_message_box(QMessageBox *mb)
{
    mb->setWindowIcon(app_icon());
    try {
        const QPixmap pix = _purple_info_icon_pixmap();
        // Throwing sends a null pixmap down the same path as a failure inside the icon code: both
        // end with the standard information icon.
        if (pix.isNull())
            throw std::runtime_error("no pixmap");
        mb->setIconPixmap(pix);
    } catch (...) {
        mb->setIcon(QMessageBox::Information);
    }
}

QString _summary_popup_stylesheet(const QString &root_selector, const QString &title_selector,
                                  const QString &details_selector, const QString &extra_rules)
{
    const QString font = QStringLiteral("font-family: \"") + SUMMARY_FONT_FAMILY + QLatin1Char('"');
    QString sheet = QStringLiteral("\n");
    sheet += rule(root_selector, {QStringLiteral("background: ") + PANEL_COLOR});
    sheet += rule(title_selector,
                  {QStringLiteral("color: ") + ACCENT_DARK, font, QStringLiteral("font-size: 16pt"),
                   QStringLiteral("font-weight: bold"), QStringLiteral("margin: 0px"),
                   QStringLiteral("padding: 0px")});
    sheet += rule(details_selector,
                  {QStringLiteral("color: #4E342E"), QStringLiteral("background: ") + BG_COLOR,
                   QStringLiteral("border: 1px solid ") + ACCENT_LIGHT,
                   QStringLiteral("border-radius: 6px"), font, QStringLiteral("font-size: 10pt"),
                   QStringLiteral("margin: 4px 0px 0px 0px"), QStringLiteral("padding: 8px")});
    sheet += rule(QStringLiteral("QPushButton"),
                  {QStringLiteral("background: ") + ACCENT_COLOR, QStringLiteral("color: #F9F5EB"),
                   QStringLiteral("border: none"), QStringLiteral("border-radius: 8px"), font,
                   QStringLiteral("font-size: 10pt"), QStringLiteral("padding: 6px 14px"),
                   QStringLiteral("min-width: 72px")});
    sheet += rule(QStringLiteral("QPushButton:hover"), {QStringLiteral("background: #A97C50")});
    // Must follow the hover rule: a button pressed with the mouse matches both, and the later rule
    // wins.
    sheet += rule(QStringLiteral("QPushButton:pressed"), {QStringLiteral("background: #6D4C41")});
    // The caller's rules come last, so they override the ones above at equal specificity.
    sheet += extra_rules + QLatin1Char('\n');
    return sheet;
}

void _style_summary_message_box(QMessageBox *mb)
{
    _style_info_message_box(mb);
    mb->setFont(QFont(SUMMARY_FONT_FAMILY, SUMMARY_FONT_POINT_SIZE));
    mb->setTextFormat(Qt::RichText);
    // Changing a window flag hides a widget that is already shown, so this styling belongs before
    // the box is shown.
    mb->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The box's own sheet would hide the window's focus rings: its own come last.
    mb->setStyleSheet(_summary_popup_stylesheet(
                          QStringLiteral("QMessageBox"), QStringLiteral("QLabel#qt_msgbox_label"),
                          QStringLiteral("QLabel#qt_msgbox_informativelabel")) +
                      summary_focus_ring_style_rules());
}

void _left_align_message_box_text(QMessageBox *mb, int min_text_width)
{
    // Each label has its own try block, so trouble with one does not keep the other from being
    // aligned.
    for (const char *name : kLabelNames) {
        try {
            auto *label = mb->findChild<QLabel *>(QString::fromLatin1(name));
            if (!label)
                continue;
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // The minimum width holds the label at the measured width; word wrap then folds
            // whatever is longer.
            label->setMinimumWidth(min_text_width);
            label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            label->setWordWrap(true);
        } catch (...) {
        }
    }
}

int _message_box_text_width_for_content(QMessageBox *mb, const QStringList &texts,
                                        int min_text_width, int max_text_width)
{
    try {
        static const QRegularExpression markup(QStringLiteral("<[^>]+>"));
        // The box's current font is used, so a font has to be set before measuring.
        const QFontMetrics metrics = mb->fontMetrics();
        int longest = 0;
        for (const QString &text : texts) {
            QString plain = text;
            // A tag becomes a space so that the words around it stay apart: "one<br>two" is
            // measured as the single line "one two". This runs before the split because a tag may
            // span lines.
            plain.replace(markup, QStringLiteral(" "));
            // A CR LF pair turns into two line ends; the empty line between them is skipped below.
            plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            for (const QString &raw_line : plain.split(QLatin1Char('\n'))) {
                const QString line = collapse_white_space(raw_line);
                if (!line.isEmpty())
                    longest = std::max(longest, metrics.horizontalAdvance(line));
            }
        }
        if (longest <= 0)
            return min_text_width;
        // With limits 340 and 760, a widest line of 400 gives 428 and one of 900 gives 760.
        return std::max(std::min(longest + 28, max_text_width), min_text_width);
    } catch (...) {
        return min_text_width;
    }
}

QString _with_line_break_chances(const QString &plain_text, int run)
{
    constexpr QChar kBreak(0x200B);
    QString out;
    out.reserve(plain_text.size() + plain_text.size() / 8);
    // Counts UTF-16 units since the last space or break. With a run of 4, "abcdef" gets its break
    // before the "e", when the count has reached 4. A space needs no break before it, as the text
    // can wrap there anyway.
    int since_break = 0;
    for (qsizetype i = 0; i < plain_text.size(); ++i) {
        const QChar c = plain_text.at(i);
        // Never between the halves of a surrogate pair.
        if (since_break >= run && !c.isLowSurrogate() && !c.isSpace()) {
            out += kBreak;
            since_break = 0;
        }
        out += c;
        if (c.isSpace()) {
            since_break = 0;
        } else if (c == u'/' || c == u'\\') {
            out += kBreak;
            since_break = 0;
        } else {
            ++since_break;
        }
    }
    return out;
}

void _fit_message_box_to_content(QMessageBox *mb, const QStringList &texts, int min_text_width,
                                 int max_text_width)
{
    const int text_width =
        _message_box_text_width_for_content(mb, texts, min_text_width, max_text_width);
    _left_align_message_box_text(mb, text_width);
    try {
        // The 440 counts for text widths below 280; a text width of 340 gives 500.
        mb->setMinimumWidth(std::max(440, text_width + 160));
    } catch (...) {
    }
}

QMessageBox::StandardButton show_info_dialog(QWidget *parent, const QString &title,
                                             const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button,
                                             Qt::TextFormat text_format)
{
    // On the heap: a parent closed during the modal run takes the box with it.
    QPointer<QMessageBox> mb = new QMessageBox(parent);
    _style_info_message_box(mb);
    mb->setTextFormat(text_format);
    mb->setWindowTitle(title);
    mb->setText(text);
    mb->setStandardButtons(buttons);
    // With NoButton the choice of default button is left to Qt.
    if (default_button != QMessageBox::NoButton)
        mb->setDefaultButton(default_button);
    // Comes after the text is set, since it works on the label as it stands.
    _fit_message_box_to_content(mb, {text}, 340, 760);
    _keep_message_box_on_screen(mb);
    return run_and_release(mb);
}

QMessageBox::StandardButton show_warning_dialog(QWidget *parent, const QString &title,
                                                const QString &text, int min_text_width,
                                                int max_text_width, Qt::TextFormat text_format)
{
    QPointer<QMessageBox> mb = new QMessageBox(parent);
    mb->setWindowIcon(app_icon());
    mb->setIcon(QMessageBox::Warning);
    mb->setTextFormat(text_format);
    mb->setWindowTitle(title);
    mb->setText(text);
    mb->setStandardButtons(QMessageBox::Ok);
    _fit_message_box_to_content(mb, {text}, min_text_width, max_text_width);
    _keep_message_box_on_screen(mb);
    // Lets the user select and copy the message. It has to happen before the box is shown, because
    // a scrolling copy takes over the label's interaction flags at that moment.
    for (const char *name : kLabelNames) {
        try {
            if (auto *label = mb->findChild<QLabel *>(QString::fromLatin1(name)))
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        } catch (...) {
        }
    }
    return run_and_release(mb);
}

} // namespace purlo
