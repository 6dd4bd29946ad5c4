/*
 * Turns what a timeline does into values a test can compare: signals become lines of text, paints
 * become regions, and time becomes a plain field the test sets. A test builds its widget with
 * make_timeline, attaches the recorder or the spy afterwards so that start-up noise stays out,
 * then drives the widget with the pointer helpers. The recorder and the clock hand out lambdas
 * that hold their own address, so both must stay in place for as long as the timeline can call
 * them.
 */
#pragma once

// Shared pieces of the timeline tests: one recorder that logs every signal
// in one ordered list, a paint spy, a settable clock and pointer helpers.

#include "ui/widgets/cut_timeline.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

namespace purlo::test {

// Twelve significant digits hide binary rounding noise: 0.1 + 0.2 reads as 0.3, and 2.0 reads as 2
// without a decimal point. Expected log lines must be written in that form.
inline QString num(double v)
{
    return QString::number(v, 'g', 12);
}

// A null variant means that no marker is set, so it must not read as 0, which is a valid position.
inline QString marker_text(const QVariant &v)
{
    return v.isNull() ? QStringLiteral("none") : QString::number(v.toInt());
}

using Log = std::vector<std::string>;

// Every signal of the timeline as text, in emission order.
class TimelineRecorder
{
public:
    // The connections have no context object, so they last until the timeline is destroyed. The
    // recorder must therefore outlive the last signal.
    explicit TimelineRecorder(CutTimeline &t)
    {
        QObject::connect(&t, &CutTimeline::selectionChanged, [this](double a, double b) {
            log.push_back(
                (QStringLiteral("selectionChanged(%1,%2)").arg(num(a), num(b))).toStdString());
        });
        QObject::connect(&t, &CutTimeline::blurMarkersChanged,
                         [this](const QVariant &a, const QVariant &b) {
                             log.push_back((QStringLiteral("blurMarkersChanged(%1,%2)")
                                                .arg(marker_text(a), marker_text(b)))
                                               .toStdString());
                         });
        QObject::connect(&t, &CutTimeline::seekRequested, [this](int ms) {
            log.push_back((QStringLiteral("seekRequested(%1)").arg(ms)).toStdString());
        });
        QObject::connect(&t, &CutTimeline::scrubStateChanged, [this](bool on) {
            log.push_back(
                (QStringLiteral("scrubStateChanged(%1)").arg(on ? "true" : "false")).toStdString());
        });
        QObject::connect(&t, &CutTimeline::cutRangeSelected, [this](int i) {
            log.push_back((QStringLiteral("cutRangeSelected(%1)").arg(i)).toStdString());
        });
        QObject::connect(&t, &CutTimeline::blurRangeSelected, [this](int i) {
            log.push_back((QStringLiteral("blurRangeSelected(%1)").arg(i)).toStdString());
        });
        // Each arg call fills the lowest place marker left: the index takes %1, then the pair
        // takes %2 and %3. Index 0 with 1.5 and 3.0 gives cutRangeEdited(0,1.5,3).
        QObject::connect(&t, &CutTimeline::cutRangeEdited, [this](int i, double a, double b) {
            log.push_back((QStringLiteral("cutRangeEdited(%1,%2,%3)").arg(i).arg(num(a), num(b)))
                              .toStdString());
        });
        QObject::connect(&t, &CutTimeline::blurRangeEdited, [this](int i, double a, double b) {
            log.push_back((QStringLiteral("blurRangeEdited(%1,%2,%3)").arg(i).arg(num(a), num(b)))
                              .toStdString());
        });
        QObject::connect(&t, &CutTimeline::viewportChanged, [this](int a, int b, bool z) {
            log.push_back((QStringLiteral("viewportChanged(%1,%2,%3)")
                               .arg(a)
                               .arg(b)
                               .arg(z ? "true" : "false"))
                              .toStdString());
        });
    }

    // The swap leaves the log empty, so a second take returns only the signals sent since the
    // first one.
    Log take()
    {
        Log out;
        out.swap(log);
        return out;
    }

    Log log;
};

// Records the region of every paint event the widget gets.
class PaintSpy : public QObject
{
public:
    explicit PaintSpy(QWidget &w) { w.installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    // Sees each paint before the widget does. Returning false lets the event go on, so the widget
    // still draws itself.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent *>(e)->region());
        return false;
    }
};

// Time stands still until the test writes to now. The function from fn reads the field at each
// call, so a change takes effect at once, even after the timeline has been given the function.
struct ManualClock
{
    double now = 100.0;
    CutTimeline::MonotonicClock fn()
    {
        return [this] { return now; };
    }
};

// A shown timeline of the given size and duration (ms), its paints flushed.
inline std::unique_ptr<CutTimeline> make_timeline(int w, int h, int duration_ms,
                                                  int frame_step_ms = 33)
{
    auto t = std::make_unique<CutTimeline>();
    t->resize(w, h);
    t->setFrameStepMs(frame_step_ms);
    t->setDuration(duration_ms);
    t->show();
    // If the window is not exposed in time, the caller still gets a usable, non-null timeline, but
    // its pending events have not been processed.
    if (!QTest::qWaitForWindowExposed(t.get()))
        return t;
    QApplication::processEvents();
    return t;
}

// Moves with no button held (Qt Test would move the system cursor instead).
inline void hover(QWidget &w, QPoint pos)
{
    // The first NoButton is the button that caused the event, the second the set of buttons held
    // down.
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), w.mapToGlobal(QPointF(pos)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// Returns whether the widget accepted the event.
inline bool wheel(QWidget &w, QPoint pos, int delta_y, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The pixel delta is zero, so only the angle delta carries the movement. One notch of a common
    // mouse wheel is 120.
    QWheelEvent e(QPointF(pos), w.mapToGlobal(QPointF(pos)), QPoint(0, 0), QPoint(0, delta_y),
                  Qt::NoButton, mods, Qt::NoScrollPhase, false);
    // A new event starts out as accepted. Clearing the flag makes a true result the work of a
    // handler.
    e.setAccepted(false);
    QApplication::sendEvent(&w, &e);
    return e.isAccepted();
}

// A drag is press, then one or more move_to calls, then release, all with positions in the
// widget's own coordinates.
inline void press(QWidget &w, QPoint pos)
{
    QTest::mousePress(&w, Qt::LeftButton, {}, pos);
}
inline void move_to(QWidget &w, QPoint pos)
{
    QTest::mouseMove(&w, pos);
}
inline void release(QWidget &w, QPoint pos)
{
    QTest::mouseRelease(&w, Qt::LeftButton, {}, pos);
}

// Returns the full path for the image name, not only the folder. With the variable set to /b/bin
// the image goes to /b/test-screenshots; unset or empty, it goes to the temp folder.
inline QString screenshot_dir_path(const QString &name)
{
    const QString bin = qEnvironmentVariable("PURLO_TEST_BUILD_BIN");
    QDir dir(bin.isEmpty() ? QDir::tempPath() : bin + QStringLiteral("/../test-screenshots"));
    // QDir does not create the folder it names, and saving an image into a missing folder fails.
    // An existing folder is fine here.
    dir.mkpath(QStringLiteral("."));
    return dir.absoluteFilePath(name);
}

} // namespace purlo::test
