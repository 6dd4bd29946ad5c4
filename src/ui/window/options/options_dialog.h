#pragma once

// The Options dialog: one per opening, deleted when its modal run ends.

#include <QDialog>
#include <QPointer>
#include <QVariantMap>

#include "ui/window/window_state.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace purlo {

class MainWindow;

class OptionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OptionsDialog(MainWindow &w);
    ~OptionsDialog() override;

    // The dialog's values, by settings key.
    QVariantMap _collect_state() const;
    bool _is_dirty() const;
    bool _save_options(bool show_error = true);
    void _on_ok();
    void _on_cancel();
    void _restore_mask_preview();
    void _cleanup_options_feature_refs();
    void _refresh_feature_pack_controls();

    QVariantMap initial_state;
    bool cancel_requested = false;
    bool _options_feature_cleanup_done = false;
    std::pair<QString, int> initial_preview_state;

    QCheckBox *chk_launch = nullptr;
    QCheckBox *chk_recycle = nullptr;
    QCheckBox *chk_secure_wipe = nullptr;
    QCheckBox *chk_show_create_subtitles = nullptr;
    QLineEdit *in_smart_cut_threshold = nullptr;
    QComboBox *in_mode = nullptr;
    QLineEdit *in_freq = nullptr;
    QLineEdit *in_volume = nullptr;
    QComboBox *in_strength = nullptr;
    QComboBox *in_effect = nullptr;
    QLineEdit *in_margin = nullptr;
    QLineEdit *in_min_span = nullptr;
    QCheckBox *chk_margin_adaptive = nullptr;
    QCheckBox *chk_min_span_adaptive = nullptr;
    QComboBox *in_cutoff_mode = nullptr;
    QLineEdit *in_cutoff_percent = nullptr;
    QLineEdit *in_words_path = nullptr;
    QComboBox *in_language = nullptr;
    QPushButton *btn_ok = nullptr;
    QPushButton *btn_cancel = nullptr;
    QLabel *feature_status = nullptr;
    QPushButton *feature_install = nullptr;

protected:
    void done(int result) override;

private:
    void load_values();
    MainWindow &w_;
    RefreshHook refresh_hook_;
};

} // namespace purlo
