#pragma once

// Fake hosts and small helpers shared by the video view tests.

#include "ui/widgets/file_drop_host.h"
#include "ui/widgets/mask_editing_host.h"
#include "ui/widgets/video_graphics_view.h"

#include <QApplication>
#include <QFileInfo>
#include <QGraphicsVideoItem>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <optional>
#include <stdexcept>
#include <vector>

namespace purlo::test {

// Records every call in order; answers as configured.
class FakeMaskHost : public MaskEditingHost
{
public:
    std::vector<QString> calls;
    bool pending_clear = false;
    bool busy = false;
    bool throw_on_notify = false;
    std::vector<std::optional<int>> visibility_positions;

    bool _consume_pending_new_blur_mask_clear() override
    {
        calls.push_back(QStringLiteral("consume"));
        const bool answer = pending_clear;
        pending_clear = false;
        return answer;
    }
    void _notify_blur_stroke_committed() override
    {
        calls.push_back(QStringLiteral("notify"));
        if (throw_on_notify)
            throw std::runtime_error("host failed");
    }
    void _update_blur_preview_visibility_for_ms(std::optional<int> pos_ms) override
    {
        calls.push_back(QStringLiteral("visibility"));
        visibility_positions.push_back(pos_ms);
    }
    bool _export_busy() const override { return busy; }
};

// Keeps existing local files, like the window's intake, and records calls.
class FakeDropHost : public FileDropHost
{
public:
    std::vector<QList<QUrl>> url_calls;
    std::vector<std::pair<QStringList, QString>> drop_calls;

    QStringList paths_from_urls(const QList<QUrl> &urls) override
    {
        url_calls.push_back(urls);
        QStringList out;
        for (const QUrl &u : urls)
            if (u.isLocalFile() && QFileInfo::exists(u.toLocalFile()))
                out.append(u.toLocalFile());
        return out;
    }
    void handle_dropped_files(const QStringList &paths, const QString &drop_target) override
    {
        drop_calls.emplace_back(paths, drop_target);
    }
};

// The picture size the video item reports, as a player's first frame sets it.
inline void set_native_size(VideoGraphicsView &view, QSize size)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
    view.video_item->videoSink()->setVideoFrame(frame);
    QCoreApplication::processEvents();
}

// A shown view whose viewport has exactly the given size.
inline void show_view(VideoGraphicsView &view, int w, int h)
{
    view.resize(w, h);
    view.show();
    QCoreApplication::processEvents();
}

// A mouse event at a sub-pixel position, for what QTest's whole pixels cannot say.
inline void send_mouse(VideoGraphicsView &view, QEvent::Type type, QPointF pos,
                       Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QWidget *vp = view.viewport();
    QMouseEvent ev(type, pos, vp->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(vp, &ev);
}

} // namespace purlo::test
