#pragma once

// The checks every export start runs before an export is set up.

#include <QObject>
#include <QString>

namespace purlo {

class MainWindow;

class PreExportChecks : public QObject
{
    Q_OBJECT
public:
    explicit PreExportChecks(MainWindow &w);

    // Minimal until this feature is built.
    bool _ensure_export_option_selected(bool batch = false);
    bool _ensure_censor_language_words_available(bool batch = false);
    bool _ensure_cut_ranges_for_smart_cut_only(bool batch = false);
    bool _ensure_standalone_blur_ready_for_export(bool batch = false);
    bool _ensure_auto_nudity_ready_for_export(bool batch = false);
    bool _standalone_blur_requested_for_export(bool batch = false);
    bool _auto_nudity_requested_for_export(bool batch = false);
    bool _validate_export_paths(const QString &out_video, const QString &out_srt);

private:
    MainWindow &w_;
};

} // namespace purlo
