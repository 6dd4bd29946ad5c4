// Play and pause, cut skipping during playback, and Play Ranges.

#include "ui/window/playback/playback.h"

#include "model/python_semantics.h"
#include "model/range.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"

#include <QMediaPlayer>

#include <algorithm>

namespace purlo {

std::vector<std::pair<qint64, qint64>> Playback::_normalized_preview_ranges_ms()
{
    WindowState &s = w_.state();
    const qint64 dur = std::max<qint64>(0, player_duration());
    std::vector<std::pair<qint64, qint64>> out;
    for (const Range &range : merge_ranges(s.cut_ranges)) {
        qint64 start = std::max<qint64>(0, qint64(py::round_half_even(range.start_s() * 1000.0)));
        qint64 end = std::max<qint64>(0, qint64(py::round_half_even(range.end_s() * 1000.0)));
        if (dur > 0) {
            if (start >= dur)
                continue;
            end = std::min(end, dur);
        }
        if (end > start)
            out.emplace_back(start, end);
    }
    return out;
}

std::optional<qint64> Playback::_defined_cut_skip_target_ms(qint64 pos_ms)
{
    const qint64 current = std::max<qint64>(0, pos_ms);
    for (const auto &[start, end] : _normalized_preview_ranges_ms()) {
        if (start > current)
            return std::nullopt;
        if (current < end)
            return end;
    }
    return std::nullopt;
}

bool Playback::_skip_defined_cut_during_playback(qint64 pos_ms)
{
    WindowState &s = w_.state();
    if (s._range_preview_active || s._scrubbing || s._preview_prime_inflight || !player_playing()) {
        s._cut_skip_seek_target_ms.reset();
        return false;
    }
    const std::optional<qint64> target = _defined_cut_skip_target_ms(pos_ms);
    if (!target) {
        s._cut_skip_seek_target_ms.reset();
        return false;
    }
    if (s._cut_skip_seek_target_ms == target)
        return true;
    s._cut_skip_seek_target_ms = target;
    _seek_now(*target);
    return true;
}

void Playback::toggle_play()
{
    WindowState &s = w_.state();
    PreviewPlayer *player = s.player;
    if (!player)
        return;
    // The silent run that shows a paused seek's picture is no playing: Space plays from the
    // picture it was going to show. A player that has reached the end may still read as
    // playing too: nothing plays there.
    const std::optional<qint64> primed_to = end_prime_for_play();
    const bool ended = player->mediaStatus() == QMediaPlayer::EndOfMedia;
    if (!primed_to && player_playing() && !ended) {
        player->pause();
        return;
    }
    // Play starts where the picture is going: a target the player has not
    // reached yet is sent first (it waits for the seek in flight).
    const std::optional<qint64> going_to =
        _key_seek_target_ms() ? _key_seek_target_ms() : primed_to;
    forget_step_target();
    // At the very end the player starts again from the start, as it does when asked to play
    // there. It is sent to the start first and the seek to the end still on its way is
    // dropped: else the picture shows the start, the end's seek lands and the end stops it.
    const qint64 d = player->duration();
    const qint64 shown = going_to.value_or(player_position(0));
    const qint64 half_frame = std::max<qint64>(1, s._frame_step_ms / 2);
    const bool at_end = d > 0 && (ended || shown >= d - half_frame);
    if (at_end && !(s._range_preview_active && !s._range_preview_ranges_ms.empty())) {
        restarted_from_end_at_ = w_.now_s();
        restart_from_start();
        return;
    }
    if (going_to && (seek_busy() || player_position(-1) != *going_to))
        _seek_now(*going_to);
    const auto &ranges = s._range_preview_ranges_ms;
    if (s._range_preview_active && !ranges.empty()) {
        const int index = std::clamp(s._range_preview_index, 0, int(ranges.size()) - 1);
        const auto [start, end] = ranges[size_t(index)];
        const qint64 position = std::max<qint64>(0, player->position());
        if (position < start || position >= end)
            _seek_now(start);
    } else if (const std::optional<qint64> target =
                   _defined_cut_skip_target_ms(player->position())) {
        _seek_now(*target);
    }
    player->play();
}

std::optional<qint64> Playback::end_prime_for_play()
{
    WindowState &s = w_.state();
    if (!s._preview_prime_inflight)
        return std::nullopt;
    s._preview_prime_inflight = false;
    const qint64 target = std::max<qint64>(0, s._preview_prime_target_ms.value_or(0));
    s._preview_prime_target_ms.reset();
    const std::optional<bool> muted = s._preview_prime_prev_muted;
    s._preview_prime_prev_muted.reset();
    if (muted && s.audio) {
        try {
            s.audio->setMuted(*muted);
        } catch (...) {
        }
    }
    s._preview_decoder_primed = true;
    return target;
}

void Playback::restart_from_start()
{
    PreviewPlayer *player = w_.state().player;
    if (!player)
        return;
    settle_ms_.reset();
    _seek_now(_defined_cut_skip_target_ms(0).value_or(0));
    player->play();
}

bool Playback::_take_late_end_after_restart()
{
    const PreviewPlayer *player = w_.state().player;
    if (!restarted_from_end_at_ || !player)
        return false;
    // The player's reported position may still be the end's: only time tells. Playing from
    // the start reaches the end no sooner than half the length, the bound for short media.
    const double d_s = double(player->duration()) / 1000.0;
    const double late_for_s = std::min(1.5, d_s / 2.0);
    if (d_s <= 0 || w_.now_s() - *restarted_from_end_at_ > late_for_s) {
        restarted_from_end_at_.reset();
        return false;
    }
    restart_from_start();
    return true;
}

void Playback::play_selected_ranges()
{
    WindowState &s = w_.state();
    if (s._export_busy) {
        show_status(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return;
    }
    if (!s.video_path || s.video_path->isEmpty() || !s._media_ready) {
        show_status(QStringLiteral("Load media first."), 2000);
        return;
    }
    const std::vector<std::pair<qint64, qint64>> ranges = _normalized_preview_ranges_ms();
    if (ranges.empty()) {
        w_.dialogs().information(&w_, QStringLiteral("No ranges"),
                                 QStringLiteral("Add cut ranges first, then use Play Ranges."));
        return;
    }
    int index = w_.ranges()._selected_cut_range_index();
    if (index < 0 || index >= int(ranges.size()))
        index = 0;
    s._range_preview_active = true;
    s._range_preview_ranges_ms = ranges;
    s._range_preview_index = index;
    _seek_now(ranges[size_t(index)].first);
    s.player->play();
    show_status(QStringLiteral("Playing cut ranges from C%1...").arg(index + 1), 2500);
}

void Playback::_advance_range_preview(qint64 pos_ms)
{
    WindowState &s = w_.state();
    // The seeks below report their positions at once; those must not step again.
    if (advancing_range_preview_)
        return;
    if (!s._range_preview_active || s._range_preview_ranges_ms.empty())
        return;
    if (!player_playing())
        return;
    const int count = int(s._range_preview_ranges_ms.size());
    const int index = std::clamp(s._range_preview_index, 0, count - 1);
    const auto [start, end] = s._range_preview_ranges_ms[size_t(index)];
    if (pos_ms < start || pos_ms < end - 10)
        return;
    advancing_range_preview_ = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{advancing_range_preview_};
    const int next = index + 1;
    if (next >= count) {
        _seek_now(end);
        _stop_range_preview(true, QStringLiteral("Finished selected range playback."), 2500);
    } else {
        s._range_preview_index = next;
        _seek_now(s._range_preview_ranges_ms[size_t(next)].first);
    }
}

void Playback::_stop_range_preview(bool pause, const QString &status_text, int timeout_ms)
{
    WindowState &s = w_.state();
    const bool was_running = s._range_preview_active;
    s._range_preview_active = false;
    s._range_preview_ranges_ms.clear();
    s._range_preview_index = 0;
    s._cut_skip_seek_target_ms.reset();
    if (pause && s.player) {
        try {
            s.player->pause();
        } catch (...) {
        }
    }
    if (was_running && !status_text.isEmpty())
        show_status(status_text, timeout_ms);
}

} // namespace purlo
