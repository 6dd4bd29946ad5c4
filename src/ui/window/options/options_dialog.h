#pragma once

// The Options dialog: one per opening, deleted when its modal run ends.

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QVariantMap>

#include "ui/window/window_state.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace purlo {

class CurrentSelectionComboBox;
class MainWindow;

// The dialog's size from its minimum, its natural size, the main window's
// height and the screen's available height (none without a screen): as tall
// as the window, at most the screen less 80, never below the minimum.
QSize _options_dialog_size(const QSize &minimum, const QSize &natural, int window_height,
                           std::optional<int> available_height);
// The one width of the dialog's inputs from the widest language name.
int _options_input_width(double widest_text_px);

class OptionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OptionsDialog(MainWindow &w);
    ~OptionsDialog() override;

    // The dialog's values, parsed, under the keys saving writes.
    QVariantMap _collect_options_state() const;
    bool _is_dirty() const;
    bool _save_options(bool show_error = true);
    void _on_ok();
    void _on_cancel();
    void _on_rejected();
    void _cleanup_options_feature_refs();

    // Live behaviour.
    void _refresh_secure_wipe_option();
    static void _set_feature_widgets_enabled(const QList<QPointer<QWidget>> &widgets, bool enabled,
                                             const QString &disabled_tooltip);
    void _refresh_feature_pack_controls();
    void _refresh_mixed_notes();
    void _refresh_timing_adaptive_inputs();
    void _refresh_confidence_cutoff_inputs();
    void _apply_mask_preview_from_controls();
    void _restore_mask_preview();
    void _browse_words();

    QVariantMap initial_state;
    bool cancel_requested = false;
    bool _options_feature_cleanup_done = false;
    // effect (text) and strength (integer) the window had at opening.
    QVariantMap initial_preview_state;
    QList<QPointer<QLabel>> option_feature_status_labels;
    QList<QPointer<QPushButton>> option_feature_install_buttons;
    QList<QPointer<QWidget>> blur_setting_widgets;
    QList<QPointer<QWidget>> auto_nudity_setting_widgets;

    QLabel *lbl_title = nullptr;
    QLabel *lbl_subtitle = nullptr;
    QScrollArea *scroll = nullptr;
    QGroupBox *group_general = nullptr;
    QGroupBox *group_smart_cut = nullptr;
    QGroupBox *group_language = nullptr;
    QGroupBox *group_word_level = nullptr;
    QGroupBox *group_custom_words = nullptr;
    QGroupBox *group_masking = nullptr;
    QGroupBox *group_auto_nudity = nullptr;

    QCheckBox *chk_launch_on_startup = nullptr;
    QCheckBox *chk_recycle_originals = nullptr;
    QCheckBox *chk_secure_wipe_originals = nullptr;
    QToolButton *btn_secure_wipe_info = nullptr;
    QDoubleSpinBox *in_smart_cut_threshold = nullptr;
    QToolButton *btn_smart_cut_threshold_info = nullptr;
    CurrentSelectionComboBox *in_opt_language = nullptr;
    QToolButton *btn_opt_lang_info = nullptr;
    QLabel *lbl_opt_mixed_note = nullptr;
    QCheckBox *chk_create_subtitles_when_missing = nullptr;
    QToolButton *btn_create_subtitles_info = nullptr;
    QList<QLabel *> word_level_labels;
    QComboBox *in_opt_mode = nullptr;
    QToolButton *btn_wl_mode_info = nullptr;
    QLineEdit *in_opt_freq = nullptr;
    QLineEdit *in_opt_vol = nullptr;
    QLineEdit *in_opt_margin = nullptr;
    QCheckBox *chk_opt_margin_adaptive = nullptr;
    QToolButton *btn_wl_margin_info = nullptr;
    QLineEdit *in_opt_min_span = nullptr;
    QCheckBox *chk_opt_min_span_adaptive = nullptr;
    QToolButton *btn_wl_min_span_info = nullptr;
    QComboBox *in_opt_confidence_mode = nullptr;
    QDoubleSpinBox *in_opt_confidence_percent = nullptr;
    QToolButton *btn_wl_confidence_info = nullptr;
    QLineEdit *in_opt_words = nullptr;
    QPushButton *btn_browse_words = nullptr;
    QLabel *lbl_additional_features = nullptr;
    QPushButton *btn_additional_features_install = nullptr;
    // Shown only while the pack is there but refused: which folder, why.
    QLabel *lbl_additional_features_refused = nullptr;
    QWidget *row_blur_effect = nullptr;
    QWidget *row_blur_strength = nullptr;
    QLabel *lbl_blur_effect = nullptr;
    QLabel *lbl_blur_strength = nullptr;
    QComboBox *in_opt_blur_effect = nullptr;
    QComboBox *in_opt_blur_strength = nullptr;
    QToolButton *btn_blur_effect_info = nullptr;
    QToolButton *btn_blur_strength_info = nullptr;
    QWidget *row_auto_nudity = nullptr;
    QLabel *lbl_auto_nudity = nullptr;
    QComboBox *in_opt_auto_nudity = nullptr;
    QToolButton *btn_auto_nudity_info = nullptr;
    QPushButton *btn_ok = nullptr;
    QPushButton *btn_cancel = nullptr;

private:
    void build(const QVariantMap &cfg);
    void size_dialog();
    MainWindow &w_;
    RefreshHook refresh_hook_;
};

} // namespace purlo
