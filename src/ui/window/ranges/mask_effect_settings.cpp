// The mask effect, its strength and the automatic nudity mode: getters that
// never fail, the effect combo box saved at once, and the preview sync.

#include "ui/window/ranges/range_editing.h"

#include "detect/nudity_settings.h"
#include "model/mask_effect_params.h"
#include "model/processing_defaults.h"
#include "services/settings.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"

#include <QComboBox>

#include <exception>

namespace purlo {

namespace {

// Settles the mask effect, strength and nudity mode from several sources, falling back when one
// fails. The combo box is read through loose_text, which turns missing values and a false boolean
// into empty text and trims and lowercases the rest. _on_blur_effect_changed writes the choice to
// the window state first, then to the saved settings, then to the preview. The getters read the
// window state, so that order matters.
QString loose_text(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::Bool && !value.toBool())
        return {};
    return value.toString().trimmed().toLower();
}

} // namespace

// Tries the item's data, then its visible text, then the mode in the window state. An empty or
// unknown item therefore keeps the current effect.
QString RangeEditing::_standalone_mask_effect_from_combo()
{
    QComboBox *combo = w_.ui().in_blur_effect;
    try {
        if (combo) {
            const QString data = loose_text(combo->currentData());
            // The data must equal one of the three names; anything else moves on to the visible
            // text.
            for (const char *choice : {"blur", "black", "pixelate"})
                if (data == QLatin1String(choice))
                    return data;
        }
    } catch (const std::exception &) {
    }
    try {
        if (combo) {
            const QString text = loose_text(combo->currentText());
            if (text.startsWith(QLatin1String("black")))
                return QStringLiteral("black");
            // Matching by prefix accepts longer labels: "Pixelated" becomes "pixelated" and gives
            // "pixelate".
            if (text.startsWith(QLatin1String("pixel")))
                return QStringLiteral("pixelate");
            if (text.startsWith(QLatin1String("blur")))
                return QStringLiteral("blur");
        }
    } catch (const std::exception &) {
    }
    return parse_standalone_mask_effect(w_.state()._standalone_mask_effect_mode,
                                        STANDALONE_MASK_EFFECT_DEFAULT);
}

// The saved settings are read only if parsing the window state throws. A value that merely cannot
// be recognised is left to the parser, which receives the default.
QString RangeEditing::_current_standalone_mask_effect()
{
    const QString def = STANDALONE_MASK_EFFECT_DEFAULT;
    try {
        return parse_standalone_mask_effect(w_.state()._standalone_mask_effect_mode, def);
    } catch (const std::exception &) {
    }
    try {
        return parse_standalone_mask_effect(
            _load_config().value(QStringLiteral("standalone_mask_effect"), def), def);
    } catch (const std::exception &) {
    }
    return def;
}

// Same order as for the effect: window state, saved settings, default.
int RangeEditing::_current_standalone_mask_strength()
{
    try {
        return parse_standalone_blur_strength(w_.state()._standalone_mask_strength_value,
                                              STANDALONE_BLUR_STRENGTH_DEFAULT);
    } catch (const std::exception &) {
    }
    try {
        return parse_standalone_blur_strength(
            _load_config().value(QStringLiteral("standalone_blur_strength"),
                                 STANDALONE_BLUR_STRENGTH_DEFAULT),
            STANDALONE_BLUR_STRENGTH_DEFAULT);
    } catch (const std::exception &) {
    }
    return STANDALONE_BLUR_STRENGTH_DEFAULT;
}

QString RangeEditing::_current_auto_nudity_mode()
{
    const QString def = AUTO_NUDITY_MODE_DEFAULT;
    try {
        return parse_auto_nudity_mode(w_.state()._auto_nudity_mode_value, def);
    } catch (const std::exception &) {
    }
    try {
        return parse_auto_nudity_mode(_load_config().value(QStringLiteral("auto_nudity_mode"), def),
                                      def);
    } catch (const std::exception &) {
    }
    return def;
}

// Reads the effect from the window state and not from the combo box, so a new choice must be
// stored there before this call.
void RangeEditing::_sync_blur_preview_effect_mode()
{
    VideoGraphicsView *view = w_.state().video_view;
    if (!view)
        return;
    try {
        view->setBlurPreviewEffectMode(_current_standalone_mask_effect());
        view->setBlurPreviewStrength(_current_standalone_mask_strength());
    } catch (const std::exception &) {
    }
}

void RangeEditing::_on_blur_effect_changed()
{
    const QString effect = _standalone_mask_effect_from_combo();
    w_.state()._standalone_mask_effect_mode = effect;
    try {
        // The whole settings map is loaded and saved back with one key changed, so the other
        // settings are kept. If saving fails, the choice still holds in the window state and
        // reaches the preview.
        QVariantMap settings = _load_config();
        settings.insert(QStringLiteral("standalone_mask_effect"), effect);
        _save_config(settings);
    } catch (const std::exception &) {
    }
    _sync_blur_preview_effect_mode();
}

} // namespace purlo
