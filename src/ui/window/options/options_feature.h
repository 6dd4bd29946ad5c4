#pragma once

// Options and preferences: the Options dialog, saved settings, output folders, word-level options,
// start with the system.

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace purlo {

class MainWindow;

class OptionsFeature : public QObject
{
    Q_OBJECT
public:
    explicit OptionsFeature(MainWindow &w);

public slots:
    void show_options();
    void _apply_options_from_config();
    void _ensure_launch_on_startup_setting();
    bool _set_launch_on_startup_enabled(bool enabled);
    void _refresh_word_level_language_options(bool save_pref = true);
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
    // Minimal until this feature is built.
    void _save_word_timing_engine_pref();
    static bool _has_user_output_dir_preference(const QVariantMap &cfg);
    static QString _configured_output_dir(const QVariantMap &cfg);
    void _save_output_dir_setting(const QString &out_dir, bool mark_user_set = false);
    QString _words_file_setting_path();
    QString _effective_word_timing_mode();

private:
    MainWindow &w_;
};

} // namespace purlo
