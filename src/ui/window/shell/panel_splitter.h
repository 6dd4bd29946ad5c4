#pragma once

// The window's splitter, with the handle move the toggle animation needs, and
// the frame that holds it.

#include <QScrollArea>
#include <QSplitter>

namespace purlo {

class PanelSplitter : public QSplitter
{
public:
    using QSplitter::moveSplitter;
    PanelSplitter();
    // What the panes in view need: a collapsed pane needs nothing.
    QSize minimumSizeHint() const override;
    // The last pane is about to open: it needs its width again before it
    // has any, until it has some.
    void setLastPaneOpening();
    // Until the user drags the handle, the panes take at every width the
    // split of the stretch factors, whatever sizes they had before (a
    // collapse and an expansion, a smaller window).
    void setFollowsHints(bool follows) { follows_hints_ = follows; }
    bool followsHints() const { return follows_hints_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool last_opening_ = false;
    bool follows_hints_ = true;
};

// Holds the splitter as the window's central widget. Its minimum is the
// splitter's own, so the window never gets smaller than its columns need,
// unless the screen is smaller: then the window keeps to the screen. A shown
// window smaller than that (a size imposed without a window manager) keeps
// its size: a pane that opens never grows it. There the columns keep their
// minimum and scroll instead of being squeezed over each other and out of
// the window.
class PanelFrame : public QScrollArea
{
public:
    explicit PanelFrame(QSplitter *splitter);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    bool viewportEvent(QEvent *event) override;
    // Shift and the wheel scroll sideways, as does the bare wheel where
    // nothing scrolls up and down.
    void wheelEvent(QWheelEvent *event) override;
    // Left and Right that a focused control does not use (a combo box, a
    // button) go on to the window, whose frame steps they are; the columns
    // never scroll by them.
    void keyPressEvent(QKeyEvent *event) override;
    // A control inside that Tab, Shift+Tab or a shortcut gives the focus is
    // brought into view (a click has put it there already).
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Moves handle `index` of a PanelSplitter; sets the sizes for another splitter.
inline void move_splitter_handle(QSplitter *splitter, int pos, int index)
{
    if (auto *panel = dynamic_cast<PanelSplitter *>(splitter)) {
        panel->moveSplitter(pos, index);
        return;
    }
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() == 2) {
        const int total = sizes[0] + sizes[1];
        splitter->setSizes({pos, std::max(0, total - pos)});
    }
}

} // namespace purlo
