#pragma once

// The window side of the optional installs: the FFmpeg-required dialog, the
// speech components and the Additional Features pack (readiness, prompts,
// refresh, start, progress polling and outcome).

#include "ui/window/updates/install_proof.h"
#include "ui/window/window_state.h"
#include "update/helper_lookup.h"
#include "update/install_kinds.h"
#include "update/install_report_files.h"
#include "update/report_file.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QProgressBar;
class QTimer;

namespace purlo {

class MainWindow;

class InstallFeature : public QObject
{
    Q_OBJECT
public:
    explicit InstallFeature(MainWindow &w);

    // The folders the helper and script lookups search: the running
    // program's folder and BASE_DIR, or one folder a test names.
    void set_program_folder(const QString &folder);
    const InstallLookupFolders &lookup_folders() const { return folders_; }

    // Helper lookup and launch.
    QStringList _helper_exe_candidates() const;
    std::optional<QString> _find_helper_exe() const;
    ChildProcessPtr _launch_powershell_script(const QString &script, const QString &log_file,
                                              const QString &progress_file,
                                              const QString &done_file, bool require_admin = false,
                                              const std::optional<QVariantMap> &extra_env = {});

    // FFmpeg-required dialog. Both callers pass `close_app_on_reject` false:
    // closing the dialog never quits the program, so the flag changes nothing.
    bool _show_ffmpeg_required_dialog(const QString &close_button_text = QStringLiteral("Cancel"),
                                      bool close_app_on_reject = false);

    // Speech components.
    std::optional<QString> _find_whisperx_install_script() const;
    void _show_whisperx_install_dialog();
    void _close_whisperx_install_dialog();
    static std::optional<ReportLine> _parse_progress_file_line(const std::optional<QString> &path);
    bool _show_whisperx_install_consent_dialog();
    // Running while the started helper has not exited, also after its done
    // line was read.
    bool _whisperx_install_running() const;

    // Additional Features.
    bool _additional_features_install_running() const;
    bool _masking_runtime_ready() const;
    bool _auto_nudity_runtime_ready() const;
    bool _additional_features_runtime_ready() const;
    QString _additional_features_install_message(
        const QString &feature_label = QStringLiteral("These features")) const;
    QString _additional_features_options_message(
        const QString &feature_label = QStringLiteral("this feature")) const;
    void _register_additional_features_refresh_hook(const RefreshHook &hook);
    void _unregister_additional_features_refresh_hook(const RefreshHook &hook);
    bool _prompt_install_additional_features(
        const QString &feature_label = QStringLiteral("This feature"),
        const QString &detail = QString());
    // Empty unless the pack is there but refused by the trust check; then
    // which folder and why, for the options dialog (and, once, the log).
    QString _additional_features_refusal_note() const;
    std::optional<QString> _find_additional_features_install_script() const;
    void _show_additional_features_install_dialog();
    void _close_additional_features_install_dialog();

public slots:
    void _on_ffmpeg_install_link();
    void _on_whisperx_install_link();
    void _poll_whisperx_install();
    void _poll_whisperx_install_progress();
    void _poll_additional_features_install_progress();
    void _refresh_additional_features_ui();
    void _on_additional_features_install_link();

private:
    // An install whose installer reported success while its last check, run
    // as the user, has not ended: the message it then reports.
    struct PendingProof
    {
        std::unique_ptr<InstallProof> proof;
        QString message;
    };
    // One install kind's state members and texts.
    struct Kind
    {
        const InstallKindTexts *texts;
        ChildProcessPtr *proc;
        std::optional<QString> *progress_file;
        std::optional<QString> *done_file;
        std::optional<QString> *log_file;
        QPointer<QDialog> *dialog;
        QPointer<QLabel> *status_label;
        QPointer<QProgressBar> *progress_bar;
        QTimer *ui_timer;
        InstallReportFiles *files;
        PendingProof *pending;
        bool speech;
    };
    Kind speech_kind() const;
    Kind pack_kind() const;

    static bool process_running(const ChildProcessPtr &proc);
    bool kind_running(const Kind &k) const;
    void show_install_dialog(const Kind &k);
    void close_install_dialog(const Kind &k);
    void bring_running_install_forward(const Kind &k);
    void poll_install_progress(const Kind &k);
    // Stops the poll, closes the dialog and reports: `message` when nothing
    // failed, else `failure` with the log's path.
    void conclude_install(const Kind &k, const QString &message,
                          const std::optional<QString> &failure);
    // The check that proves the installed feature works, started as the user.
    InstallProof::Check install_proof(const Kind &k) const;
    // What an install that reported success did not leave where Purlo looks
    // (an installer that exits 0 without working, as a stand-in PowerShell
    // does); none when the feature is now found.
    std::optional<QString> missing_after_install(const Kind &k) const;
    // Steps shared by both starts; false when nothing was started.
    bool start_install(const Kind &k, const QString &script,
                       const std::optional<QVariantMap> &extra_env);
    void show_status(const QString &text, int timeout_ms);
    void check_ffmpeg_later(QPointer<class FfmpegRequiredDialog> dlg);

    MainWindow &w_;
    InstallLookupFolders folders_;
    InstallReportFiles whisperx_files_;
    InstallReportFiles additional_features_files_;
    PendingProof whisperx_proof_;
    PendingProof additional_features_proof_;
    QString logged_refusal_;
};

} // namespace purlo
