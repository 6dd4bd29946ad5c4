#pragma once

// Lists the keyframe times of a media file off the GUI thread; the only
// worker whose cancel ends its running child directly.

#include "runtime/subprocess.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace purlo {

class KeyframeScanWorker : public QObject
{
    Q_OBJECT

public:
    KeyframeScanWorker(QString path, int token);

    const QString path;
    const int token;

    // GUI thread; blocks while the running child's tree ends.
    void cancel();
    bool _is_cancelled() const { return _cancelled.load(); }

    // The running child, shared with cancel.
    ChildProcessPtr _current_proc() const;
    void _set_proc(ChildProcessPtr p);

    // Keeps times in [0, duration + 0.001] when a duration is known, puts
    // 0.0 first and the duration last when missing; never sorts.
    static std::vector<double> _apply_keyframe_rule(std::vector<double> keyframes,
                                                    std::optional<double> duration);

    using ToolsLookup = std::function<std::pair<std::optional<QString>, std::optional<QString>>()>;
    static void _set_tools_lookup_for_tests(ToolsLookup lookup);

public slots:
    void run();

signals:
    void finished(int token, const QString &path, const std::vector<double> &keyframes);
    void failed(int token, const QString &message);
    void cancelled(int token);

private:
    std::atomic_bool _cancelled{false};
    mutable std::mutex proc_m_;
    ChildProcessPtr _proc;
};

} // namespace purlo
