/*
 * Builds the Options dialog from the saved settings, previews mask choices live and writes the
 * result back. The widgets are filled from the config map, then _collect_options_state() takes a
 * normalised snapshot of them; the dirty check and the save both work from that snapshot. Apart
 * from Start with Windows, a save applies nothing to the window until the config file is written.
 * OK and Cancel have their own slots, while Escape and the title-bar close reach only
 * _on_rejected, which saves changes without error boxes. The window state and the install feature
 * hold references into the dialog until the clean-up function removes them.
 */
#include "ui/window/options/options_dialog.h"

#include "ui/widgets/current_selection_combo_box.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/options/options_values.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/tab_order.h"
#include "ui/window/updates/install_feature.h"
#include "ui/window/words/word_actions.h"

#include "detect/nudity_settings.h"
#include "model/app_constants.h"
#include "model/loose_number.h"
#include "model/mask_effect_params.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "model/smart_cut_notice.h"
#include "model/time_text.h"
#include "services/focus_rings.h"
#include "services/icons.h"
#include "services/settings.h"
#include "subtitles/asr_languages.h"
#include "subtitles/language_codes.h"
#include "subtitles/words_file_location.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

// The same values are the item data of the mask strength combo in build(). A strength found only
// here would make the lookup after nearest_strength fail and select the first item.
const int kStrengths[] = {4, 8, 12, 16};

// The offered strength nearest a stored one; ties go to the smaller.
int nearest_strength(int value)
{
    int best = kStrengths[0];
    // The strict comparison keeps the earlier entry on a tie, so the ascending order of the table
    // matters: 10 is two away from both 8 and 12 and gives 8, while 11 gives 12.
    for (int s : kStrengths)
        if (std::abs(s - value) < std::abs(best - value))
            best = s;
    return best;
}

// The parent may be null when the row does not exist yet; adding the button to a row's layout
// gives it one later. The object name is what ties the button to the infoBtn rule in
// style_sheet().
QToolButton *info_button(QWidget *parent, const QString &tooltip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("infoBtn"));
    b->setText(QStringLiteral("i"));
    b->setAutoRaise(true);
    b->setCursor(Qt::WhatsThisCursor);
    b->setToolTip(tooltip);
    return b;
}

// A plain widget with a margin-free horizontal layout.
QWidget *row_widget(QWidget *parent, int spacing, QHBoxLayout **layout_out)
{
    // The layout is installed on the row and owned by it, so the pointer handed back through
    // layout_out is good only while the row lives.
    auto *row = new QWidget(parent);
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    *layout_out = l;
    return row;
}

// Hands its layout back in the same way as row_widget, with the group as owner, so callers add
// rows through the pointer and place only the returned box.
QGroupBox *group_box(const QString &title, QWidget *parent, QVBoxLayout **layout_out)
{
    auto *g = new QGroupBox(title, parent);
    auto *l = new QVBoxLayout(g);
    l->setContentsMargins(12, 10, 12, 10);
    l->setSpacing(8);
    *layout_out = l;
    return g;
}

// Invalid, null and empty item data all give empty_as. That includes a box with no current item,
// whose currentData() is an invalid QVariant.
QString data_text(const QComboBox *box, const QString &empty_as)
{
    const QVariant d = box->currentData();
    const QString text = d.isValid() && !d.isNull() ? d.toString() : QString();
    return text.isEmpty() ? empty_as : text;
}

// The colours are filled in before the focus ring rules are appended, so a percent sign in those
// rules cannot be taken for a placeholder. A placeholder such as %3 may stand in several rules;
// arg() replaces every occurrence.
QString style_sheet()
{
    return QStringLiteral(
               "QDialog { background: %1; }"
               "QLabel#optionsTitle { font-size: 12pt; font-weight: 700; color: %2; }"
               "QLabel#optionsSubTitle { color: #5D4037; }"
               "QGroupBox { border: 1px solid %3; border-radius: 8px; margin-top: 10px;"
               " padding-top: 10px; font-weight: 600; color: %2; }"
               "QGroupBox:disabled { color: #9C8B7A; border: 1px solid #D8CCC0; }"
               "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 6px; }"
               "QLineEdit, QComboBox, QDoubleSpinBox { background: %4; border: 1px solid %3;"
               " border-radius: 6px; color: #3E2723; padding: 4px; }"
               "QComboBox:disabled, QDoubleSpinBox:disabled, QLineEdit:disabled {"
               " background: #E8DED1; border: 1px solid #C8B8A8; color: #8A7A6A; }"
               "QLabel:disabled { color: #9C8B7A; }"
               "QScrollArea#optionsScrollArea { background: transparent; border: none; }"
               "QScrollArea#optionsScrollArea > QWidget > QWidget { background: transparent; }"
               "QToolButton#infoBtn:disabled { color: #F4ECF8; background: #C9B7D6;"
               " border: 1px solid #C9B7D6; }")
               .arg(PANEL_COLOR, ACCENT_DARK, ACCENT_LIGHT, BG_COLOR) +
           QLatin1Char('\n') + focus_ring_style_rules();
}

} // namespace

// Takes the window's height, then caps it by the screen and by the content, while each cap is held
// at or above the minimum height. With a minimum of 760 by 460, a natural size of 800 by 900, a
// window height of 1000 and 1040 available, the height goes 1000, 960, 900 and the width is 800.
QSize _options_dialog_size(const QSize &minimum, const QSize &natural, int window_height,
                           std::optional<int> available_height)
{
    const int width = std::max(minimum.width(), natural.width());
    int target = std::max(minimum.height(), window_height);
    // Leaves 80 pixels of the available height free, but does not go below the minimum on a small
    // screen: 500 available would give 420, so 460 is used instead.
    if (available_height)
        target = std::min(target, std::max(minimum.height(), *available_height - 80));
    // Never taller than what it holds: no empty band above OK and Cancel.
    target = std::min(target, std::max(minimum.height(), natural.height()));
    return {width, target};
}

// Adds 32 pixels to the text and keeps the result between 150 and 200: a text of 100 gives 150,
// one of 143.6 gives 175 after the fraction is dropped, and one of 300 gives 200.
int _options_input_width(double widest_text_px)
{
    // Converting NaN or an infinity to int is undefined behaviour, so such a width counts as 0 and
    // ends as 150.
    if (!std::isfinite(widest_text_px))
        widest_text_px = 0.0;
    return std::min(200, std::max(150, int(widest_text_px + 32)));
}

// The dialog is handed to the options feature only after build() has returned, so whatever the
// feature does with it finds the widgets made and filled.
OptionsDialog::OptionsDialog(MainWindow &w) : QDialog(&w), w_(w)
{
    setObjectName(QStringLiteral("optionsDialog"));
    build(_load_config());
    w_.options()._track_dialog(this);
}

OptionsDialog::~OptionsDialog()
{
    // Destruction is the dialog's end: its ties to the window go with it.
    _cleanup_options_feature_refs();
}

// Widgets are given their stored values before their change signals are connected, so loading
// triggers none of the handlers; the refresh functions are then called by hand. The clean snapshot
// has to come after the last control is filled. A new setting needs a place here, in
// _collect_options_state() and in _save_options().
void OptionsDialog::build(const QVariantMap &cfg)
{
    WindowControls &c = w_.ui();

    // 1. Window and headings.
    setFont(QFont(QStringLiteral("Trebuchet MS"), 10));
    setWindowIcon(app_icon());
    setWindowTitle(QStringLiteral("Options"));
    setModal(true);
    setMinimumSize(760, 460);
    lbl_title = new QLabel(QStringLiteral("Application Options"), this);
    lbl_title->setObjectName(QStringLiteral("optionsTitle"));
    lbl_subtitle =
        new QLabel(QStringLiteral("Set general and censor defaults used by Purlo."), this);
    lbl_subtitle->setObjectName(QStringLiteral("optionsSubTitle"));
    lbl_subtitle->setWordWrap(true);

    // Has no parent at first; the scroll area takes ownership of it, and of every group built on
    // it, when it is set as the scroll widget near the end.
    auto *body = new QWidget;
    auto *body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->setSpacing(8);

    // 2. General.
    group_general = new QGroupBox(QStringLiteral("General"), body);
    auto *general = new QFormLayout(group_general);
    chk_launch_on_startup = new QCheckBox(QStringLiteral("Start with Windows"), group_general);
    chk_launch_on_startup->setToolTip(
        QStringLiteral("Start Purlo automatically when you sign in to Windows."));
    // The default passed for a missing key is true here, while the recycle and wipe boxes pass
    // false.
    chk_launch_on_startup->setChecked(
        _truth_value(cfg.value(QStringLiteral("launch_on_startup"), true)));
    chk_recycle_originals =
        new QCheckBox(QStringLiteral("Recycle originals after success"), group_general);
    chk_recycle_originals->setToolTip(
        QStringLiteral("Reset All, then move source media and subtitle files to the Recycle Bin "
                       "after a successful export."));
    chk_recycle_originals->setChecked(
        _cfg_bool(cfg.value(QStringLiteral("recycle_originals_after_success")), false));
    QHBoxLayout *wipe_layout = nullptr;
    QWidget *wipe_row = row_widget(group_general, 6, &wipe_layout);
    // Replaces the zero margins from row_widget with a left indent, so the box reads as a
    // sub-option of the recycle box above it.
    wipe_layout->setContentsMargins(28, 0, 0, 0);
    chk_secure_wipe_originals = new QCheckBox(QStringLiteral("Securely wipe originals"), wipe_row);
    chk_secure_wipe_originals->setChecked(
        _cfg_bool(cfg.value(QStringLiteral("secure_wipe_originals_after_success")), false));
    btn_secure_wipe_info = info_button(
        wipe_row, QStringLiteral("After a successful export, overwrite originals once with random "
                                 "data, then delete them."));
    wipe_layout->addWidget(chk_secure_wipe_originals);
    wipe_layout->addWidget(btn_secure_wipe_info);
    wipe_layout->addStretch(1);
    general->addRow(chk_launch_on_startup);
    general->addRow(chk_recycle_originals);
    general->addRow(wipe_row);
    connect(chk_recycle_originals, &QCheckBox::toggled, this,
            [this](bool) { _refresh_secure_wipe_option(); });
    // The signal was connected after the recycle box got its value, so the rule is applied once by
    // hand. A wipe flag stored without the recycle flag is unticked here.
    _refresh_secure_wipe_option();

    // 3. Smart Cut.
    group_smart_cut = new QGroupBox(QStringLiteral("Smart Cut"), body);
    auto *smart = new QFormLayout(group_smart_cut);
    QHBoxLayout *threshold_layout = nullptr;
    QWidget *threshold_row = row_widget(group_smart_cut, 6, &threshold_layout);
    in_smart_cut_threshold = new QDoubleSpinBox(threshold_row);
    // Decimals and range go in before the value, because setValue() rounds and clamps to the
    // limits in force at that moment.
    in_smart_cut_threshold->setDecimals(2);
    in_smart_cut_threshold->setRange(SMART_CUT_THRESHOLD_MIN_S, SMART_CUT_THRESHOLD_MAX_S);
    in_smart_cut_threshold->setSingleStep(0.05);
    in_smart_cut_threshold->setButtonSymbols(QAbstractSpinBox::NoButtons);
    in_smart_cut_threshold->setFixedWidth(188);
    in_smart_cut_threshold->setValue(parse_smart_cut_threshold(
        cfg.value(QStringLiteral("smart_cut_threshold_s"), SMART_CUT_MISSING_KEEP_MAX_S)));
    btn_smart_cut_threshold_info = info_button(
        threshold_row,
        QStringLiteral("If the seconds lost when a cut is made are within this threshold, Smart "
                       "Cut is used; otherwise, Purlo switches to Precise mode."));
    threshold_layout->addWidget(in_smart_cut_threshold);
    threshold_layout->addWidget(btn_smart_cut_threshold_info);
    threshold_layout->addStretch(1);
    smart->addRow(QStringLiteral("Smart Cut threshold (s):"), threshold_row);

    // 4. Languages of the engine chosen in the window; a code is listed once.
    in_opt_language = new CurrentSelectionComboBox;
    // Has to stay the first item: index 0 is the fallback when the stored language is not in the
    // list.
    in_opt_language->addItem(QStringLiteral("Mixed (All Languages)"), QStringLiteral("mixed"));
    // Starts with mixed already listed, so an engine choice that normalises to the same code does
    // not add a second entry.
    QSet<QString> listed{QStringLiteral("mixed")};
    std::vector<LanguageChoice> choices =
        _word_level_asr_language_choices(w_.options()._effective_word_timing_mode());
    // Names are compared casefolded, so capital letters do not split the list into two runs. The
    // code decides only between choices whose names are equal in that form.
    std::stable_sort(choices.begin(), choices.end(),
                     [](const LanguageChoice &a, const LanguageChoice &b) {
                         const QString an = py::casefold(a.second), bn = py::casefold(b.second);
                         if (an != bn)
                             return an < bn;
                         return py::casefold(a.first) < py::casefold(b.first);
                     });
    for (const LanguageChoice &choice : choices) {
        // Duplicates are judged on the normalised code, so two spellings of one language count as
        // the same. As the choices are already sorted, the name that sorts first is the one shown.
        const QString code = _normalize_language_code(choice.first);
        if (listed.contains(code))
            continue;
        listed.insert(code);
        in_opt_language->addItem(choice.second, code);
    }
    {
        // Only the mode text "specific" brings the stored code into play; other values select
        // mixed. A code that the current engine does not offer makes findData() return -1, which
        // falls back to index 0 and so to mixed as well.
        QString mode = _stored_text(cfg.value(QStringLiteral("word_language_mode")));
        mode = py::lower(py::strip(mode.isEmpty() ? QStringLiteral("mixed") : mode));
        QString code = _stored_text(cfg.value(QStringLiteral("word_language_code")));
        code = _normalize_language_code(code.isEmpty() ? QStringLiteral("en") : code);
        const QString target = mode == QLatin1String("specific") ? code : QStringLiteral("mixed");
        const int idx = in_opt_language->findData(target);
        in_opt_language->setCurrentIndex(idx >= 0 ? idx : 0);
    }
    btn_opt_lang_info = info_button(
        nullptr, QStringLiteral("Purlo uses this setting to match custom words against audio and "
                                "subtitle language context.\nMatched words are muted or beeped "
                                "according to your Word-Level mode."));
    lbl_opt_mixed_note =
        new QLabel(QStringLiteral("Mixed Mode lets Purlo auto-detect language and censor word by "
                                  "word. Results can be inconsistent."));
    lbl_opt_mixed_note->setWordWrap(true);
    lbl_opt_mixed_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbl_opt_mixed_note->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    // 5. Word-level controls, then the mask combos, then the Adaptive boxes.
    in_opt_mode = new QComboBox;
    in_opt_mode->addItem(QStringLiteral("Mute"), QStringLiteral("mute"));
    in_opt_mode->addItem(QStringLiteral("Beep"), QStringLiteral("beep"));
    {
        QVariant stored = cfg.value(QStringLiteral("word_level_mode"));
        // Only an absent key looks at the window's own combo. A stored value that turns out blank
        // goes straight to mute, and any text other than beep selects Mute too.
        if (!stored.isValid()) {
            const QString window_mode =
                c.in_word_level_mode ? data_text(c.in_word_level_mode, QString()) : QString();
            stored = window_mode.isEmpty() ? QStringLiteral("mute") : window_mode;
        }
        QString mode = _stored_text(stored);
        mode = py::lower(py::strip(mode.isEmpty() ? QStringLiteral("mute") : mode));
        in_opt_mode->setCurrentIndex(mode == QLatin1String("beep") ? 1 : 0);
    }
    // Tests whether the key is present, not whether it holds text, so the fallback is used only
    // for a config that lacks the key.
    const auto stored_or = [&cfg](const char *key, const QString &fallback) {
        const QVariant v = cfg.value(QString::fromLatin1(key));
        return v.isValid() ? _stored_text(v) : fallback;
    };
    // Covers both a window field that does not exist and one that is blank. For frequency and
    // volume the order is therefore the stored value, the window's text, then the literal; margin
    // and span go from the stored value straight to the literal.
    const auto window_text = [](QLineEdit *edit, const QString &fallback) {
        const QString text = edit ? edit->text() : QString();
        return text.isEmpty() ? fallback : text;
    };
    in_opt_freq = new QLineEdit;
    in_opt_freq->setText(
        stored_or("word_level_freq", window_text(c.in_word_level_freq, QStringLiteral("1000"))));
    in_opt_vol = new QLineEdit;
    in_opt_vol->setText(
        stored_or("word_level_volume", window_text(c.in_word_level_volume, QStringLiteral("0.1"))));
    in_opt_margin = new QLineEdit;
    in_opt_margin->setText(stored_or("word_level_timing_margin_s", QStringLiteral("0.35")));
    in_opt_min_span = new QLineEdit;
    in_opt_min_span->setText(stored_or("word_level_timing_min_span_s", QStringLiteral("0.35")));
    in_opt_confidence_mode = new QComboBox;
    in_opt_confidence_mode->addItem(QStringLiteral("Auto"), QStringLiteral("auto"));
    in_opt_confidence_mode->addItem(QStringLiteral("Custom"), QStringLiteral("custom"));
    {
        QString mode = _stored_text(cfg.value(QStringLiteral("word_level_confidence_cutoff_mode")));
        mode = py::lower(py::strip(mode.isEmpty() ? QStringLiteral("auto") : mode));
        in_opt_confidence_mode->setCurrentIndex(mode == QLatin1String("custom") ? 1 : 0);
    }
    in_opt_confidence_percent = new QDoubleSpinBox;
    in_opt_confidence_percent->setDecimals(0);
    in_opt_confidence_percent->setRange(0.0, 100.0);
    in_opt_confidence_percent->setSingleStep(5.0);
    in_opt_confidence_percent->setSuffix(QStringLiteral("%"));
    in_opt_confidence_percent->setButtonSymbols(QAbstractSpinBox::NoButtons);
    {
        std::optional<double> percent = variant_number_or_text_to_double(
            cfg.value(QStringLiteral("word_level_confidence_cutoff_percent"), 20.0));
        // Missing, unreadable and non-finite percentages are replaced before the clamp, since NaN
        // does not compare with its limits in a useful way. A stored 250 is shown as 100 and a
        // stored -5 as 0.
        if (!percent || !std::isfinite(*percent))
            percent = 20.0;
        in_opt_confidence_percent->setValue(py::clamp(*percent, 0.0, 100.0));
    }

    in_opt_blur_strength = new QComboBox;
    in_opt_blur_strength->addItem(QStringLiteral("Low (25%)"), 4);
    in_opt_blur_strength->addItem(QStringLiteral("Medium (50%)"), 8);
    in_opt_blur_strength->addItem(QStringLiteral("High (75%)"), 12);
    in_opt_blur_strength->addItem(QStringLiteral("Maximum (100%)"), 16);
    in_opt_blur_strength->setToolTip(
        QStringLiteral("Mask strength for Standalone Mask ROI.\nControls blur strength, "
                       "pixelation intensity, and black mask opacity in preview and export."));
    {
        const int strength = parse_standalone_blur_strength(
            cfg.value(QStringLiteral("standalone_blur_strength"), STANDALONE_BLUR_STRENGTH_DEFAULT),
            STANDALONE_BLUR_STRENGTH_DEFAULT);
        int idx = in_opt_blur_strength->findData(strength);
        // A strength that is not one of the offered items is moved to the nearest one, so the
        // combo does not open without a selection. If the parser returns 10, the lookup fails and
        // 8, Medium, is chosen.
        if (idx < 0)
            idx = in_opt_blur_strength->findData(nearest_strength(strength));
        in_opt_blur_strength->setCurrentIndex(idx >= 0 ? idx : 0);
    }
    in_opt_blur_effect = new QComboBox;
    in_opt_blur_effect->addItem(QStringLiteral("Blur"), QStringLiteral("blur"));
    in_opt_blur_effect->addItem(QStringLiteral("Black"), QStringLiteral("black"));
    in_opt_blur_effect->addItem(QStringLiteral("Pixelate"), QStringLiteral("pixelate"));
    in_opt_blur_effect->setToolTip(
        QStringLiteral("Mask effect used inside Standalone Mask ROI masks."));
    {
        const int idx = in_opt_blur_effect->findData(parse_standalone_mask_effect(
            cfg.value(QStringLiteral("standalone_mask_effect"), STANDALONE_MASK_EFFECT_DEFAULT),
            STANDALONE_MASK_EFFECT_DEFAULT));
        in_opt_blur_effect->setCurrentIndex(idx >= 0 ? idx : 0);
    }
    in_opt_auto_nudity = new QComboBox;
    in_opt_auto_nudity->addItem(QStringLiteral("Off"), QStringLiteral("off"));
    in_opt_auto_nudity->addItem(QStringLiteral("Normal"), QStringLiteral("normal"));
    in_opt_auto_nudity->addItem(QStringLiteral("Cut"), QStringLiteral("cut"));
    in_opt_auto_nudity->setToolTip(
        QStringLiteral("Automatically scans the export for explicit nudity.\nOff disables "
                       "detection. Normal censors detected windows in place.\nCut removes "
                       "detected windows with safety padding before and after each range."));
    {
        const int idx = in_opt_auto_nudity->findData(parse_auto_nudity_mode(
            cfg.value(QStringLiteral("auto_nudity_mode"), AUTO_NUDITY_MODE_DEFAULT),
            AUTO_NUDITY_MODE_DEFAULT));
        in_opt_auto_nudity->setCurrentIndex(idx >= 0 ? idx : 0);
    }
    chk_opt_margin_adaptive = new QCheckBox(QStringLiteral("Adaptive"));
    chk_opt_margin_adaptive->setToolTip(QStringLiteral(
        "Scale Word margin per detected word length. Fixed Word margin value is ignored."));
    chk_opt_margin_adaptive->setChecked(
        _cfg_bool(cfg.value(QStringLiteral("word_level_timing_margin_adaptive")), false));
    chk_opt_min_span_adaptive = new QCheckBox(QStringLiteral("Adaptive"));
    chk_opt_min_span_adaptive->setToolTip(
        QStringLiteral("Scale Min mute/beep span per detected word length. Fixed Min span value "
                       "is ignored."));
    chk_opt_min_span_adaptive->setChecked(
        _cfg_bool(cfg.value(QStringLiteral("word_level_timing_min_span_adaptive")), false));

    // 6. One width for the inputs, from the widest language name.
    {
        double widest = 0.0;
        const QFontMetrics fm = in_opt_language->fontMetrics();
        for (int i = 0; i < in_opt_language->count(); ++i)
            widest = std::max(widest, double(fm.horizontalAdvance(in_opt_language->itemText(i))));
        // The lower and upper bounds in _options_input_width mean that one very long language name
        // does not stretch the whole column. The measuring has to follow the loop that fills the
        // language combo.
        const int width = _options_input_width(widest);
        // The element type is spelled out because a braced list of pointers to different widget
        // classes has no single type to deduce.
        for (QWidget *input : std::initializer_list<QWidget *>{
                 in_opt_language, in_opt_mode, in_opt_freq, in_opt_vol, in_opt_margin,
                 in_opt_min_span, in_opt_confidence_mode, in_opt_confidence_percent,
                 in_opt_blur_strength, in_opt_blur_effect, in_opt_auto_nudity})
            input->setFixedWidth(width);
    }

    // 7. Detection Language rows.
    QVBoxLayout *lang_layout = nullptr;
    group_language = group_box(QStringLiteral("Detection Language"), body, &lang_layout);
    {
        QHBoxLayout *l = nullptr;
        QWidget *row = row_widget(group_language, 6, &l);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *label = new QLabel(QStringLiteral("Audio / Subtitles Detection Language:"), row);
        // Keeps the label no wider than its text, so spare width in the row goes to the wrapped
        // note and the stretch.
        label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        in_opt_language->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        l->addWidget(label);
        // The combo, the info button and the note were created without a parent; adding them to
        // the layout makes them children of the row, which then deletes them.
        l->addWidget(in_opt_language);
        l->addWidget(btn_opt_lang_info);
        l->addWidget(lbl_opt_mixed_note);
        l->addStretch(1);
        lang_layout->addWidget(row);
    }
    {
        QHBoxLayout *l = nullptr;
        QWidget *row = row_widget(group_language, 6, &l);
        chk_create_subtitles_when_missing =
            new QCheckBox(QStringLiteral("Show Create Subtitles when media has no subtitles"), row);
        chk_create_subtitles_when_missing->setChecked(_cfg_bool(
            cfg.value(QStringLiteral("show_create_subtitles_when_missing_subtitle")), false));
        btn_create_subtitles_info = info_button(
            row, QStringLiteral(
                     "Shows a Create Subtitles button when Purlo cannot find subtitles for a "
                     "media file.\nSubtitle generation can take a long time for very long files, "
                     "so use it mainly for short media.\nAI-generated subtitles may not be "
                     "perfect, and accuracy is not guaranteed."));
        l->addWidget(chk_create_subtitles_when_missing);
        l->addWidget(btn_create_subtitles_info);
        l->addStretch(1);
        lang_layout->addWidget(row);
    }

    // Word-Level Censor Defaults rows.
    QVBoxLayout *wl_layout = nullptr;
    group_word_level = group_box(QStringLiteral("Word-Level Censor Defaults"), body, &wl_layout);
    // Remembers each label in word_level_labels, because the common label width can be worked out
    // only when all the rows exist. Widgets passed in without a parent become children of the new
    // row.
    const auto wl_row = [&](const QString &label_text, std::initializer_list<QWidget *> widgets) {
        QHBoxLayout *l = nullptr;
        QWidget *row = row_widget(group_word_level, 8, &l);
        auto *label = new QLabel(label_text, row);
        word_level_labels.append(label);
        l->addWidget(label);
        for (QWidget *widget : widgets)
            l->addWidget(widget);
        l->addStretch(1);
        wl_layout->addWidget(row);
    };
    btn_wl_mode_info = info_button(
        nullptr, QStringLiteral("In Beep mode, Purlo beeps only when it detects exact profanity "
                                "words or phrases.\nIf exact timing isn't found and full subtitle "
                                "timing is used, that part is muted (not beeped)."));
    btn_wl_margin_info = info_button(
        nullptr, QStringLiteral("Adds time before and after each detected word.\nIncrease: safer "
                                "censoring but more nearby audio muted.\nDecrease: tighter "
                                "censoring but may clip word edges."));
    btn_wl_min_span_info = info_button(
        nullptr, QStringLiteral("Minimum total length for each mute/beep interval.\nIncrease: "
                                "longer, clearer censoring.\nDecrease: shorter censoring; can "
                                "become too brief."));
    btn_wl_confidence_info = info_button(
        nullptr,
        QStringLiteral("Auto keeps Purlo's current dynamic behavior.\nCustom uses your fixed "
                       "percentage to decide whether exact word timing is trusted.\nHigher "
                       "values are safer and use full subtitle timing more often. 0% trusts all "
                       "detected word timings."));
    wl_row(QStringLiteral("Mode:"), {in_opt_mode, btn_wl_mode_info});
    wl_row(QStringLiteral("Beep Hz:"), {in_opt_freq});
    wl_row(QStringLiteral("Beep Vol:"), {in_opt_vol});
    wl_row(QStringLiteral("Word margin (s):"),
           {in_opt_margin, chk_opt_margin_adaptive, btn_wl_margin_info});
    wl_row(QStringLiteral("Min mute/beep span (s):"),
           {in_opt_min_span, chk_opt_min_span_adaptive, btn_wl_min_span_info});
    wl_row(QStringLiteral("Confidence cutoff:"),
           {in_opt_confidence_mode, in_opt_confidence_percent, btn_wl_confidence_info});
    {
        // Gives every label the width of the widest, so the inputs line up in a column. It has to
        // follow the last wl_row call; a row added further down would keep its own label width.
        int width = 0;
        for (QLabel *label : word_level_labels)
            width = std::max(width, label->sizeHint().width());
        for (QLabel *label : word_level_labels)
            label->setFixedWidth(width);
    }

    // Additional Features row.
    QHBoxLayout *features_layout = nullptr;
    QWidget *features_row = row_widget(body, 8, &features_layout);
    lbl_additional_features = new QLabel(QStringLiteral("Additional Features"), features_row);
    btn_additional_features_install = new QPushButton(QStringLiteral("Install"), features_row);
    btn_additional_features_install->setObjectName(QStringLiteral("purpleAccentBtn"));
    btn_additional_features_install->setToolTip(
        QStringLiteral("Download Additional Features for Masking."));
    features_layout->addWidget(lbl_additional_features);
    features_layout->addWidget(btn_additional_features_install);
    features_layout->addStretch(1);
    lbl_additional_features_refused = new QLabel(body);
    lbl_additional_features_refused->setObjectName(QStringLiteral("additionalFeaturesRefused"));
    lbl_additional_features_refused->setWordWrap(true);
    lbl_additional_features_refused->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden explicitly, as a child widget otherwise appears together with its parent.
    // _refresh_feature_pack_controls() shows it once there is a refusal note to display.
    lbl_additional_features_refused->setVisible(false);
    // The context object is the install feature, while the lambda uses the dialog. The button is a
    // descendant of the dialog, so destroying the dialog ends this connection along with its
    // sender.
    connect(btn_additional_features_install, &QPushButton::clicked, &w_.installs(),
            [this](bool) { w_.installs()._on_additional_features_install_link(); });

    // Masking rows.
    QVBoxLayout *mask_layout = nullptr;
    group_masking = group_box(QStringLiteral("Masking"), body, &mask_layout);
    {
        QHBoxLayout *l = nullptr;
        row_blur_effect = row_widget(group_masking, 8, &l);
        lbl_blur_effect = new QLabel(QStringLiteral("Mask effect:"), row_blur_effect);
        btn_blur_effect_info = info_button(
            row_blur_effect,
            QStringLiteral("Chooses how the selected mask area is censored.\nBlur softens details, "
                           "Black covers the area, and Pixelate creates mosaic blocks."));
        l->addWidget(lbl_blur_effect);
        l->addWidget(in_opt_blur_effect);
        l->addWidget(btn_blur_effect_info);
        l->addStretch(1);
        mask_layout->addWidget(row_blur_effect);
    }
    {
        QHBoxLayout *l = nullptr;
        row_blur_strength = row_widget(group_masking, 8, &l);
        lbl_blur_strength = new QLabel(QStringLiteral("Mask strength:"), row_blur_strength);
        btn_blur_strength_info = info_button(
            row_blur_strength,
            QStringLiteral("Controls how strong the selected mask effect appears in preview and "
                           "export.\nHigher values increase blur, pixelation size, or black "
                           "overlay opacity."));
        l->addWidget(lbl_blur_strength);
        l->addWidget(in_opt_blur_strength);
        l->addWidget(btn_blur_strength_info);
        l->addStretch(1);
        mask_layout->addWidget(row_blur_strength);
    }
    // Measured over both labels before either width is fixed. The nudity row further down uses the
    // same number for its label.
    const int mask_label_width =
        std::max(lbl_blur_effect->sizeHint().width(), lbl_blur_strength->sizeHint().width());
    lbl_blur_effect->setFixedWidth(mask_label_width);
    lbl_blur_strength->setFixedWidth(mask_label_width);

    // Automatic nudity: built like the others but placed nowhere, so never shown.
    QVBoxLayout *nudity_layout = nullptr;
    group_auto_nudity =
        group_box(QStringLiteral("Auto Nudity Censoring (Experimental)"), this, &nudity_layout);
    // The group is a direct child of the dialog and sits in no layout, so without this call it
    // would be drawn over the dialog's top left corner.
    group_auto_nudity->setVisible(false);
    {
        QHBoxLayout *l = nullptr;
        row_auto_nudity = row_widget(group_auto_nudity, 8, &l);
        lbl_auto_nudity = new QLabel(QStringLiteral("Detection:"), row_auto_nudity);
        lbl_auto_nudity->setFixedWidth(mask_label_width);
        btn_auto_nudity_info = info_button(
            row_auto_nudity,
            QStringLiteral("Automatically detects explicit nudity during export.\nOff disables "
                           "detection. Normal censors detected windows with the selected mask "
                           "settings.\nCut removes those parts from the video entirely, so the "
                           "nudity is removed."));
        l->addWidget(lbl_auto_nudity);
        l->addWidget(in_opt_auto_nudity);
        l->addWidget(btn_auto_nudity_info);
        l->addStretch(1);
        nudity_layout->addWidget(row_auto_nudity);
    }

    // 8. The tooltips the group refresh gives back.
    blur_setting_widgets = {row_blur_effect,      row_blur_strength,     lbl_blur_effect,
                            lbl_blur_strength,    in_opt_blur_strength,  in_opt_blur_effect,
                            btn_blur_effect_info, btn_blur_strength_info};
    auto_nudity_setting_widgets = {row_auto_nudity, lbl_auto_nudity, in_opt_auto_nudity,
                                   btn_auto_nudity_info};
    // Has to run after the tooltips are set and before the refresh hook is registered. The refresh
    // puts the stored property back as the tooltip, so a widget that lacked it would be left with
    // an empty one.
    for (const auto *group : {&blur_setting_widgets, &auto_nudity_setting_widgets})
        for (const QPointer<QWidget> &widget : *group)
            if (widget)
                widget->setProperty("_base_tooltip", widget->toolTip());

    // 9. Custom Words.
    QVBoxLayout *words_layout = nullptr;
    group_custom_words = group_box(QStringLiteral("Custom Words"), body, &words_layout);
    {
        QHBoxLayout *l = nullptr;
        QWidget *row = row_widget(group_custom_words, 8, &l);
        QHBoxLayout *inner_layout = nullptr;
        QWidget *inner = row_widget(row, 6, &inner_layout);
        in_opt_words = new QLineEdit(inner);
        // Shown in the system's own form; read back in the form it is stored in.
        in_opt_words->setText(QDir::toNativeSeparators(w_.options()._words_file_setting_path()));
        btn_browse_words = new QPushButton(QStringLiteral("Browse..."), inner);
        inner_layout->addWidget(in_opt_words, 1);
        inner_layout->addWidget(btn_browse_words);
        l->addWidget(new QLabel(QStringLiteral("Base words file:"), row));
        l->addWidget(inner, 1);
        words_layout->addWidget(row);
    }

    // 10. Dependent controls, each run once now.
    connect(in_opt_language, &QComboBox::currentIndexChanged, this,
            [this](int) { _refresh_mixed_notes(); });
    // This call and the two like it below bring the dependent widgets into line with the loaded
    // values, since the signals were not yet connected when those values were set.
    _refresh_mixed_notes();
    connect(chk_opt_margin_adaptive, &QCheckBox::toggled, this,
            [this](bool) { _refresh_timing_adaptive_inputs(); });
    connect(chk_opt_min_span_adaptive, &QCheckBox::toggled, this,
            [this](bool) { _refresh_timing_adaptive_inputs(); });
    _refresh_timing_adaptive_inputs();
    connect(in_opt_confidence_mode, &QComboBox::currentIndexChanged, this,
            [this](int) { _refresh_confidence_cutoff_inputs(); });
    _refresh_confidence_cutoff_inputs();

    // 11. The preview is left alone until the user picks another mask choice.
    initial_preview_state = {
        {QStringLiteral("effect"), w_.ranges()._current_standalone_mask_effect()},
        {QStringLiteral("strength"), w_.ranges()._current_standalone_mask_strength()}};
    // initial_preview_state holds what the ranges feature uses now, which can differ from the
    // config values shown in these combos. Cancel goes back to the former, so opening the dialog
    // and cancelling leaves the preview as it was.
    connect(in_opt_blur_effect, &QComboBox::currentIndexChanged, this,
            [this](int) { _apply_mask_preview_from_controls(); });
    connect(in_opt_blur_strength, &QComboBox::currentIndexChanged, this,
            [this](int) { _apply_mask_preview_from_controls(); });

    // 12. Additional Features ties to the window.
    option_feature_install_buttons = {btn_additional_features_install};
    // The window keeps these labels and buttons in lists of its own. Whatever is appended here has
    // to be taken out again in _cleanup_options_feature_refs(), which walks the same two dialog
    // lists.
    WindowState &s = w_.state();
    for (const QPointer<QLabel> &label : option_feature_status_labels)
        s._additional_features_status_labels.append(label);
    for (const QPointer<QPushButton> &button : option_feature_install_buttons)
        s._additional_features_install_buttons.append(button);
    // The hook is shared with the install feature and could be called when the dialog no longer
    // exists. The guarded pointer is null by then and the call does nothing.
    QPointer<OptionsDialog> self(this);
    // Kept as a shared pointer in the dialog because two std::function objects cannot be compared;
    // the pointer identifies the hook when it is unregistered.
    refresh_hook_ = std::make_shared<std::function<void()>>([self] {
        if (self)
            self->_refresh_feature_pack_controls();
    });
    w_.installs()._register_additional_features_refresh_hook(refresh_hook_);
    // Comes after the registration, so a refresh that runs the registered hooks includes this
    // dialog.
    w_.installs()._refresh_additional_features_ui();

    // 13. Buttons.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_ok = new QPushButton(QStringLiteral("OK"), this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);
    connect(btn_browse_words, &QPushButton::clicked, this, [this](bool) { _browse_words(); });

    // 14-15. The clean state and the closing paths.
    initial_state = _collect_options_state();
    // initial_state is read from the widgets and not from cfg, so a stored value that was clamped
    // or replaced while loading does not count as an edit. The flag is set to true only by
    // _on_cancel(), which is how _on_rejected() tells Cancel from Escape.
    cancel_requested = false;
    connect(btn_ok, &QPushButton::clicked, this, [this](bool) { _on_ok(); });
    connect(btn_cancel, &QPushButton::clicked, this, [this](bool) { _on_cancel(); });
    // QDialog emits rejected for every reject(), so this slot also runs inside _on_cancel(). An
    // accepted dialog does not emit it, so OK does not save twice.
    connect(this, &QDialog::rejected, this, [this] { _on_rejected(); });

    // 16. Assembly, style and size.
    body_layout->addWidget(group_general);
    body_layout->addWidget(group_smart_cut);
    body_layout->addWidget(group_language);
    body_layout->addWidget(group_word_level);
    body_layout->addWidget(group_custom_words);
    body_layout->addWidget(features_row);
    body_layout->addWidget(lbl_additional_features_refused);
    body_layout->addWidget(group_masking);
    body_layout->addStretch(1);
    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("optionsScrollArea"));
    // Lets the body follow the width of the scroll area, so the rows use the room there is and the
    // wrapped notes reflow.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own: Tab reaches every control in it and scrolls to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(body);
    auto *top = new QVBoxLayout(this);
    top->addWidget(lbl_title);
    top->addWidget(lbl_subtitle);
    top->addSpacing(4);
    // The stretch factor gives the scroll area all the spare height. The headings and the buttons
    // are outside it, so OK and Cancel stay in view however far the options are scrolled.
    top->addWidget(scroll, 1);
    top->addLayout(buttons);
    // The controls were made in another order than they are drawn in.
    set_tab_order_in_layout_order(this);
    // Tab from Cancel round to the top leaves the scroll area's own Tab
    // handling out, which is what scrolls a control into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // The signal covers the whole application, so focus changes in other windows arrive here
        // too and are left out by the ancestor test. The new widget is null when focus leaves the
        // application.
        if (now && scroll && scroll->widget() && scroll->widget()->isAncestorOf(now))
            scroll->ensureWidgetVisible(now);
    });
    // Applied before the sizing, because the padding, borders and fonts in the style sheet change
    // the size hints that size_dialog() reads.
    setStyleSheet(style_sheet());
    size_dialog();
}

void OptionsDialog::size_dialog()
{
    // A widget is normally polished when it is first shown. Doing it now, and then activating the
    // layout, makes the hints below those of the styled dialog.
    ensurePolished();
    if (layout())
        layout()->activate();
    const QSize minimum = minimumSize();
    // The correction below swaps the scroll area's own hint for the full body. With a hint of 500
    // that contains a scroll hint of 300, a body of 900 and no frame, the natural height becomes
    // 500 - 300 + 900 = 1100.
    QSize natural = sizeHint().expandedTo(minimumSizeHint());
    // A scroll area hints at a bounded size: the dialog's natural height is
    // with the whole body shown.
    if (scroll && scroll->widget())
        natural.setHeight(natural.height() - scroll->sizeHint().height() +
                          scroll->widget()->sizeHint().height() + 2 * scroll->frameWidth());
    QScreen *screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Stays empty when no screen is known, and _options_dialog_size then leaves out the cap by
    // screen height.
    std::optional<int> available;
    if (screen)
        available = screen->availableGeometry().height();
    const QSize size = _options_dialog_size(minimum, natural, w_.height(), available);
    // The minimum width rises to the chosen width, so the rows cannot be squeezed by narrowing the
    // dialog. The height can still be reduced to the earlier minimum, where the scroll area takes
    // over.
    setMinimumSize(size.width(), std::min(minimum.height(), size.height()));
    resize(size);
}

// Reads every setting from the widgets into one map with fixed keys and types. Because numbers are
// stored as doubles and not as typed, changing 0.5 to 0.50 does not make the dialog dirty. It
// changes no widget, so the text fields go on showing what was typed.
QVariantMap OptionsDialog::_collect_options_state() const
{
    // Each call passes a default followed by the two ends of the allowed range. The defaults match
    // the literals that build() shows when nothing is stored.
    const double freq = _parse_float(in_opt_freq->text(), 1000.0, 50.0, 12000.0);
    const double volume = _parse_float(in_opt_vol->text(), 0.1, 0.0, 1.0);
    const double margin = _parse_float(in_opt_margin->text(), 0.35, 0.0, 2.0);
    const double min_span = _parse_float(in_opt_min_span->text(), 0.35, 0.0, 2.0);
    // Turns the displayed path back into the form with forward slashes that is stored. A blank
    // field stands for the file name of the default words file, and _ensure_writable_words_path()
    // has the last word, so the stored path may differ from the text in the field.
    QString words = QDir::fromNativeSeparators(py::strip(in_opt_words->text()));
    if (words.isEmpty())
        words = QFileInfo(_default_words_path()).fileName();
    words = _ensure_writable_words_path(words);
    const QString language =
        py::lower(py::strip(data_text(in_opt_language, QStringLiteral("mixed"))));
    QString cutoff_mode =
        py::lower(py::strip(data_text(in_opt_confidence_mode, QStringLiteral("auto"))));
    // Item data other than the two known modes is stored as auto, so the file does not receive a
    // mode that build() would not recognise.
    if (cutoff_mode != QLatin1String("auto") && cutoff_mode != QLatin1String("custom"))
        cutoff_mode = QStringLiteral("auto");

    const bool recycle = chk_recycle_originals->isChecked();
    QVariantMap s;
    s.insert(QStringLiteral("launch_on_startup"), chk_launch_on_startup->isChecked());
    s.insert(QStringLiteral("recycle_originals_after_success"), recycle);
    // Wiping is stored only together with recycling. This is the same rule that
    // _refresh_secure_wipe_option() keeps in the widgets, held here for the data as well.
    s.insert(QStringLiteral("secure_wipe_originals_after_success"),
             recycle && chk_secure_wipe_originals->isChecked());
    s.insert(QStringLiteral("smart_cut_threshold_s"), in_smart_cut_threshold->value());
    s.insert(QStringLiteral("word_level_mode"), data_text(in_opt_mode, QStringLiteral("mute")));
    s.insert(QStringLiteral("word_level_freq"), freq);
    s.insert(QStringLiteral("word_level_volume"), volume);
    s.insert(QStringLiteral("standalone_blur_strength"),
             parse_standalone_blur_strength(in_opt_blur_strength->currentData(),
                                            STANDALONE_BLUR_STRENGTH_DEFAULT));
    s.insert(QStringLiteral("standalone_mask_effect"),
             parse_standalone_mask_effect(in_opt_blur_effect->currentData(),
                                          STANDALONE_MASK_EFFECT_DEFAULT));
    // The combo for this mode is never shown, so it is not read. The default is written here and
    // again in _save_options(), which means that a save puts a differing stored mode back to the
    // default.
    s.insert(QStringLiteral("auto_nudity_mode"), AUTO_NUDITY_MODE_DEFAULT);
    s.insert(QStringLiteral("word_level_timing_margin_s"), margin);
    s.insert(QStringLiteral("word_level_timing_min_span_s"), min_span);
    s.insert(QStringLiteral("word_level_timing_margin_adaptive"),
             chk_opt_margin_adaptive->isChecked());
    s.insert(QStringLiteral("word_level_timing_min_span_adaptive"),
             chk_opt_min_span_adaptive->isChecked());
    s.insert(QStringLiteral("word_level_confidence_cutoff_mode"), cutoff_mode);
    s.insert(QStringLiteral("word_level_confidence_cutoff_percent"),
             in_opt_confidence_percent->value());
    s.insert(QStringLiteral("words_file_path"), words);
    // This key exists only in the snapshot. _save_options() splits it into word_language_mode and
    // word_language_code for the file.
    s.insert(QStringLiteral("word_language_data"), language);
    s.insert(QStringLiteral("show_create_subtitles_when_missing_subtitle"),
             chk_create_subtitles_when_missing->isChecked());
    return s;
}

// A plain map comparison is enough because both sides come from _collect_options_state(), with the
// same keys and value types.
bool OptionsDialog::_is_dirty() const
{
    return _collect_options_state() != initial_state;
}

// Returns false when the Windows start-up entry cannot be changed or the file cannot be written,
// and leaves initial_state alone in both cases, so the dialog still counts as changed. With
// show_error false the same failures stay silent.
bool OptionsDialog::_save_options(bool show_error)
{
    const QVariantMap state = _collect_options_state();
    // Starts from the stored config and overwrites only the dialog's own keys, so settings managed
    // elsewhere in the program are kept.
    QVariantMap cfg = _load_config();
    const QString title = QStringLiteral("Options");
    const bool launch = state.value(QStringLiteral("launch_on_startup")).toBool();
    // The start-up entry is touched only when the choice differs from the config. A user who
    // changes some other option is not stopped by a profile in which the entry cannot be written.
    if (launch != _cfg_bool(cfg.value(QStringLiteral("launch_on_startup")), true)) {
        if (!w_.options()._set_launch_on_startup_enabled(launch)) {
            if (show_error)
                w_.dialogs().warning(this, title,
                                     QStringLiteral("Could not update Start with Windows. Please "
                                                    "use a normal Windows user profile."));
            return false;
        }
        // The call above may have written to the config itself. Going on with the copy read
        // earlier would put the old contents back.
        cfg = _load_config();
    }

    // The dialog's keys, in the order a new file shows them.
    const auto value = [&state](const char *key) { return state.value(QString::fromLatin1(key)); };
    QStringList order;
    // A QVariantMap is sorted by key and cannot carry an order, so the names are also collected in
    // a list. Going through put() keeps the two in step; a key inserted into cfg directly would be
    // missing from the order.
    const auto put = [&cfg, &order](const char *key, const QVariant &v) {
        const QString k = QString::fromLatin1(key);
        cfg.insert(k, v);
        order.append(k);
    };
    put("launch_on_startup", launch);
    put("recycle_originals_after_success", value("recycle_originals_after_success").toBool());
    put("secure_wipe_originals_after_success",
        value("secure_wipe_originals_after_success").toBool());
    put("smart_cut_threshold_s", parse_smart_cut_threshold(value("smart_cut_threshold_s")));
    put("word_level_mode", value("word_level_mode").toString());
    put("word_level_freq", value("word_level_freq").toDouble());
    put("word_level_volume", value("word_level_volume").toDouble());
    put("standalone_blur_strength", value("standalone_blur_strength").toInt());
    put("standalone_mask_effect", parse_standalone_mask_effect(value("standalone_mask_effect"),
                                                               STANDALONE_MASK_EFFECT_DEFAULT));
    put("auto_nudity_mode", AUTO_NUDITY_MODE_DEFAULT);
    put("word_level_timing_margin_s", value("word_level_timing_margin_s").toDouble());
    put("word_level_timing_min_span_s", value("word_level_timing_min_span_s").toDouble());
    put("word_level_timing_margin_adaptive", value("word_level_timing_margin_adaptive").toBool());
    put("word_level_timing_min_span_adaptive",
        value("word_level_timing_min_span_adaptive").toBool());
    {
        const QString mode = value("word_level_confidence_cutoff_mode").toString();
        put("word_level_confidence_cutoff_mode", mode.isEmpty() ? QStringLiteral("auto") : mode);
    }
    // Limits the number once more, although the spin box already has the range 0 to 100, so the
    // stored value keeps to it without relying on the widget.
    put("word_level_confidence_cutoff_percent",
        std::max(0.0, std::min(100.0, value("word_level_confidence_cutoff_percent").toDouble())));
    put("show_create_subtitles_when_missing_subtitle",
        value("show_create_subtitles_when_missing_subtitle").toBool());
    put("words_file_path", value("words_file_path").toString());
    QString language = value("word_language_data").toString();
    if (language.isEmpty())
        language = QStringLiteral("mixed");
    const bool mixed = language == QLatin1String("mixed");
    put("word_language_mode", mixed ? QStringLiteral("mixed") : QStringLiteral("specific"));
    // In mixed mode a code that is already in cfg stays there untouched, and only the mode key
    // changes.
    if (!mixed)
        put("word_language_code", _normalize_language_code(language));
    if (!_save_config_ordered(cfg, order)) {
        // Nothing is applied when the settings did not reach the file.
        if (show_error)
            w_.dialogs().warning(
                this, title, QStringLiteral("Could not save settings to %1.").arg(CONFIG_FILE()));
        return false;
    }

    // The file is written by now, so the open window is brought up to date. Each control is tested
    // first, as a window may lack some of them.
    WindowControls &c = w_.ui();
    WindowState &s = w_.state();
    if (c.in_words)
        c.in_words->setText(_ensure_writable_words_path(value("words_file_path").toString()));
    if (c.in_word_level_mode)
        c.in_word_level_mode->setCurrentIndex(
            value("word_level_mode").toString() == QLatin1String("beep") ? 1 : 0);
    if (c.in_word_level_freq)
        c.in_word_level_freq->setText(_number_text(value("word_level_freq").toDouble()));
    if (c.in_word_level_volume)
        c.in_word_level_volume->setText(
            _three_decimals_text(value("word_level_volume").toDouble()));
    s._standalone_mask_strength_value = parse_standalone_blur_strength(
        value("standalone_blur_strength"), STANDALONE_BLUR_STRENGTH_DEFAULT);
    s._standalone_mask_effect_mode = parse_standalone_mask_effect(value("standalone_mask_effect"),
                                                                  STANDALONE_MASK_EFFECT_DEFAULT);
    if (c.in_blur_effect) {
        // Moves the combo without running the handlers that a user's pick would start. The state
        // already has the new effect, and the preview is synchronised by the separate call further
        // down.
        const QSignalBlocker block(c.in_blur_effect);
        const int idx = c.in_blur_effect->findData(s._standalone_mask_effect_mode);
        c.in_blur_effect->setCurrentIndex(idx >= 0 ? idx : 0);
    }
    s._auto_nudity_mode_value =
        parse_auto_nudity_mode(value("auto_nudity_mode"), AUTO_NUDITY_MODE_DEFAULT);
    w_.ranges()._sync_blur_preview_effect_mode();
    if (!mixed && c.in_word_level_language) {
        const int idx = c.in_word_level_language->findData(_normalize_language_code(language));
        // A code that the window's combo does not offer leaves its selection as it was, unlike the
        // language combo in build(), which falls back to its first item.
        if (idx >= 0)
            c.in_word_level_language->setCurrentIndex(idx);
    }
    w_._sync_start_with_windows_action(launch);
    w_.statusBar()->showMessage(QStringLiteral("Options saved."), 3000);
    w_.words()._update_detection_language_label();
    // What was just saved becomes the clean state, so _is_dirty() now compares with the saved
    // values and a later close does not write them again.
    initial_state = state;
    return true;
}

void OptionsDialog::_on_ok()
{
    // When the save fails, the dialog stays open behind the warning with the edits still in the
    // fields, and the user can correct them or cancel.
    if (_save_options(true))
        accept();
}

void OptionsDialog::_on_cancel()
{
    // Must be set before reject(), which emits rejected before it returns; without the flag
    // _on_rejected() would find a changed dialog and save the very edits being cancelled.
    cancel_requested = true;
    _restore_mask_preview();
    reject();
}

void OptionsDialog::_on_rejected()
{
    // Escape and the title-bar close keep the edits: a changed dialog saves quietly.
    if (cancel_requested)
        return;
    if (!_is_dirty())
        return;
    // The dialog is already closing at this point, so the result is not used and no box is shown.
    // The mask preview is not restored on this path, since the choices being previewed are the
    // ones saved.
    _save_options(false);
}

void OptionsDialog::_refresh_secure_wipe_option()
{
    const bool enabled = chk_recycle_originals->isChecked();
    chk_secure_wipe_originals->setEnabled(enabled);
    // Unticking as well as disabling means that switching recycling off and on again leaves the
    // wipe box clear, and the user has to choose wiping anew.
    if (!enabled)
        chk_secure_wipe_originals->setChecked(false);
}

void OptionsDialog::_set_feature_widgets_enabled(const QList<QPointer<QWidget>> &widgets,
                                                 bool enabled, const QString &disabled_tooltip)
{
    for (const QPointer<QWidget> &widget : widgets) {
        // The lists hold guarded pointers, which turn null when a widget is deleted, so such an
        // entry is skipped.
        if (!widget)
            continue;
        widget->setEnabled(enabled);
        // The enabled tooltip comes from the property saved in build(), because showing
        // disabled_tooltip overwrites the original text on the widget.
        widget->setToolTip(enabled ? widget->property("_base_tooltip").toString()
                                   : disabled_tooltip);
    }
}

// Called through the refresh hook, so it can run both while build() is still at work and later.
// The row follows the button's own hidden flag and not isVisible(), which is also false while the
// dialog or the row is not shown; with that test a row once hidden would not come back.
void OptionsDialog::_refresh_feature_pack_controls()
{
    const QString refused = w_.installs()._additional_features_refusal_note();
    lbl_additional_features_refused->setText(refused);
    lbl_additional_features_refused->setVisible(!refused.isEmpty());
    // With the pack installed the Install button goes, and its label with it.
    if (lbl_additional_features && btn_additional_features_install)
        if (QWidget *row = lbl_additional_features->parentWidget())
            row->setVisible(!btn_additional_features_install->isHidden());
    // Both groups are always usable; an export asks for the pack itself.
    _set_feature_widgets_enabled(
        blur_setting_widgets, true,
        w_.installs()._additional_features_options_message(QStringLiteral("Masking")));
    // As in the call above, enabled is passed as true, so the message is not shown as a tooltip
    // and the widgets get their stored texts back.
    _set_feature_widgets_enabled(
        auto_nudity_setting_widgets, true,
        w_.installs()._additional_features_options_message(QStringLiteral("Auto Nudity")));
}

void OptionsDialog::_refresh_mixed_notes()
{
    // Missing item data counts as mixed, so the note about mixed results is shown in that case
    // too.
    const QString data = py::lower(py::strip(data_text(in_opt_language, QStringLiteral("mixed"))));
    lbl_opt_mixed_note->setVisible(data == QLatin1String("mixed"));
}

void OptionsDialog::_refresh_timing_adaptive_inputs()
{
    // Pairs each Adaptive box with the field it overrides, so both follow one rule. The field
    // keeps its text while it is disabled, and that text is still saved, so clearing the box
    // brings the fixed value back.
    for (const auto &[box, field] : {std::pair{chk_opt_margin_adaptive, in_opt_margin},
                                     std::pair{chk_opt_min_span_adaptive, in_opt_min_span}}) {
        const bool adaptive = box->isChecked();
        field->setEnabled(!adaptive);
        field->setReadOnly(adaptive);
    }
}

void OptionsDialog::_refresh_confidence_cutoff_inputs()
{
    // The percentage is locked in Auto mode but keeps its number, which is still collected and
    // saved for a later change to Custom.
    in_opt_confidence_percent->setEnabled(
        data_text(in_opt_confidence_mode, QStringLiteral("auto")) == QLatin1String("custom"));
}

// Changes only the view and leaves the window state alone: _save_options() sets the state, and
// Cancel goes through _restore_mask_preview(). Does nothing when the window has no view.
void OptionsDialog::_apply_mask_preview_from_controls()
{
    VideoGraphicsView *view = w_.state().video_view;
    if (!view)
        return;
    // A standard exception from the preview code is dropped, so a failed preview does not
    // interrupt the choice of options. Item data that cannot be parsed falls back to the value
    // noted when the dialog was built.
    try {
        view->setBlurPreviewEffectMode(parse_standalone_mask_effect(
            in_opt_blur_effect->currentData(),
            initial_preview_state.value(QStringLiteral("effect")).toString()));
        view->setBlurPreviewStrength(parse_standalone_blur_strength(
            in_opt_blur_strength->currentData(),
            initial_preview_state.value(QStringLiteral("strength")).toInt()));
        w_.ranges()._update_blur_preview_visibility_for_ms();
    } catch (const std::exception &) {
    }
}

void OptionsDialog::_restore_mask_preview()
{
    VideoGraphicsView *view = w_.state().video_view;
    if (!view)
        return;
    try {
        // Passed on exactly as noted in build(), without the parsing that the combo data goes
        // through in the live preview.
        view->setBlurPreviewEffectMode(initial_preview_state.value(QStringLiteral("effect")));
        view->setBlurPreviewStrength(initial_preview_state.value(QStringLiteral("strength")));
        w_.ranges()._update_blur_preview_visibility_for_ms();
    } catch (const std::exception &) {
    }
}

void OptionsDialog::_browse_words()
{
    QString start = QDir::fromNativeSeparators(py::strip(in_opt_words->text()));
    // A blank field opens the file box at the default words file, so the user does not start in an
    // unrelated folder.
    if (start.isEmpty())
        start = _default_words_path();
    const QString picked = w_.dialogs().openFileName(
        this, QStringLiteral("Select Base Words File"), QDir::toNativeSeparators(start),
        QStringLiteral("Text files (*.txt);;All files (*.*)"));
    // An empty result means that the file box was cancelled, and the field then keeps its text. A
    // picked path goes only into the field; it reaches the config when the dialog is saved.
    if (!picked.isEmpty())
        in_opt_words->setText(QDir::toNativeSeparators(picked));
}

void OptionsDialog::_cleanup_options_feature_refs()
{
    // The flag turns a second call into a no-op, so the clean-up can be run early and again by the
    // destructor.
    if (_options_feature_cleanup_done)
        return;
    _options_feature_cleanup_done = true;
    // The pointer has to be the very one registered in build(), which is why the dialog keeps it
    // as a member.
    w_.installs()._unregister_additional_features_refresh_hook(refresh_hook_);
    WindowState &s = w_.state();
    // Mirrors the appending in build() list by list. Entries that other widgets added to the
    // window's lists stay, because only the dialog's own pointers are removed.
    for (const QPointer<QLabel> &label : option_feature_status_labels)
        s._additional_features_status_labels.removeAll(label);
    for (const QPointer<QPushButton> &button : option_feature_install_buttons)
        s._additional_features_install_buttons.removeAll(button);
}

} // namespace purlo
