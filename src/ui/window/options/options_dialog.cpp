#include "ui/window/options/options_dialog.h"

#include "ui/widgets/current_selection_combo_box.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/options/options_values.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/updates/install_feature.h"
#include "ui/window/words/word_actions.h"

#include "detect/nudity_settings.h"
#include "model/app_constants.h"
#include "model/mask_effect_params.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "model/smart_cut_notice.h"
#include "services/settings.h"
#include "subtitles/asr_languages.h"
#include "subtitles/language_codes.h"
#include "subtitles/words_file_location.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>

namespace purlo {

namespace {

const int kStrengths[] = {4, 8, 12, 16};

// The offered strength nearest a stored one; ties go to the smaller.
int nearest_strength(int value)
{
    int best = kStrengths[0];
    for (int s : kStrengths)
        if (std::abs(s - value) < std::abs(best - value))
            best = s;
    return best;
}

QString float_text(double v)
{
    return _number_text(v);
}

} // namespace

OptionsDialog::OptionsDialog(MainWindow &w) : QDialog(&w), w_(w)
{
    setWindowTitle(QStringLiteral("Options"));
    setObjectName(QStringLiteral("optionsDialog"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    chk_launch = new QCheckBox(QStringLiteral("Start with Windows"), this);
    form->addRow(chk_launch);
    chk_recycle =
        new QCheckBox(QStringLiteral("Move originals to the Recycle Bin after success"), this);
    form->addRow(chk_recycle);
    chk_secure_wipe = new QCheckBox(QStringLiteral("Securely wipe originals after success"), this);
    form->addRow(chk_secure_wipe);
    chk_show_create_subtitles =
        new QCheckBox(QStringLiteral("Offer Create Subtitles when subtitles are missing"), this);
    form->addRow(chk_show_create_subtitles);
    in_smart_cut_threshold = new QLineEdit(this);
    form->addRow(QStringLiteral("Smart Cut threshold (s):"), in_smart_cut_threshold);
    in_mode = new QComboBox(this);
    in_mode->addItem(QStringLiteral("Mute"), QStringLiteral("mute"));
    in_mode->addItem(QStringLiteral("Beep"), QStringLiteral("beep"));
    form->addRow(QStringLiteral("Word-level mode:"), in_mode);
    in_freq = new QLineEdit(this);
    form->addRow(QStringLiteral("Beep Hz:"), in_freq);
    in_volume = new QLineEdit(this);
    form->addRow(QStringLiteral("Beep volume:"), in_volume);
    in_strength = new QComboBox(this);
    for (int s : kStrengths)
        in_strength->addItem(QString::number(s), s);
    form->addRow(QStringLiteral("Mask strength:"), in_strength);
    in_effect = new QComboBox(this);
    in_effect->addItem(QStringLiteral("Blur"), QStringLiteral("blur"));
    in_effect->addItem(QStringLiteral("Black"), QStringLiteral("black"));
    in_effect->addItem(QStringLiteral("Pixelate"), QStringLiteral("pixelate"));
    form->addRow(QStringLiteral("Mask effect:"), in_effect);
    in_margin = new QLineEdit(this);
    chk_margin_adaptive = new QCheckBox(QStringLiteral("Adaptive"), this);
    form->addRow(QStringLiteral("Timing margin (s):"), in_margin);
    form->addRow(chk_margin_adaptive);
    in_min_span = new QLineEdit(this);
    chk_min_span_adaptive = new QCheckBox(QStringLiteral("Adaptive"), this);
    form->addRow(QStringLiteral("Minimum span (s):"), in_min_span);
    form->addRow(chk_min_span_adaptive);
    in_cutoff_mode = new QComboBox(this);
    in_cutoff_mode->addItem(QStringLiteral("Auto"), QStringLiteral("auto"));
    in_cutoff_mode->addItem(QStringLiteral("Custom"), QStringLiteral("custom"));
    form->addRow(QStringLiteral("Confidence cut-off:"), in_cutoff_mode);
    in_cutoff_percent = new QLineEdit(this);
    form->addRow(QStringLiteral("Cut-off percent:"), in_cutoff_percent);
    in_words_path = new QLineEdit(this);
    form->addRow(QStringLiteral("Custom words file:"), in_words_path);
    in_language = new CurrentSelectionComboBox(this);
    form->addRow(QStringLiteral("Detection language:"), in_language);
    feature_status = new QLabel(this);
    feature_install = new QPushButton(QStringLiteral("Install"), this);
    form->addRow(feature_status, feature_install);

    auto *buttons = new QDialogButtonBox(this);
    btn_ok = buttons->addButton(QDialogButtonBox::Ok);
    btn_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(btn_ok, &QPushButton::clicked, this, [this] { _on_ok(); });
    connect(btn_cancel, &QPushButton::clicked, this, [this] { _on_cancel(); });

    // Live preview of the mask choices on the main window's view.
    const auto push_preview = [this] {
        w_.state()._standalone_mask_effect_mode = in_effect->currentData().toString();
        w_.state()._standalone_mask_strength_value = in_strength->currentData().toInt();
        w_.ranges()._sync_blur_preview_effect_mode();
    };
    connect(in_effect, &QComboBox::currentIndexChanged, this, push_preview);
    connect(in_strength, &QComboBox::currentIndexChanged, this, push_preview);

    initial_preview_state = {w_.ranges()._current_standalone_mask_effect(),
                             w_.ranges()._current_standalone_mask_strength()};
    load_values();
    initial_state = _collect_state();

    w_.state()._additional_features_status_labels.append(feature_status);
    w_.state()._additional_features_install_buttons.append(feature_install);
    QPointer<OptionsDialog> self(this);
    refresh_hook_ = std::make_shared<std::function<void()>>([self] {
        if (self)
            self->_refresh_feature_pack_controls();
    });
    w_.installs()._register_additional_features_refresh_hook(refresh_hook_);
    w_.options()._track_dialog(this);
}

OptionsDialog::~OptionsDialog()
{
    _cleanup_options_feature_refs();
}

void OptionsDialog::load_values()
{
    const QVariantMap cfg = _load_config();
    const QSignalBlocker b1(in_effect);
    const QSignalBlocker b2(in_strength);
    chk_launch->setChecked(_truth_value(cfg.value(QStringLiteral("launch_on_startup"), true)));
    chk_recycle->setChecked(
        _cfg_bool(cfg.value(QStringLiteral("recycle_originals_after_success")), false));
    chk_secure_wipe->setChecked(
        _cfg_bool(cfg.value(QStringLiteral("secure_wipe_originals_after_success")), false));
    chk_show_create_subtitles->setChecked(
        _cfg_bool(cfg.value(QStringLiteral("show_create_subtitles_when_missing_subtitle")), false));
    in_smart_cut_threshold->setText(
        float_text(parse_smart_cut_threshold(cfg.value(QStringLiteral("smart_cut_threshold_s")))));
    const QString mode =
        py::lower(py::strip(_cfg_text(cfg.value(QStringLiteral("word_level_mode")))));
    in_mode->setCurrentIndex(mode == QLatin1String("beep") ? 1 : 0);
    in_freq->setText(_number_text(_cfg_number(cfg.value(QStringLiteral("word_level_freq")),
                                              QStringLiteral("1000"), 1000.0, 50.0, 12000.0)));
    in_volume->setText(_three_decimals_text(_cfg_number(
        cfg.value(QStringLiteral("word_level_volume")), QStringLiteral("0.1"), 0.1, 0.0, 1.0)));
    const int strength = nearest_strength(parse_standalone_blur_strength(
        cfg.value(QStringLiteral("standalone_blur_strength")), STANDALONE_BLUR_STRENGTH_DEFAULT));
    in_strength->setCurrentIndex(in_strength->findData(strength));
    const int eff = in_effect->findData(parse_standalone_mask_effect(
        cfg.value(QStringLiteral("standalone_mask_effect")), STANDALONE_MASK_EFFECT_DEFAULT));
    in_effect->setCurrentIndex(eff >= 0 ? eff : 0);
    in_margin->setText(
        _number_text(_cfg_number(cfg.value(QStringLiteral("word_level_timing_margin_s")),
                                 QStringLiteral("0.35"), 0.35, 0.0, 2.0)));
    in_min_span->setText(
        _number_text(_cfg_number(cfg.value(QStringLiteral("word_level_timing_min_span_s")),
                                 QStringLiteral("0.35"), 0.35, 0.0, 2.0)));
    chk_margin_adaptive->setChecked(
        _cfg_bool(cfg.value(QStringLiteral("word_level_timing_margin_adaptive")), false));
    chk_min_span_adaptive->setChecked(
        _cfg_bool(cfg.value(QStringLiteral("word_level_timing_min_span_adaptive")), false));
    const QString cutoff = py::lower(
        py::strip(_cfg_text(cfg.value(QStringLiteral("word_level_confidence_cutoff_mode")))));
    in_cutoff_mode->setCurrentIndex(cutoff == QLatin1String("custom") ? 1 : 0);
    in_cutoff_percent->setText(
        _number_text(_cfg_number(cfg.value(QStringLiteral("word_level_confidence_cutoff_percent")),
                                 QStringLiteral("20"), 20.0, 0.0, 100.0)));
    in_words_path->setText(w_.options()._words_file_setting_path());

    in_language->addItem(QStringLiteral("Mixed (All Languages)"), QStringLiteral("mixed"));
    for (const LanguageChoice &c :
         _word_level_asr_language_choices(w_.options()._effective_word_timing_mode()))
        in_language->addItem(c.second, c.first);
    const QString lang_mode =
        py::lower(py::strip(_cfg_text(cfg.value(QStringLiteral("word_language_mode")))));
    QString code = _cfg_text(cfg.value(QStringLiteral("word_language_code")));
    code = _normalize_language_code(code.isEmpty() ? QStringLiteral("en") : code);
    const int idx = lang_mode == QLatin1String("specific") ? in_language->findData(code) : 0;
    in_language->setCurrentIndex(idx >= 0 ? idx : 0);
}

QVariantMap OptionsDialog::_collect_state() const
{
    QVariantMap s;
    const bool recycle = chk_recycle->isChecked();
    s.insert(QStringLiteral("launch_on_startup"), chk_launch->isChecked());
    s.insert(QStringLiteral("recycle_originals_after_success"), recycle);
    s.insert(QStringLiteral("secure_wipe_originals_after_success"),
             recycle && chk_secure_wipe->isChecked());
    s.insert(QStringLiteral("smart_cut_threshold_s"),
             parse_smart_cut_threshold(in_smart_cut_threshold->text()));
    s.insert(QStringLiteral("word_level_mode"), in_mode->currentData().toString());
    s.insert(QStringLiteral("word_level_freq"),
             _cfg_number(in_freq->text(), QStringLiteral("1000"), 1000.0, 50.0, 12000.0));
    s.insert(QStringLiteral("word_level_volume"),
             _cfg_number(in_volume->text(), QStringLiteral("0.1"), 0.1, 0.0, 1.0));
    s.insert(QStringLiteral("standalone_blur_strength"), in_strength->currentData().toInt());
    s.insert(QStringLiteral("standalone_mask_effect"),
             parse_standalone_mask_effect(in_effect->currentData()));
    s.insert(QStringLiteral("word_level_timing_margin_s"),
             _cfg_number(in_margin->text(), QStringLiteral("0.35"), 0.35, 0.0, 2.0));
    s.insert(QStringLiteral("word_level_timing_min_span_s"),
             _cfg_number(in_min_span->text(), QStringLiteral("0.35"), 0.35, 0.0, 2.0));
    s.insert(QStringLiteral("word_level_timing_margin_adaptive"), chk_margin_adaptive->isChecked());
    s.insert(QStringLiteral("word_level_timing_min_span_adaptive"),
             chk_min_span_adaptive->isChecked());
    s.insert(QStringLiteral("word_level_confidence_cutoff_mode"),
             in_cutoff_mode->currentData().toString());
    s.insert(QStringLiteral("word_level_confidence_cutoff_percent"),
             _cfg_number(in_cutoff_percent->text(), QStringLiteral("20"), 20.0, 0.0, 100.0));
    s.insert(QStringLiteral("show_create_subtitles_when_missing_subtitle"),
             chk_show_create_subtitles->isChecked());
    s.insert(QStringLiteral("words_file_path"), py::strip(in_words_path->text()));
    s.insert(QStringLiteral("word_language"), in_language->currentData().toString());
    return s;
}

bool OptionsDialog::_is_dirty() const
{
    return _collect_state() != initial_state;
}

bool OptionsDialog::_save_options(bool show_error)
{
    const QVariantMap state = _collect_state();
    QVariantMap cfg = _load_config();
    const bool launch = state.value(QStringLiteral("launch_on_startup")).toBool();
    const QString warn_title = QStringLiteral("Options");
    if (launch != _cfg_bool(cfg.value(QStringLiteral("launch_on_startup")), true)) {
        if (!w_.options()._set_launch_on_startup_enabled(launch)) {
            if (show_error)
                w_.dialogs().warning(
                    this, warn_title,
                    QStringLiteral("Could not update Start with Windows. Please use "
                                   "a normal Windows user profile."));
            return false;
        }
        cfg = _load_config();
    }
    QStringList order;
    for (auto it = state.constBegin(); it != state.constEnd(); ++it) {
        if (it.key() == QLatin1String("word_language"))
            continue;
        cfg.insert(it.key(), it.value());
    }
    const QString words = _ensure_writable_words_path(
        state.value(QStringLiteral("words_file_path")).toString().isEmpty()
            ? _default_words_path()
            : state.value(QStringLiteral("words_file_path")).toString());
    cfg.insert(QStringLiteral("words_file_path"), words);
    cfg.insert(QStringLiteral("auto_nudity_mode"), AUTO_NUDITY_MODE_DEFAULT);
    const QString lang = state.value(QStringLiteral("word_language")).toString();
    cfg.insert(QStringLiteral("word_language_mode"), lang == QLatin1String("mixed")
                                                         ? QStringLiteral("mixed")
                                                         : QStringLiteral("specific"));
    if (lang != QLatin1String("mixed"))
        cfg.insert(QStringLiteral("word_language_code"), _normalize_language_code(lang));
    for (const char *key : {"launch_on_startup",
                            "recycle_originals_after_success",
                            "secure_wipe_originals_after_success",
                            "smart_cut_threshold_s",
                            "word_level_mode",
                            "word_level_freq",
                            "word_level_volume",
                            "standalone_blur_strength",
                            "standalone_mask_effect",
                            "auto_nudity_mode",
                            "word_level_timing_margin_s",
                            "word_level_timing_min_span_s",
                            "word_level_timing_margin_adaptive",
                            "word_level_timing_min_span_adaptive",
                            "word_level_confidence_cutoff_mode",
                            "word_level_confidence_cutoff_percent",
                            "show_create_subtitles_when_missing_subtitle",
                            "words_file_path",
                            "word_language_mode",
                            "word_language_code"})
        order.append(QString::fromLatin1(key));
    if (!_save_config_ordered(cfg, order)) {
        // Nothing is applied when the settings did not reach the file.
        if (show_error)
            w_.dialogs().warning(
                this, warn_title,
                QStringLiteral("Could not save settings to %1.").arg(CONFIG_FILE()));
        return false;
    }

    WindowControls &c = w_.ui();
    WindowState &s = w_.state();
    if (c.in_words)
        c.in_words->setText(words);
    if (c.in_word_level_mode)
        c.in_word_level_mode->setCurrentIndex(in_mode->currentIndex());
    if (c.in_word_level_freq)
        c.in_word_level_freq->setText(
            _number_text(state.value(QStringLiteral("word_level_freq")).toDouble()));
    if (c.in_word_level_volume)
        c.in_word_level_volume->setText(
            _three_decimals_text(state.value(QStringLiteral("word_level_volume")).toDouble()));
    s._standalone_mask_strength_value =
        state.value(QStringLiteral("standalone_blur_strength")).toInt();
    s._standalone_mask_effect_mode =
        state.value(QStringLiteral("standalone_mask_effect")).toString();
    s._auto_nudity_mode_value = AUTO_NUDITY_MODE_DEFAULT;
    if (c.in_blur_effect) {
        const QSignalBlocker block(c.in_blur_effect);
        const int idx = c.in_blur_effect->findData(s._standalone_mask_effect_mode);
        c.in_blur_effect->setCurrentIndex(idx >= 0 ? idx : 0);
    }
    if (lang != QLatin1String("mixed") && c.in_word_level_language) {
        const int idx = c.in_word_level_language->findData(_normalize_language_code(lang));
        if (idx >= 0)
            c.in_word_level_language->setCurrentIndex(idx);
    }
    w_.ranges()._sync_blur_preview_effect_mode();
    w_.statusBar()->showMessage(QStringLiteral("Options saved."), 3000);
    initial_state = state;
    return true;
}

void OptionsDialog::_on_ok()
{
    if (_save_options(true))
        accept();
}

void OptionsDialog::_on_cancel()
{
    cancel_requested = true;
    _restore_mask_preview();
    reject();
}

void OptionsDialog::done(int result)
{
    // Escape and the title-bar close save a changed dialog quietly.
    if (result == QDialog::Rejected && !cancel_requested && _is_dirty())
        _save_options(false);
    QDialog::done(result);
}

void OptionsDialog::_restore_mask_preview()
{
    w_.state()._standalone_mask_effect_mode = initial_preview_state.first;
    w_.state()._standalone_mask_strength_value = initial_preview_state.second;
    w_.ranges()._sync_blur_preview_effect_mode();
}

void OptionsDialog::_refresh_feature_pack_controls()
{
    for (QWidget *widget : {static_cast<QWidget *>(in_strength), static_cast<QWidget *>(in_effect)})
        widget->setEnabled(true);
}

void OptionsDialog::_cleanup_options_feature_refs()
{
    if (_options_feature_cleanup_done)
        return;
    _options_feature_cleanup_done = true;
    w_.installs()._unregister_additional_features_refresh_hook(refresh_hook_);
    w_.state()._additional_features_status_labels.removeAll(QPointer<QLabel>(feature_status));
    w_.state()._additional_features_install_buttons.removeAll(
        QPointer<QPushButton>(feature_install));
}

} // namespace purlo
