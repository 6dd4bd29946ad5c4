// The zoom context ruler and the A/B markers, read from the drawing calls
// they make on a recording paint device.

#include "cut_timeline_test_support.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QTextItem>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Runs the timeline's private drawing methods against a fake paint device and compares the
// rectangles, lines and texts that come out, so no pixels are involved. QPainter hands each
// primitive to the engine inside RecordingDevice, which stores it in call order and adds to a
// running count. The ruler tests go through draw_ruler, while the marker test opens its own
// painters. A device keeps what it has recorded, so a check that needs a fresh count makes a new
// one.
struct DrawnText
{
    QPointF at;
    QString text;
};

class RecordingEngine : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating parts of the drawing, which could turn
    // plain rectangles and lines into other primitives before they arrive here.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    // State changes are dropped, so pen, brush and transform leave no trace in the records.
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { ++calls; }
    Type type() const override { return QPaintEngine::User; }
    void drawRects(const QRectF *r, int n) override
    {
        calls += n;
        rects.insert(rects.end(), r, r + n);
    }
    // The integer overloads feed the same lists as the floating point ones, so a test need not
    // know which kind the drawing code used.
    void drawRects(const QRect *r, int n) override
    {
        calls += n;
        for (int i = 0; i < n; ++i)
            rects.emplace_back(r[i]);
    }
    void drawLines(const QLineF *l, int n) override
    {
        calls += n;
        lines.insert(lines.end(), l, l + n);
    }
    void drawLines(const QLine *l, int n) override
    {
        calls += n;
        for (int i = 0; i < n; ++i)
            lines.emplace_back(l[i]);
    }
    void drawPath(const QPainterPath &) override { ++calls; }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { ++calls; }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        ++calls;
        texts.push_back({p, item.text()});
    }

    int calls = 0;
    std::vector<QRectF> rects;
    std::vector<QLineF> lines;
    std::vector<DrawnText> texts;
};

// Same logical resolution as the screen, so text widths match the widget's.
class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size) : size_(size) {}
    QPaintEngine *paintEngine() const override { return &engine; }
    // Mutable because paintEngine() is const but has to hand out a non-const engine.
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        const int dpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
        switch (m) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt reads this metric as a scaled integer, so the bare scale factor stands for a
            // ratio of 1.0.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(m);
        }
    }

private:
    QSize size_;
};

// The returned reference points into dev, so the device has to outlive it.
RecordingEngine &draw_ruler(CutTimeline &t, RecordingDevice &dev)
{
    QPainter p(&dev);
    p.setFont(t.font());
    t._draw_zoom_context_ruler(p, QRectF(t.rect()));
    p.end();
    return dev.engine;
}

std::vector<QString> texts_of(const RecordingEngine &e)
{
    std::vector<QString> out;
    for (const auto &t : e.texts)
        out.push_back(t.text);
    return out;
}

std::unique_ptr<CutTimeline> timeline(int w, int duration_ms)
{
    auto t = std::make_unique<CutTimeline>();
    t->resize(w, 82);
    t->setDuration(duration_ms);
    return t;
}

TEST(CutTimeline_Ruler, NothingIsDrawnUnzoomedWithoutMediaOrWithAnEmptyWindow)
{
    auto t = timeline(1000, 60000);
    for (double f : {1.0, 1.001}) {
        // Written straight to the field to skip the setter; 1.001 is close enough to 1 to count as
        // unzoomed.
        t->_zoom_factor = f;
        RecordingDevice dev({1000, 82});
        EXPECT_EQ(draw_ruler(*t, dev).calls, 0) << f;
    }
    t->setZoomFactor(2.0);
    t->_view_start_ms = 60000; // a stored start at the media end
    RecordingDevice dev({1000, 82});
    EXPECT_EQ(draw_ruler(*t, dev).calls, 0);

    auto none = timeline(1000, 0);
    // Without a duration setZoomFactor would stay at 1.0, so the field is set directly to make
    // missing media the reason for drawing nothing.
    none->_zoom_factor = 4.0;
    RecordingDevice dev2({1000, 82});
    EXPECT_EQ(draw_ruler(*none, dev2).calls, 0);
}

TEST(CutTimeline_Ruler, BarWindowEdgesAndAllFourLabels)
{
    auto t = timeline(1000, 600000);
    t->setZoomFactor(4.0, 300000); // visible 225000..375000
    RecordingDevice dev({1000, 82});
    const RecordingEngine &e = draw_ruler(*t, dev);
    ASSERT_EQ(e.rects.size(), 2u);
    EXPECT_EQ(e.rects[0], QRectF(0, 6, 1000, 6));
    // 225000 of 600000 ms on 1000 px is x 375, and the 150000 ms window takes 250 px.
    EXPECT_EQ(e.rects[1], QRectF(375, 6, 250, 6));
    ASSERT_EQ(e.lines.size(), 2u);
    EXPECT_EQ(e.lines[0], QLineF(375, 4, 375, 14));
    EXPECT_EQ(e.lines[1], QLineF(625, 4, 625, 14));
    EXPECT_EQ(texts_of(e), (std::vector<QString>{"0:00", "3:45", "6:15", "10:00"}));
}

TEST(CutTimeline_Ruler, LabelsTooCloseToAnEarlierOneAreLeftOut)
{
    // At the start the window's start label would sit on 0:00.
    auto start = timeline(1000, 60000);
    start->setZoomFactor(2.0, 0);
    RecordingDevice dev1({1000, 82});
    EXPECT_EQ(texts_of(draw_ruler(*start, dev1)), (std::vector<QString>{"0:00", "0:30", "1:00"}));

    // At the end the window's end label is drawn where the media end's would be.
    auto end = timeline(1000, 60000);
    // The window is 30000..60000, so its end and the media end would both read 1:00; a single 1:00
    // shows that one was left out.
    end->setZoomFactor(2.0, 60000);
    RecordingDevice dev2({1000, 82});
    const RecordingEngine &e2 = draw_ruler(*end, dev2);
    EXPECT_EQ(texts_of(e2), (std::vector<QString>{"0:00", "0:30", "1:00"}));

    // Too narrow for two labels 3 px apart: the earlier one wins.
    auto narrow = timeline(30, 3600000);
    // The window is 3600000 / 32 = 112500 ms, which is 0.9375 px on a 30 px widget.
    narrow->setZoomFactor(32.0, 1800000);
    RecordingDevice dev3({30, 82});
    const RecordingEngine &e3 = draw_ruler(*narrow, dev3);
    ASSERT_FALSE(e3.texts.empty());
    EXPECT_EQ(e3.texts[0].text, "0:00");
    // How many labels fit depends on the font, so the test asks just that at least one is missing.
    EXPECT_LT(e3.texts.size(), 4u);
    // The window is under 2 px on this scale and is drawn 2 px wide.
    ASSERT_EQ(e3.rects.size(), 2u);
    EXPECT_DOUBLE_EQ(e3.rects[1].width(), 2.0);
}

TEST(CutTimeline_Markers, LinesAreClampedToTheWidgetAndNothingIsDrawnWithoutMarkers)
{
    auto t = timeline(1000, 10000);
    t->setZoomFactor(4.0, 5000); // view 3750..6250
    RecordingDevice dev({1000, 82});
    {
        // The inner block ends this painter before the next one opens, since a device takes one
        // active painter at a time.
        QPainter p(&dev);
        t->_draw_ab_markers(p, QRectF(0, 0, 1000, 82), 50, 18, std::nullopt, std::nullopt, Qt::red);
    }
    EXPECT_EQ(dev.engine.calls, 0);
    {
        QPainter p(&dev);
        p.setFont(t->font());
        t->_draw_ab_markers(p, QRectF(0, 0, 1000, 82), 50, 18, 1000, 9000, Qt::red);
    }
    ASSERT_EQ(dev.engine.lines.size(), 2u);
    // In this view 1000 ms would fall at x -1100 and 9000 ms at x 2100; both lines are pulled to
    // the nearest edge and keep their labels. Vertically they reach 10 px past the band: 50 - 10 =
    // 40 and 50 + 18 + 10 = 78.
    EXPECT_EQ(dev.engine.lines[0], QLineF(0, 40, 0, 78));
    EXPECT_EQ(dev.engine.lines[1], QLineF(1000, 40, 1000, 78));
    ASSERT_EQ(dev.engine.texts.size(), 2u);
    EXPECT_EQ(dev.engine.texts[0].text, "A");
    EXPECT_EQ(dev.engine.texts[1].text, "B");
}

} // namespace
