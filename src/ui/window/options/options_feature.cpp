#include "ui/window/options/options_feature.h"

#include "ui/window/main_window.h"

#include "services/settings.h"
#include "subtitles/words_file_location.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>

namespace purlo {

OptionsFeature::OptionsFeature(MainWindow &w) : QObject(&w), w_(w) {}

void OptionsFeature::show_options() {}

void OptionsFeature::_apply_options_from_config() {}

void OptionsFeature::_ensure_launch_on_startup_setting() {}

bool OptionsFeature::_set_launch_on_startup_enabled(bool)
{
    return false;
}

void OptionsFeature::_refresh_word_level_language_options(bool) {}

void OptionsFeature::_update_word_level_ui() {}

void OptionsFeature::_on_word_level_toggled(bool) {}

void OptionsFeature::_on_mode_accurate_toggled(bool) {}

void OptionsFeature::_on_mode_fast_toggled(bool) {}

void OptionsFeature::_on_word_level_language_changed() {}

void OptionsFeature::_save_processing_toggle_preferences() {}

void OptionsFeature::_pick_output_folder() {}

void OptionsFeature::_normalize_output_media_input_path() {}

void OptionsFeature::_update_output_media_tooltip() {}

// Minimal until this feature is built.
void OptionsFeature::_save_word_timing_engine_pref()
{
    QVariantMap cfg = _load_config();
    const bool fast = w_.ui().chk_mode_fast && w_.ui().chk_mode_fast->isChecked();
    cfg.insert(QStringLiteral("word_timing_engine"),
               fast ? QStringLiteral("fast") : QStringLiteral("accurate"));
    _save_config(cfg);
}

bool OptionsFeature::_has_user_output_dir_preference(const QVariantMap &cfg)
{
    if (cfg.contains(QStringLiteral("single_output_dir_user_set")))
        return cfg.value(QStringLiteral("single_output_dir_user_set")).toBool();
    if (cfg.contains(QStringLiteral("output_dir_user_set")))
        return cfg.value(QStringLiteral("output_dir_user_set")).toBool();
    return !_configured_output_dir(cfg).isEmpty() &&
           !cfg.value(QStringLiteral("single_output_dir"), cfg.value(QStringLiteral("output_dir")))
                .toString()
                .trimmed()
                .isEmpty();
}

QString OptionsFeature::_configured_output_dir(const QVariantMap &cfg)
{
    QString dir = cfg.value(QStringLiteral("single_output_dir")).toString().trimmed();
    if (dir.isEmpty())
        dir = cfg.value(QStringLiteral("output_dir")).toString().trimmed();
    if (dir.isEmpty())
        dir = QDir::home().filePath(QStringLiteral("Desktop"));
    return dir;
}

// Minimal until this feature is built.
void OptionsFeature::_save_output_dir_setting(const QString &, bool) {}
QString OptionsFeature::_words_file_setting_path()
{
    const QString setting =
        _load_config().value(QStringLiteral("words_file_path")).toString().trimmed();
    if (!setting.isEmpty())
        return _ensure_writable_words_path(setting);
    const QString field = w_.ui().in_words ? w_.ui().in_words->text().trimmed() : QString();
    return _ensure_writable_words_path(field.isEmpty() ? _default_words_path() : field);
}
QString OptionsFeature::_effective_word_timing_mode()
{
    return w_.ui().chk_mode_fast && w_.ui().chk_mode_fast->isChecked() ? QStringLiteral("fast")
                                                                       : QStringLiteral("accurate");
}

} // namespace purlo
