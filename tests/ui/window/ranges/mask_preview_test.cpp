// The mask the video view shows at the playhead.

#include "ranges_world.h"

#include "model/mask_payload.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>

#include "model/app_constants.h"
#include "services/settings.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Counts the paints of a widget.
struct PaintCounter : QObject
{
    // Tests set this back to zero between phases, so a count covers only the steps since then.
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the widget still paints while it is being
        // counted.
        return false;
    }
};

} // namespace

TEST(Ranges_MaskPreview, HitPaddingFollowsTheFrameLength)
{
    struct Case
    {
        int frame_ms;
        int inside_lo;
        int inside_hi;
    };
    // The range is 2000 to 3000 ms, widened at both ends by one frame. 33 and 42 are used as they
    // are, 10 is raised to 12 and 100 is lowered to 50. A length of zero or less falls back to 20,
    // giving 1980 to 3020.
    for (const Case c : {Case{33, 1967, 3033}, Case{42, 1958, 3042}, Case{10, 1988, 3012},
                         Case{100, 1950, 3050}, Case{0, 1980, 3020}, Case{-5, 1980, 3020}}) {
        RangesWorld world;
        world.s()._frame_step_ms = c.frame_ms;
        world.s().blur_ranges = {Range(2.0, 3.0)};
        const auto hits = [&](int ms) {
            return !world.r()._blur_range_indices_for_position(ms / 1000.0).empty();
        };
        EXPECT_TRUE(hits(c.inside_lo)) << c.frame_ms;
        EXPECT_TRUE(hits(c.inside_hi)) << c.frame_ms;
        // One millisecond beyond the padding must miss, which pins the limits exactly.
        EXPECT_FALSE(hits(c.inside_lo - 1)) << c.frame_ms;
        EXPECT_FALSE(hits(c.inside_hi + 1)) << c.frame_ms;
    }
    RangesWorld world;
    world.s().blur_ranges = {Range(1, 4), Range(2, 5)};
    EXPECT_EQ(world.r()._blur_range_indices_for_position(3.0), (std::vector<int>{0, 1}));
    // Where ranges overlap, the single-index lookup takes the later one in the list.
    EXPECT_EQ(world.r()._blur_range_index_for_position(3.0), 1);
    EXPECT_FALSE(world.r()._blur_range_index_for_position(9.0));
}

TEST(Ranges_MaskPreview, FourBranches)
{
    // Both masks are normalised first, because the view's getters compared below return normalised
    // payloads.
    const QVariantMap a = normalized_blur_mask_payload(stroke_payload(0.1, 0.1, 0.2, 0.2));
    const QVariantMap drawn = normalized_blur_mask_payload(stroke_payload(0.6, 0.6, 0.7, 0.7));
    // canvas is the mask expected in the editable layer, reference the one expected behind it, and
    // visible whether the overlay shows.
    struct Case
    {
        const char *name;
        bool drawing;
        int row;
        bool pending;
        int pos_ms;
        bool visible;
        QVariantMap canvas;
        QVariantMap reference;
    };
    // The saved range is 1 to 2 s, so 1500 ms is inside and 5000 ms outside. A pending drawing
    // keeps the canvas, and the saved mask moves to the reference layer while the playhead is
    // inside. With nothing pending the saved mask takes the canvas itself, and outside the range
    // both layers are empty.
    const std::vector<Case> cases{
        {"drawing, no row, in range", true, -1, true, 1500, true, drawn, a},
        {"drawing, row, outside", true, 0, false, 5000, false, {}, {}},
        {"drawing, row, inside", true, 0, false, 1500, true, a, {}},
        {"idle, pending mask", false, -1, true, 5000, true, drawn, {}},
        {"idle, pending, in range", false, -1, true, 1500, true, drawn, a},
        {"idle, in range", false, -1, false, 1500, true, a, {}},
        {"idle, out of range", false, -1, false, 5000, false, {}, {}},
    };
    for (const Case &c : cases) {
        RangesWorld world;
        world.load(10000);
        world.s().blur_ranges = {Range(1, 2)};
        world.s().blur_range_masks = {a};
        world.r().refresh_blur_range_list(c.row);
        world.view().setBlurDrawEnabled(c.drawing);
        if (c.pending)
            world.view().setBlurMaskPayload(drawn);
        // The flag is set by hand after the payload, since filling the canvas from code is not a
        // drawn stroke.
        world.s()._pending_blur_mask_context = c.pending;
        if (c.row >= 0 && !c.drawing)
            world.view().clearBlurMask();
        // This call picks the branch from the state prepared above and the given position.
        world.r()._update_blur_preview_visibility_for_ms(c.pos_ms);
        EXPECT_EQ(world.view().blurMaskPayloadNormalized(), c.canvas) << c.name;
        EXPECT_EQ(world.view().blurReferenceMaskPayloadNormalized(), c.reference) << c.name;
        EXPECT_EQ(world.view()._blur_overlay_preview_visible, c.visible) << c.name;
    }
}

TEST(Ranges_MaskPreview, SteadyPlaybackPushesTheMaskOnce)
{
    RangesWorld world;
    world.show();
    world.load(10000);
    world.s().blur_ranges = {Range(1, 3), Range(5, 7)};
    world.s().blur_range_masks = {stroke_payload(0.1, 0.1, 0.2, 0.2),
                                  stroke_payload(0.5, 0.5, 0.6, 0.6)};
    world.r().refresh_blur_range_list(-1);
    PaintCounter counter;
    // The filter goes on the viewport, because a Qt scroll area paints its content there and not
    // on the outer widget.
    world.view().viewport()->installEventFilter(&counter);
    world.r()._update_blur_preview_visibility_for_ms(1100);
    QCoreApplication::processEvents();
    // The first push must paint; otherwise the zero expected below would prove nothing.
    EXPECT_GT(counter.paints, 0);
    const QVariantMap first = world.view().blurMaskPayloadNormalized();
    EXPECT_EQ(stroke_count(first), 1);
    counter.paints = 0;
    // Ticks 33 ms apart run from 1133 to 2882 ms, all inside the first range. The mask is the same
    // at each, so not one repaint is allowed.
    for (int ms = 1133; ms < 2900; ms += 33) {
        world.r()._update_blur_preview_visibility_for_ms(ms);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0);
    // 5500 ms falls in the second range, whose mask differs, so the view has to repaint.
    world.r()._update_blur_preview_visibility_for_ms(5500);
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_NE(world.view().blurMaskPayloadNormalized(), first);
    world.r()._update_blur_preview_visibility_for_ms(8000);
    EXPECT_TRUE(world.view().blurMaskPayloadNormalized().isEmpty());
    world.view().viewport()->removeEventFilter(&counter);
}

TEST(Ranges_MaskPreview, FreshMaskFlagAndMergeOfThePendingCanvas)
{
    RangesWorld world;
    world.load();
    world.s()._blur_clear_on_next_draw = true;
    // Reading the flag also clears it, so the second call finds nothing to do.
    EXPECT_TRUE(world.r()._consume_pending_new_blur_mask_clear());
    EXPECT_FALSE(world.r()._consume_pending_new_blur_mask_clear());
    const QVariantMap s1 = stroke_payload(0.1, 0.1, 0.2, 0.2);
    const QVariantMap s2 = stroke_payload(0.3, 0.3, 0.4, 0.4);
    world.s().blur_ranges = {Range(1, 2)};
    world.s().blur_range_masks = {s1};
    world.r().refresh_blur_range_list(0);
    // The canvas only shows the saved mask and nothing is pending, so there is nothing to merge.
    EXPECT_FALSE(world.r()._merge_pending_canvas_mask_into_selected_blur_range());
    world.view().setBlurMaskPayload(merge_blur_mask_payloads(s1, s2));
    world.s()._pending_blur_mask_context = true;
    EXPECT_TRUE(world.r()._merge_pending_canvas_mask_into_selected_blur_range());
    // The saved mask holds s1 and the canvas holds s1 and s2. The result is two strokes, not
    // three: the shared one is not stored twice.
    EXPECT_EQ(stroke_count(world.s().blur_range_masks.at(0)), 2);
}

TEST(Ranges_EffectSettings, GettersFallBackAndTheComboSavesAtOnce)
{
    // A settings file of this test's own when this process has not read one yet.
    TempDir appdata;
    EnvGuard appdata_env;
    // The folder is set before the window is built, so a first read of the settings already finds
    // it.
    appdata_env.set("LOCALAPPDATA", QFile::encodeName(appdata.path()));
    RangesWorld world;
    struct Case
    {
        QString effect;
        int strength;
        QString mode;
        QString effect_out;
        int strength_out;
        QString mode_out;
    };
    // An unknown effect falls back to blur and an unknown mode to normal, while an empty mode
    // means off. Case and outer blanks are ignored. Strength is held between 4 and 16: 40 becomes
    // 16, 2 becomes 4 and 13 stays.
    for (const Case &c : {Case{"sepia", 40, "CUT", "blur", 16, "cut"},
                          Case{" Pixelate ", 2, "extreme", "pixelate", 4, "normal"},
                          Case{"black", 13, "", "black", 13, "off"}}) {
        world.s()._standalone_mask_effect_mode = c.effect;
        world.s()._standalone_mask_strength_value = c.strength;
        world.s()._auto_nudity_mode_value = c.mode;
        EXPECT_EQ(world.r()._current_standalone_mask_effect(), c.effect_out);
        EXPECT_EQ(world.r()._current_standalone_mask_strength(), c.strength_out);
        EXPECT_EQ(world.r()._current_auto_nudity_mode(), c.mode_out);
    }
    QVariantMap settings = _load_config();
    // An unrelated key, to show that saving the effect keeps the other settings.
    settings.insert("keep_me", "yes");
    _save_config(settings);
    {
        // The combo is first put on index 0 silently. Had it already stood on 1, the change below
        // would send no signal and save nothing.
        const QSignalBlocker blocker(world.ui().in_blur_effect);
        world.ui().in_blur_effect->setCurrentIndex(0);
    }
    world.ui().in_blur_effect->setCurrentIndex(1);
    const QVariantMap saved = _load_config();
    EXPECT_EQ(saved.value("standalone_mask_effect").toString(), "black");
    EXPECT_EQ(saved.value("keep_me").toString(), "yes");
    EXPECT_EQ(world.s()._standalone_mask_effect_mode, "black");
    // With its data removed, the entry has only its text to go by, and "Pixelated" still has to
    // give "pixelate".
    world.ui().in_blur_effect->setItemData(2, QVariant());
    world.ui().in_blur_effect->setItemText(2, "Pixelated");
    world.ui().in_blur_effect->setCurrentIndex(2);
    EXPECT_EQ(world.s()._standalone_mask_effect_mode, "pixelate");
    // Both keys are taken out again, as later tests in the same process may read the same settings
    // file.
    settings.remove("keep_me");
    settings.remove("standalone_mask_effect");
    _save_config(settings);
}
