#include "ui/window/options/options_feature.h"

#include "ui/window/main_window.h"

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

} // namespace purlo
