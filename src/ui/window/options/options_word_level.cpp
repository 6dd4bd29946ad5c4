// Processing switches, the engine pair, the language list and the word-level controls.

#include "ui/window/options/options_feature.h"

#include "ui/window/main_window.h"
#include "ui/window/options/options_values.h"
#include "ui/window/updates/install_feature.h"
#include "ui/window/words/word_actions.h"

#include "media/faster_whisper_check.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "runtime/whisper_model_cache.h"
#include "services/settings.h"
#include "subtitles/asr_languages.h"
#include "subtitles/language_codes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace purlo {

namespace {

// Ties a settings key to a member pointer rather than to a widget, so the table can be constant
// and the box is looked up in the window's controls at the time of use, where it may be null.
struct ToggleKey
{
    const char *key;
    QCheckBox *WindowControls::*box;
};

// Saving and restoring both walk this table, so a new row is enough to persist another switch. The
// row order is also the key order of the saved object, and changing a key string orphans the value
// stored under the old one.
const ToggleKey kToggles[] = {
    {"smart_cut", &WindowControls::chk_keyframes},
    {"censor_profanity", &WindowControls::chk_censor},
    {"word_level_censor", &WindowControls::chk_word_level},
    {"smart_preview", &WindowControls::chk_smart_review},
};

// An empty combo, or an item without data, yields "en" before normalizing. The combo itself must
// not be null.
QString combo_code(const QComboBox *combo)
{
    const QVariant data = combo->currentData();
    return _normalize_language_code(_truth_value(data) ? data.toString() : QStringLiteral("en"));
}

} // namespace

// The fast box alone decides: unchecked or absent means "accurate". Handlers must therefore settle
// the pair of boxes before calling anything that reads the mode.
QString OptionsFeature::_effective_word_timing_mode()
{
    return w_.ui().chk_mode_fast && w_.ui().chk_mode_fast->isChecked() ? QStringLiteral("fast")
                                                                       : QStringLiteral("accurate");
}

// Only "accurate", in any case and with surrounding spaces, selects that engine; a missing value
// or unknown text becomes "fast".
QString OptionsFeature::_normalize_word_timing_engine(const QVariant &value)
{
    return py::lower(py::strip(_cfg_text(value))) == QLatin1String("accurate")
               ? QStringLiteral("accurate")
               : QStringLiteral("fast");
}

void OptionsFeature::_save_word_timing_engine_pref()
{
    // The settings are loaded again right before the change, so the other keys are written back
    // with their current values.
    QVariantMap cfg = _load_config();
    cfg.insert(QStringLiteral("word_timing_engine"), _effective_word_timing_mode());
    _save_config(cfg);
}

void OptionsFeature::_save_word_level_language_pref()
{
    QComboBox *combo = w_.ui().in_word_level_language;
    if (!combo)
        return;
    QString code = combo_code(combo);
    // This preference always stores one concrete language with the mode "specific", so a "mixed"
    // selection is written as "en".
    if (code == QLatin1String("mixed"))
        code = QStringLiteral("en");
    QVariantMap cfg = _load_config();
    cfg.insert(QStringLiteral("word_language_mode"), QStringLiteral("specific"));
    cfg.insert(QStringLiteral("word_language_code"), code);
    _save_config(cfg);
}

void OptionsFeature::_refresh_word_level_language_options(bool save_pref)
{
    QComboBox *combo = w_.ui().in_word_level_language;
    if (!combo)
        return;
    const QVariantMap cfg = _load_config();
    const bool has_stored_mode = cfg.contains(QStringLiteral("word_language_mode"));
    QString cfg_mode = _cfg_text(cfg.value(QStringLiteral("word_language_mode")));
    cfg_mode = cfg_mode.isEmpty() ? QStringLiteral("specific") : py::lower(py::strip(cfg_mode));
    QString raw_code = _cfg_text(cfg.value(QStringLiteral("word_language_code")));
    raw_code = _normalize_language_code(raw_code.isEmpty() ? QStringLiteral("en") : raw_code);
    const QString stored_code =
        raw_code == QLatin1String("mixed") ? QStringLiteral("en") : raw_code;

    // An empty list (every start) begins at the stored language, not at English.
    QString target = combo->count() == 0 ? stored_code : combo_code(combo);
    // A combo showing Mixed gives no single language to look for, so the stored one is used,
    // itself already reduced from "mixed" to "en".
    if (target == QLatin1String("mixed"))
        target = stored_code;

    std::vector<LanguageChoice> choices =
        _word_level_asr_language_choices(_effective_word_timing_mode());
    // At least one entry is guaranteed from here on, which choices.front() and the selection of
    // index 0 below depend on.
    if (choices.empty())
        choices.push_back({QStringLiteral("en"), QStringLiteral("English")});
    bool listed = false;
    bool has_en = false;
    for (const LanguageChoice &choice : choices) {
        listed = listed || choice.first == target;
        has_en = has_en || choice.first == QLatin1String("en");
    }
    // The engine's list may lack the wanted language: "fr" becomes "en" if that is offered,
    // otherwise the first entry.
    if (!listed)
        target = has_en ? QStringLiteral("en") : choices.front().first;

    {
        // Clearing, filling and selecting would each emit change signals as if the user had picked
        // a language; the blocker holds them back until the block ends.
        const QSignalBlocker blocker(combo);
        // Refilled on every start and toggle; most refills list the same.
        bool same = combo->count() == int(choices.size());
        for (int i = 0; same && i < combo->count(); ++i)
            same = combo->itemText(i) == choices[size_t(i)].second &&
                   combo->itemData(i) == QVariant(choices[size_t(i)].first);
        if (!same) {
            combo->clear();
            for (const LanguageChoice &choice : choices)
                combo->addItem(choice.second, choice.first);
        }
        const int index = combo->findData(target);
        combo->setCurrentIndex(index >= 0 ? index : 0);
    }
    if (!save_pref)
        return;
    // Save only a first choice or a language that had to change; a stored
    // Mixed choice stays Mixed.
    const QString shown = combo_code(combo);
    // The comparison uses raw_code, not stored_code, so a file with mode "specific" and code
    // "mixed" shows "en", counts as different and is rewritten.
    if (!has_stored_mode || (cfg_mode != QLatin1String("mixed") && shown != raw_code))
        _save_word_level_language_pref();
}

void OptionsFeature::_on_word_level_language_changed()
{
    _save_word_level_language_pref();
    w_.words()._update_detection_language_label();
}

// Keeps exactly one of the two mode boxes checked. Turning this one on clears the other; turning
// it off while the other is off checks it again, so a click cannot leave no engine chosen. The
// corrections are signal-blocked so neither handler runs a second time, and they come first
// because the save and the language refresh read the mode from the boxes.
void OptionsFeature::_on_mode_accurate_toggled(bool enabled)
{
    WindowControls &c = w_.ui();
    if (enabled && c.chk_mode_fast->isChecked()) {
        const QSignalBlocker block(c.chk_mode_fast);
        c.chk_mode_fast->setChecked(false);
    } else if (!enabled && !c.chk_mode_fast->isChecked()) {
        const QSignalBlocker block(c.chk_mode_accurate);
        c.chk_mode_accurate->setChecked(true);
    }
    _save_word_timing_engine_pref();
    _refresh_word_level_language_options(true);
    _update_word_level_ui();
}

// Mirror of _on_mode_accurate_toggled with the boxes swapped; a change to the order of steps
// belongs in both.
void OptionsFeature::_on_mode_fast_toggled(bool enabled)
{
    WindowControls &c = w_.ui();
    if (enabled && c.chk_mode_accurate->isChecked()) {
        const QSignalBlocker block(c.chk_mode_accurate);
        c.chk_mode_accurate->setChecked(false);
    } else if (!enabled && !c.chk_mode_accurate->isChecked()) {
        const QSignalBlocker block(c.chk_mode_fast);
        c.chk_mode_fast->setChecked(true);
    }
    _save_word_timing_engine_pref();
    // The language list depends on the engine, so this refill may have to move to another
    // language, and passing true stores that move.
    _refresh_word_level_language_options(true);
    _update_word_level_ui();
}

void OptionsFeature::_save_processing_toggle_preferences()
{
    QVariantMap cfg = _load_config();
    nlohmann::ordered_json toggles = nlohmann::ordered_json::object();
    QVariantMap map;
    for (const ToggleKey &t : kToggles) {
        QCheckBox *box = w_.ui().*(t.box);
        toggles[t.key] = box && box->isChecked();
        map.insert(QString::fromLatin1(t.key), box && box->isChecked());
    }
    // The plain map is needed as well as the ordered JSON: _save_config_ordered skips keys that
    // cfg lacks, and only then lets the nested object replace the value, which keeps the table's
    // order instead of the map's sorted one.
    cfg.insert(QStringLiteral("processing_toggles"), map);
    cfg.insert(QStringLiteral("word_timing_engine"), _effective_word_timing_mode());
    _save_config_ordered(
        cfg, {QStringLiteral("processing_toggles"), QStringLiteral("word_timing_engine")},
        {{QStringLiteral("processing_toggles"), toggles}});
}

void OptionsFeature::_restore_processing_toggle_preferences(const QVariantMap &cfg)
{
    const QVariant saved = cfg.value(QStringLiteral("processing_toggles"), QVariantMap());
    if (saved.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = saved.toMap();
    for (const ToggleKey &t : kToggles) {
        QCheckBox *box = w_.ui().*(t.box);
        const QVariant value = map.value(QString::fromLatin1(t.key));
        // Only a real boolean is applied. A missing key or a value such as 1 or "true" leaves the
        // box as it stands.
        if (box && value.typeId() == QMetaType::Bool) {
            const QSignalBlocker block(box);
            box->setChecked(value.toBool());
        }
    }
    // Runs once after all boxes are set, because the switches depend on each other: a saved
    // word_level_censor of true with censor_profanity false ends up unchecked here.
    _update_word_level_ui();
}

// Brings the word-level controls in line with the censor switch, the engines found and a running
// export. It can be called repeatedly, and an export disables controls rather than hiding them.
void OptionsFeature::_update_word_level_ui()
{
    WindowControls &c = w_.ui();
    if (!c.word_level_box)
        return;
    const bool busy = w_.state()._export_busy;
    if (!c.chk_censor->isChecked()) {
        // This is not signal-blocked, so clearing a checked box emits toggled. A handler that
        // calls back into this method finds the box already clear, and the second pass emits
        // nothing more.
        c.chk_word_level->setChecked(false);
        if (c.chk_smart_review) {
            c.chk_smart_review->setChecked(false);
            c.chk_smart_review->hide();
        }
        for (QWidget *row : {c.smart_review_row, c.word_level_row, c.word_level_mode_row})
            if (row)
                row->hide();
        c.chk_word_level->hide();
        c.word_level_box->hide();
        if (c.word_level_install_btn)
            c.word_level_install_btn->hide();
        if (c.word_level_install_hint)
            c.word_level_install_hint->hide();
        return;
    }
    if (c.chk_smart_review) {
        c.chk_smart_review->show();
        c.chk_smart_review->setEnabled(!busy);
    }
    if (c.smart_review_row)
        c.smart_review_row->show();
    // find_tool may be unset, which counts as the tool not being found.
    const bool whisper_ok =
        w_.seams().find_tool && w_.seams().find_tool(QStringLiteral("whisperx")).has_value();
    const bool fast_ok = has_faster_whisper();
    // A blank model setting falls back to the default name before the cache is asked, since the
    // accurate engine needs both the tool and its cached model.
    QString model = py::strip(WHISPERX_TRANSCRIBE_MODEL());
    if (model.isEmpty())
        model = WHISPER_MODEL_NAME;
    const bool accurate_ready = whisper_ok && _has_whisperx_model_cached(model);
    const bool any_engine_ok = accurate_ready || fast_ok;
    const bool install_running = w_.installs()._whisperx_install_running();
    // Two separate questions: any_engine_ok decides whether word-level can be used at all,
    // engine_ok whether the selected engine is ready. With accurate selected but not cached and
    // fast present, the checkbox stays usable while the install button is offered.
    const bool engine_ok =
        _effective_word_timing_mode() == QLatin1String("fast") ? fast_ok : accurate_ready;
    if (!any_engine_ok)
        c.chk_word_level->setChecked(false);
    // Read after the possible uncheck above, so the mode boxes are not left enabled for a feature
    // that was just switched off.
    c.chk_mode_accurate->setEnabled(c.chk_word_level->isChecked() && !busy);
    c.chk_mode_fast->setEnabled(c.chk_word_level->isChecked() && !busy);
    if (c.word_level_row)
        c.word_level_row->show();
    if (c.word_level_mode_row)
        c.word_level_mode_row->setVisible(c.chk_word_level->isChecked());
    c.chk_word_level->show();
    c.chk_word_level->setEnabled(any_engine_ok && !busy);
    if (c.word_level_install_btn) {
        // Hidden during a running install, so the button cannot start another one meanwhile.
        c.word_level_install_btn->setVisible(!engine_ok && !install_running);
        c.word_level_install_btn->setEnabled(!busy);
        c.word_level_install_btn->setToolTip(QStringLiteral("Install word-level feature files"));
    }
    if (c.word_level_install_hint)
        c.word_level_install_hint->setVisible(!engine_ok && !install_running);
    // Passing false keeps a mere display update from writing the language preference; the toggle
    // handlers do their saving refresh before calling this method.
    _refresh_word_level_language_options(false);
    c.word_level_box->hide();
}

// Switching word-level on always resets the engine to fast, whatever was stored, and saves that.
// Switching it off leaves the stored engine and language alone.
void OptionsFeature::_on_word_level_toggled(bool enabled)
{
    WindowControls &c = w_.ui();
    if (enabled) {
        {
            // Both boxes change as one step; unblocked, each setChecked could run its own toggle
            // handler, with a save and refresh in between.
            const QSignalBlocker b_acc(c.chk_mode_accurate);
            const QSignalBlocker b_fast(c.chk_mode_fast);
            c.chk_mode_fast->setChecked(true);
            c.chk_mode_accurate->setChecked(false);
        }
        _save_word_timing_engine_pref();
        _refresh_word_level_language_options(true);
    }
    _update_word_level_ui();
}

} // namespace purlo
