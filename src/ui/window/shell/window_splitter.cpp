// The floating button on the splitter handle that collapses and expands the
// right panel, and the manual-drag rule.

#include "ui/window/main_window.h"
#include "ui/window/shell/layout_math.h"
#include "ui/window/shell/panel_splitter.h"

#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

namespace purlo {

void MainWindow::_setup_splitter_toggle()
{
    QSplitter *splitter = state_.main_splitter;
    if (!splitter)
        return;
    splitter->setOpaqueResize(true);
    // Handle 1 lies between panes 0 and 1; Qt keeps handle 0 hidden.
    if (QSplitterHandle *handle = splitter->handle(1))
        handle->installEventFilter(this);
    // The button belongs to the window because a QSplitter takes a child widget in as another
    // pane.
    auto *btn = new QToolButton(this);
    btn->setObjectName(QStringLiteral("splitterToggle"));
    btn->setText(QStringLiteral(">"));
    btn->setToolTip(QStringLiteral("Hide right panel"));
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFixedSize(28, 42);
    connect(btn, &QToolButton::clicked, this, [this] { _toggle_right_panel(); });
    // Stays hidden until _position_splitter_toggle finds a handle with a real size to sit on.
    btn->hide();
    state_.splitter_toggle_btn = btn;
    connect(splitter, &QSplitter::splitterMoved, this, [this](int, int) { _on_splitter_moved(); });
    splitter->installEventFilter(this);
    // The layout may still be settling at start-up, so the button is placed again at several
    // moments; repeating the call does no harm.
    for (int ms : {0, 40, 120, 240, 420})
        QTimer::singleShot(ms, this, [this] { _position_splitter_toggle(); });
}

void MainWindow::_position_splitter_toggle()
{
    QSplitter *splitter = state_.main_splitter;
    QToolButton *btn = state_.splitter_toggle_btn;
    if (!splitter || !btn)
        return;
    try {
        // No retry is started here: while the window or splitter is hidden, placing the button
        // waits for another call.
        if (!isVisible() || !splitter->isVisible())
            return;
        // The splitter's rectangle in the window, as far as it is in view.
        QRect r(splitter->mapTo(this, QPoint(0, 0)), splitter->size());
        if (QWidget *frame = splitter->parentWidget())
            r &= QRect(frame->mapTo(this, QPoint(0, 0)), frame->size());
        QSplitterHandle *handle = splitter->handle(1);
        // Before the first layout the handle can lack a size. The retry repeats every 30 ms until
        // the handle is ready or the window or splitter is hidden.
        if (!handle || handle->width() <= 0 || handle->height() <= 0 || !handle->isVisible()) {
            QTimer::singleShot(30, this, [this] { _position_splitter_toggle(); });
            return;
        }
        // Goes through global coordinates to turn a point in the handle into one in the window. A
        // handle of 6 by 800 gives the point (3, 400) before mapping.
        const QPoint centre =
            mapFromGlobal(handle->mapToGlobal(QPoint(handle->width() / 2, handle->height() / 2)));
        const QPoint p = splitter_toggle_position(r, btn->size(), centre);
        btn->setGeometry(p.x(), p.y(), btn->width(), btn->height());
        btn->raise();
        if (btn->isHidden())
            btn->show();
    } catch (...) {
    }
}

QList<int> MainWindow::_splitter_target_sizes(bool collapse_right)
{
    if (!state_.main_splitter)
        return {1, 1};
    return splitter_target_sizes(state_.main_splitter->sizes(), collapse_right,
                                 state_._splitter_saved_sizes);
}

// Moves handle 1 from its present place to target_sizes[0], the left pane's width; the right pane
// gets what remains. Callers set the collapsed flag and the button texts beforehand, as nothing
// here changes them.
void MainWindow::_run_splitter_animation(const QList<int> &target_sizes, int duration_ms,
                                         QEasingCurve::Type easing)
{
    QSplitter *splitter = state_.main_splitter;
    if (!splitter)
        return;
    const QList<int> current = splitter->sizes();
    // Only a two-pane splitter can be animated. Otherwise the sizes are set at once, and the
    // button is placed by hand because setSizes emits no splitterMoved.
    if (current.size() != 2 || target_sizes.size() != 2) {
        splitter->setSizes(target_sizes);
        _position_splitter_toggle();
        state_._splitter_animating = false;
        return;
    }
    // Used as the upper limit if getRange throws. Sizes of 900 and 300 give 1200, and two empty
    // panes give 2.
    const int total = std::max(2, current[0] + current[1]);
    int min_pos = 0;
    int max_pos = total;
    try {
        splitter->getRange(1, &min_pos, &max_pos);
    } catch (...) {
        min_pos = 0;
        max_pos = total;
    }
    // Keeps a position within what the panes' size limits allow: with a range of 400 to 1000, a
    // target of 1200 becomes 1000.
    const auto clamp = [min_pos, max_pos](int v) {
        return std::max(min_pos, std::min(max_pos, v));
    };
    // An animation stopped midway does not emit finished, so the clean-up in that handler has to
    // be done here instead.
    if (state_._splitter_anim) {
        try {
            state_._splitter_anim->stop();
        } catch (...) {
        }
        state_._splitter_anim->deleteLater();
        state_._splitter_anim = nullptr;
    }
    // Set before anything moves, so that _on_splitter_moved does not take an animation step for a
    // drag by the user.
    state_._splitter_animating = true;
    auto *anim = new QVariantAnimation(this);
    // Shorter requests are raised to 180 ms; the 260 and 420 used by _toggle_right_panel pass
    // unchanged.
    anim->setDuration(std::max(180, duration_ms));
    anim->setStartValue(clamp(current[0]));
    anim->setEndValue(clamp(target_sizes[0]));
    anim->setEasingCurve(easing);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, clamp](const QVariant &v) {
        try {
            if (state_.main_splitter)
                move_splitter_handle(state_.main_splitter, clamp(v.toInt()), 1);
            _position_splitter_toggle();
        } catch (...) {
        }
    });
    // Copied out because target_sizes is a reference to the caller's list, which is gone by the
    // time the animation finishes.
    const int end_left = target_sizes[0];
    connect(anim, &QVariantAnimation::finished, this, [this, anim, clamp, end_left] {
        try {
            if (state_.main_splitter)
                move_splitter_handle(state_.main_splitter, clamp(end_left), 1);
        } catch (...) {
        }
        // Places the button again after pending layout events have run, and once more shortly
        // after.
        QTimer::singleShot(0, this, [this] { _position_splitter_toggle(); });
        QTimer::singleShot(20, this, [this] { _position_splitter_toggle(); });
        // Cleared only after the final move above, which would otherwise count as a manual drag.
        state_._splitter_animating = false;
        // Leaves the pointer alone if a newer animation has already taken its place.
        if (state_._splitter_anim == anim)
            state_._splitter_anim = nullptr;
        anim->deleteLater();
    });
    state_._splitter_anim = anim;
    anim->start();
}

void MainWindow::_toggle_right_panel()
{
    QSplitter *splitter = state_.main_splitter;
    QToolButton *btn = state_.splitter_toggle_btn;
    if (!splitter || !btn)
        return;
    // A click during an animation ends it here; the next one starts from the sizes reached so far.
    if (state_._splitter_anim) {
        try {
            state_._splitter_anim->stop();
        } catch (...) {
        }
        state_._splitter_anim->deleteLater();
        state_._splitter_anim = nullptr;
    }
    state_._splitter_animating = false;
    if (!state_._right_panel_collapsed) {
        // Must be read before the animation shrinks the pane, as _splitter_target_sizes passes
        // these sizes on when the panel opens again.
        state_._splitter_saved_sizes = splitter->sizes();
        state_._right_panel_collapsed = true;
        btn->setText(QStringLiteral("<"));
        btn->setToolTip(QStringLiteral("Show right panel"));
        if (ui_.btn_export_header)
            ui_.btn_export_header->show();
        try {
            // With its minimum width still in force the pane could not shrink to nothing, since
            // the range used for clamping respects that minimum.
            if (QWidget *pane = splitter->widget(1))
                pane->setMinimumWidth(0);
        } catch (...) {
        }
        _run_splitter_animation(_splitter_target_sizes(true), 260, QEasingCurve::OutCubic);
    } else {
        state_._right_panel_collapsed = false;
        btn->setText(QStringLiteral(">"));
        btn->setToolTip(QStringLiteral("Hide right panel"));
        if (ui_.btn_export_header)
            ui_.btn_export_header->hide();
        // Where the window is narrower than both columns need, the frame
        // scrolls: the splitter first takes the width the right panel needs
        // again, else the panel could not open.
        if (auto *panel = dynamic_cast<PanelSplitter *>(splitter)) {
            panel->setLastPaneOpening();
            // Fits the splitter to its new need now, not at the next layout.
            if (auto *frame = dynamic_cast<PanelFrame *>(centralWidget()))
                frame->setWidgetResizable(true);
        }
        _run_splitter_animation(_splitter_target_sizes(false), 420, QEasingCurve::InOutSine);
    }
}

// Runs for drags and for animation steps alike. A drag can itself collapse or open the panel, so
// the flag, the button and the export button in the header are brought in line with the new sizes.
void MainWindow::_on_splitter_moved()
{
    QSplitter *splitter = state_.main_splitter;
    QToolButton *btn = state_.splitter_toggle_btn;
    if (!splitter || !btn)
        return;
    if (state_._splitter_animating) {
        _position_splitter_toggle();
        return;
    }
    // The user placed the handle: window resizes keep the proportion chosen.
    if (auto *panel = dynamic_cast<PanelSplitter *>(splitter))
        panel->setFollowsHints(false);
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() != 2)
        return;
    // Twelve pixels or less count as collapsed: sizes of 1188 and 12 are collapsed, 1187 and 13
    // are open.
    const bool right_small = sizes[1] <= 12;
    // The texts change only when the drag crosses that limit, not on each pixel moved.
    if (right_small != state_._right_panel_collapsed) {
        state_._right_panel_collapsed = right_small;
        btn->setText(right_small ? QStringLiteral("<") : QStringLiteral(">"));
        btn->setToolTip(right_small ? QStringLiteral("Show right panel")
                                    : QStringLiteral("Hide right panel"));
        if (ui_.btn_export_header)
            ui_.btn_export_header->setVisible(right_small);
        // Stores the sizes when a drag reopens the panel; one that collapses it leaves the last
        // saved sizes in place.
        if (!right_small)
            state_._splitter_saved_sizes = sizes;
    }
    _position_splitter_toggle();
}

} // namespace purlo
