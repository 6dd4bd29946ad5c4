/*
 * Brings the stored settings into the main window at start-up, keeps the start-up launch entry in
 * step with its setting, and runs the Options dialog. _apply_options_from_config works on one
 * loaded map: it fills absent keys, lets repair_stored_values replace unusable values, saves once
 * if anything changed, and then sets the controls and the window state from that same map. The
 * launch methods load the settings afresh, since they may run long after start-up. show_options
 * holds the open dialog in a guarded pointer that clears itself on deletion, and the destructor
 * ends any dialog that outlasts the window.
 */
#include "ui/window/options/options_feature.h"

#include "ui/window/main_window.h"
#include "ui/window/options/options_dialog.h"
#include "ui/window/options/options_values.h"
#include "ui/window/ranges/range_editing.h"

#include "detect/nudity_settings.h"
#include "model/app_constants.h"
#include "model/mask_effect_params.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "services/app_log.h"
#include "services/settings.h"
#include "services/startup_launch.h"
#include "subtitles/custom_words.h"
#include "subtitles/words_file_location.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>

#include <cmath>

namespace purlo {

// The window is the QObject parent, so its base-class destructor deletes this object at the
// latest. MainWindow's own members no longer exist by then, and the destructor here must not reach
// through w_.
OptionsFeature::OptionsFeature(MainWindow &w) : QObject(&w), w_(w) {}

OptionsFeature::~OptionsFeature()
{
    // The window is going with the dialog still open: its lists are gone
    // already, so the dialog has nothing left to unregister.
    for (const QPointer<OptionsDialog> &dialog : dialogs_) {
        // The list may still hold dialogs that closed long ago; their guarded pointers have turned
        // null.
        if (dialog) {
            // The flag has to stand before the delete, because the dialog's destructor runs inside
            // it.
            dialog->_options_feature_cleanup_done = true;
            delete dialog.data();
        }
    }
}

namespace {

// Steps 3 to 10 of the start-up: the only values it ever rewrites.
bool repair_stored_values(QVariantMap &cfg, QString &words, int &words_added)
{
    // Each block below writes to cfg only where the stored value differs from its usable form, so
    // settings already in order give false and cause no save.
    bool changed = false;
    const QString k_strength = QStringLiteral("standalone_blur_strength");
    const int strength_cfg =
        parse_standalone_blur_strength(cfg.value(k_strength), STANDALONE_BLUR_STRENGTH_DEFAULT);
    // Starting from the parsed value makes anything without a finite number count as no
    // difference: such a value stays stored, and the later read parses it again.
    int strength_raw = strength_cfg;
    {
        const QVariant stored = cfg.value(k_strength);
        std::optional<double> number;
        if (!_truth_value(stored))
            number = double(strength_cfg);
        else if (stored.typeId() == QMetaType::QString)
            number = py::parse_float(stored.toString());
        else if (stored.typeId() != QMetaType::QVariantList &&
                 stored.typeId() != QMetaType::QVariantMap && stored.canConvert<double>())
            number = stored.toDouble();
        // The comparison is between whole numbers. A stored 12.4 compares as 12, so the fraction
        // alone causes no rewrite if the parser also arrives at 12.
        if (number && std::isfinite(*number))
            strength_raw = int(py::round_to_int(*number));
    }
    if (strength_raw != strength_cfg) {
        cfg.insert(k_strength, strength_cfg);
        changed = true;
    }

    const QString k_effect = QStringLiteral("standalone_mask_effect");
    const QString effect_cfg =
        parse_standalone_mask_effect(cfg.value(k_effect), STANDALONE_MASK_EFFECT_DEFAULT);
    // Case and outer spaces are dropped for the comparison alone; a stored text that differs only
    // in these is left as it is.
    if (py::lower(py::strip(_cfg_text(cfg.value(k_effect)))) != effect_cfg) {
        cfg.insert(k_effect, effect_cfg);
        changed = true;
    }

    const QString k_nudity = QStringLiteral("auto_nudity_mode");
    const QString nudity_cfg =
        parse_auto_nudity_mode(cfg.value(k_nudity), AUTO_NUDITY_MODE_DEFAULT);
    if (py::lower(py::strip(_cfg_text(cfg.value(k_nudity)))) != nudity_cfg) {
        cfg.insert(k_nudity, nudity_cfg);
        changed = true;
    }

    const QString k_mode = QStringLiteral("word_level_confidence_cutoff_mode");
    QString mode = _cfg_text(cfg.value(k_mode));
    // The empty test comes before the strip. Empty text counts as auto and is not rewritten, while
    // a text of spaces strips to nothing, matches neither mode and is replaced by auto.
    mode = mode.isEmpty() ? QStringLiteral("auto") : py::lower(py::strip(mode));
    if (mode != QLatin1String("auto") && mode != QLatin1String("custom")) {
        cfg.insert(k_mode, QStringLiteral("auto"));
        changed = true;
    }

    const QString k_percent = QStringLiteral("word_level_confidence_cutoff_percent");
    {
        const QVariant stored = cfg.value(k_percent);
        bool dirty = false;
        std::optional<double> number;
        bool ok = false;
        if (stored.typeId() == QMetaType::QString) {
            number = py::parse_float(stored.toString());
        } else if (stored.isValid() && !stored.isNull() &&
                   stored.typeId() != QMetaType::QVariantList &&
                   stored.typeId() != QMetaType::QVariantMap) {
            const double d = stored.toDouble(&ok);
            if (ok)
                number = d;
        }
        // raw keeps what was stored and value becomes what may be used. A stored 140 gives raw 140
        // and value 100, which differ, so 100 is written; the text "35" gives 35 for both and
        // stays text.
        double raw = 20.0;
        double value = 20.0;
        if (number) {
            raw = value = *number;
        } else {
            dirty = true;
        }
        // This must precede the clamp, because a NaN has no place in a range.
        if (!std::isfinite(value)) {
            value = 20.0;
            dirty = true;
        }
        value = py::clamp(value, 0.0, 100.0);
        // Written as a negated "<=" so that a NaN in raw, which fails every comparison, also
        // counts as dirty.
        if (!(std::fabs(raw - value) <= 1e-06))
            dirty = true;
        if (dirty) {
            cfg.insert(k_percent, value);
            changed = true;
        }
    }

    // Decided from the map being repaired, not from a fresh load. Once the key is stored, later
    // starts find it and do not decide again.
    if (!cfg.contains(QStringLiteral("output_dir_user_set"))) {
        cfg.insert(QStringLiteral("output_dir_user_set"),
                   OptionsFeature::_has_user_output_dir_preference(cfg));
        changed = true;
    }

    // The path must be settled before the version step below, which merges into this file.
    const QString stored_words = py::strip(_cfg_text(cfg.value(QStringLiteral("words_file_path"))));
    words =
        _ensure_writable_words_path(stored_words.isEmpty() ? _default_words_path() : stored_words);
    if (words != stored_words) {
        cfg.insert(QStringLiteral("words_file_path"), words);
        changed = true;
    }

    const QString k_version = QStringLiteral("custom_words_template_version");
    if (py::strip(_cfg_text(cfg.value(k_version))) != APP_VERSION()) {
        try {
            words_added = _merge_bundled_custom_words_into(words);
        } catch (...) {
            words_added = 0;
        }
        // The version is stored even when the merge threw, so a failing merge is not tried again
        // at each start of the same version.
        cfg.insert(k_version, APP_VERSION());
        changed = true;
    }
    return changed;
}

} // namespace

void OptionsFeature::_apply_options_from_config()
{
    WindowControls &c = w_.ui();
    QVariantMap cfg = _load_config();
    bool changed = false;
    int words_added = 0;
    QStringList order;

    // A stored value is left alone, whatever it holds; only an absent key gets the default. The
    // key joins the order either way, because the save takes the full sequence.
    const auto set_default = [&](const char *key, const QVariant &value) {
        const QString k = QString::fromLatin1(key);
        order.append(k);
        if (!cfg.contains(k)) {
            cfg.insert(k, value);
            changed = true;
        }
    };
    set_default("launch_on_startup", true);
    set_default("word_level_mode", QStringLiteral("mute"));
    set_default("word_level_freq", 1000.0);
    set_default("word_level_volume", 0.1);
    set_default("word_level_timing_margin_s", 0.35);
    set_default("word_level_timing_min_span_s", 0.35);
    set_default("word_level_timing_margin_adaptive", false);
    set_default("word_level_timing_min_span_adaptive", false);
    set_default("word_level_confidence_cutoff_mode", QStringLiteral("auto"));
    set_default("word_level_confidence_cutoff_percent", 20.0);
    set_default("word_timing_engine", QStringLiteral("fast"));
    set_default("standalone_blur_strength", STANDALONE_BLUR_STRENGTH_DEFAULT);
    set_default("standalone_mask_effect", STANDALONE_MASK_EFFECT_DEFAULT);
    set_default("auto_nudity_mode", AUTO_NUDITY_MODE_DEFAULT);
    order.append(QStringLiteral("words_file_path"));
    // Not done through set_default: its argument would be evaluated even with the key present, and
    // _ensure_default_words_file would then run at every start.
    if (!cfg.contains(QStringLiteral("words_file_path"))) {
        cfg.insert(QStringLiteral("words_file_path"), _ensure_default_words_file());
        changed = true;
    }

    QString words;
    // The repair must run even when changed is already true, since it also fills words and
    // words_added, which are used further down.
    if (repair_stored_values(cfg, words, words_added))
        changed = true;
    order << QStringLiteral("output_dir_user_set")
          << QStringLiteral("custom_words_template_version");
    if (changed)
        _save_config_ordered(cfg, order);

    if (c.in_words)
        c.in_words->setText(words);
    _apply_output_dir_to_media_field(_configured_output_dir(cfg), true);
    if (words_added > 0)
        w_.statusBar()->showMessage(
            QStringLiteral("Custom words updated with %1 new entry(ies).").arg(words_added), 5000);

    QString mode = _cfg_text(cfg.value(QStringLiteral("word_level_mode")));
    mode = mode.isEmpty() ? QStringLiteral("mute") : py::lower(py::strip(mode));
    // Any mode other than beep, including an unknown one, selects index 0.
    if (c.in_word_level_mode)
        c.in_word_level_mode->setCurrentIndex(mode == QLatin1String("beep") ? 1 : 0);
    const double freq = _cfg_number(cfg.value(QStringLiteral("word_level_freq")),
                                    QStringLiteral("1000"), 1000.0, 50.0, 12000.0);
    const double vol = _cfg_number(cfg.value(QStringLiteral("word_level_volume")),
                                   QStringLiteral("0.1"), 0.1, 0.0, 1.0);
    if (c.in_word_level_freq)
        c.in_word_level_freq->setText(_number_text(freq));
    if (c.in_word_level_volume)
        c.in_word_level_volume->setText(_three_decimals_text(vol));

    WindowState &s = w_.state();
    s._standalone_mask_strength_value = parse_standalone_blur_strength(
        cfg.value(QStringLiteral("standalone_blur_strength")), STANDALONE_BLUR_STRENGTH_DEFAULT);
    const QString eff = parse_standalone_mask_effect(
        cfg.value(QStringLiteral("standalone_mask_effect"), STANDALONE_MASK_EFFECT_DEFAULT),
        STANDALONE_MASK_EFFECT_DEFAULT);
    s._standalone_mask_effect_mode = eff;
    if (c.in_blur_effect) {
        // findData gives -1 for an effect that the box does not offer; the first entry is then
        // selected instead of none.
        const int idx = c.in_blur_effect->findData(eff);
        const QSignalBlocker block(c.in_blur_effect);
        c.in_blur_effect->setCurrentIndex(idx >= 0 ? idx : 0);
    }
    s._auto_nudity_mode_value = parse_auto_nudity_mode(
        cfg.value(QStringLiteral("auto_nudity_mode"), AUTO_NUDITY_MODE_DEFAULT),
        AUTO_NUDITY_MODE_DEFAULT);
    // The box was set with its signals blocked, so the preview has to be synchronised by hand, and
    // only after the state above holds the new mode.
    w_.ranges()._sync_blur_preview_effect_mode();

    const QString engine = _normalize_word_timing_engine(
        cfg.value(QStringLiteral("word_timing_engine"), QStringLiteral("fast")));
    if (c.chk_mode_accurate && c.chk_mode_fast) {
        // Both boxes are silenced before either changes, so no slot sees the pair half set.
        const QSignalBlocker b_acc(c.chk_mode_accurate);
        const QSignalBlocker b_fast(c.chk_mode_fast);
        c.chk_mode_fast->setChecked(engine == QLatin1String("fast"));
        c.chk_mode_accurate->setChecked(engine == QLatin1String("accurate"));
    }
    _restore_processing_toggle_preferences(cfg);
    _refresh_word_level_language_options(false);
}

void OptionsFeature::_ensure_launch_on_startup_setting()
{
    QVariantMap cfg = _load_config();
    // An absent key means on, and that choice is written down before it is applied.
    if (!cfg.contains(QStringLiteral("launch_on_startup"))) {
        cfg.insert(QStringLiteral("launch_on_startup"), true);
        _save_config(cfg);
    }
    const bool enabled = _truth_value(cfg.value(QStringLiteral("launch_on_startup"), true));
    w_._sync_start_with_windows_action(enabled);
    // A failure here is only reported; the stored setting and the action keep the wanted value,
    // and the next start tries again.
    if (!_set_launch_on_startup(enabled))
        w_.statusBar()->showMessage(QStringLiteral("Could not update startup launch setting."),
                                    5000);
}

bool OptionsFeature::_set_launch_on_startup_enabled(bool enabled)
{
    // The system entry is changed first. If that fails, neither the file nor the action has been
    // touched.
    if (!_set_launch_on_startup(enabled))
        return false;
    QVariantMap cfg = _load_config();
    cfg.insert(QStringLiteral("launch_on_startup"), enabled);
    // Asked for true with a failing save, the entry is set back to false, the action shows false
    // and the answer is false. If the entry cannot be set back, it is really on, so the answer is
    // true although the file does not say so.
    if (!_save_config(cfg)) {
        // The choice did not reach the file: the entry goes back, so the
        // answer, the tray and the entry keep telling the same.
        if (_set_launch_on_startup(!enabled)) {
            w_._sync_start_with_windows_action(!enabled);
            return false;
        }
        // Neither went through: the entry is in force as asked.
        _log_text_line(QStringLiteral("Start with Windows could not be put back after the "
                                      "settings were not saved; the entry stays changed."));
    }
    w_._sync_start_with_windows_action(enabled);
    return true;
}

void OptionsFeature::show_options()
{
    // A second request during the modal run only brings the open dialog to the front.
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    // After exec returns, only this local pointer is used, not a member: the window, and this
    // object with it, may have gone during the run. The pointer is null in that case and the
    // delete does nothing.
    QPointer<OptionsDialog> dialog = new OptionsDialog(w_);
    dialog_ = dialog;
    w_.dialogs().exec(dialog);
    // Each opening ends with its dialog gone, so its clean-up runs now.
    delete dialog.data();
}

} // namespace purlo
