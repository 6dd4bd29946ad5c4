#pragma once

// Options and preferences: the Options dialog, saved settings, output folders, word-level options,
// start with the system.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "ui/window/options/options_dialog.h"

#include <optional>

namespace purlo {

class MainWindow;

class OptionsFeature : public QObject
{
    Q_OBJECT
public:
    explicit OptionsFeature(MainWindow &w);
    ~OptionsFeature() override;

    MainWindow &window() { return w_; }

public slots:
    void show_options();
    void _apply_options_from_config();
    void _ensure_launch_on_startup_setting();
    bool _set_launch_on_startup_enabled(bool enabled);
    void _refresh_word_level_language_options(bool save_pref = false);
    void _update_word_level_ui();
    void _on_word_level_toggled(bool enabled);
    void _on_mode_accurate_toggled(bool enabled);
    void _on_mode_fast_toggled(bool enabled);
    void _on_word_level_language_changed();
    void _save_processing_toggle_preferences();
    void _pick_output_folder();
    void _normalize_output_media_input_path();
    void _update_output_media_tooltip();

public:
    // Processing switches and engine.
    QString _effective_word_timing_mode();
    static QString _normalize_word_timing_engine(const QVariant &value);
    void _save_word_timing_engine_pref();
    void _save_word_level_language_pref();
    void _restore_processing_toggle_preferences(const QVariantMap &cfg);

    // Output folders.
    static QString _default_output_dir();
    static bool _has_user_output_dir_preference(const std::optional<QVariantMap> &cfg = {});
    static QString _configured_output_dir(const std::optional<QVariantMap> &cfg = {});
    static QString _configured_batch_output_dir(const std::optional<QVariantMap> &cfg = {});
    void _save_output_dir_setting(const QString &out_dir, bool mark_user_set = true);
    void _save_batch_output_dir_setting(const QString &out_dir, bool mark_user_set = true);
    QString _words_file_setting_path();
    bool _output_field_is_batch_context();
    void _apply_output_dir_to_media_field(const QString &out_dir, bool keep_name = true);
    // Every batch row's outputs into `folder`, names kept, collisions numbered;
    // throws BatchOutputError, with no row changed, when a row finds no name.
    void _set_batch_output_folder(const QString &folder);

    // The dialog open now, if any (its modal run is in progress).
    OptionsDialog *open_dialog() const { return dialog_; }
    // Every dialog built on this window, so that a window torn down with one
    // open ends it before its own state is gone.
    void _track_dialog(OptionsDialog *dialog)
    {
        dialogs_.removeAll(QPointer<OptionsDialog>());
        dialogs_.append(dialog);
    }

private:
    MainWindow &w_;
    QPointer<OptionsDialog> dialog_;
    QList<QPointer<OptionsDialog>> dialogs_;
};

} // namespace purlo
