#pragma once

// What one run of an export works out once and every stage reads or
// replaces: the tools, the workspace, the source facts, the cut plan, the
// working file and the audio work left for the final pass. One per export,
// owned by ExportWorker::run.

#include "media/video_packets.h"
#include "model/range.h"
#include "model/srt_cue.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace purlo {

struct ProfanityFindings;
class BackgroundRun;
class FinalNamesClaim;

struct ExportRunContext
{
    // Set-up.
    QString ffmpeg;
    QString td;
    QString cut_srt;
    // The cues cut_srt holds after a cut, in its order, with their times
    // before they were written in whole milliseconds: what the mutes follow.
    std::vector<SrtCue> cut_cues;

    // Source facts.
    QString source_path;
    double dur = 0.0;
    bool has_video = false;
    bool has_audio = false;
    std::optional<QString> source_vcodec;
    int sel_audio_index = 0;
    int selected_audio_channels = 0;
    QString out_suffix;
    QString cut_video;
    QString acodec_out;
    bool force_stereo_for_aac = false;
    std::optional<long long> v_bps;
    std::optional<long long> a_bps;

    // Removal, kept and effect ranges, in source time.
    std::vector<Range> requested_removed;
    double requested_removed_s = 0.0;
    std::vector<Range> requested_keeps;
    std::vector<Range> requested_blur_ranges;
    QList<QVariantMap> requested_blur_masks;
    bool blur_stage_enabled = false;

    QString auto_nudity_mode_resolved;
    bool auto_nudity_enabled = false;
    bool auto_nudity_cut_mode = false;
    bool auto_nudity_normal_mode = false;
    std::vector<Range> auto_nudity_detected_source_ranges;
    std::vector<Range> auto_nudity_cut_ranges;

    // Cut plan.
    std::vector<Range> removed_m;
    std::vector<Range> keeps;
    bool has_cuts = false;
    bool use_keyframe_only = false;
    bool smart_cut_hybrid_mode = false;
    // The source's packet scan, run beside its keyframe scan, and its result
    // once read.
    std::shared_ptr<BackgroundRun> source_packet_scan;
    std::optional<std::vector<VideoPacket>> source_packets;
    // The stream copy's audio, started from the key packets before the
    // keyframe scan ended, with its filter graph.
    std::shared_ptr<BackgroundRun> early_stream_copy_audio;
    QString early_stream_copy_audio_graph;

    // The current media file of the export.
    QString working_video;

    // Audio work the cut left for the final pass.
    bool smart_cut_audio_sync_deferred = false;
    // Where the cut file's first picture shows (as players and FFmpeg place
    // it, from the file's start) minus where the re-timed subtitles put it:
    // container quirks such as the priming of AAC in Matroska; added to
    // every re-timed cue.
    double subtitle_offset_s = 0.0;
    // The bitrate packet scan was left for a road that needs it.
    bool packet_bitrate_scan_deferred = false;
    bool hybrid_audio_rebuild_deferred = false;
    std::optional<QString> hybrid_deferred_video_path;
    // The kept frames' spans on FFmpeg's time line of the source: where the
    // deferred audio is cut.
    std::vector<Range> hybrid_deferred_keep_ranges;
    double hybrid_deferred_expected_keep_s = 0.0;

    // What profanity detection found, for the censored output that follows.
    std::shared_ptr<ProfanityFindings> profanity_findings;

    // The subtitle goes out together with the media (stage_outputs.h): written
    // beside out_srt under this temporary name, moved into place right before
    // the media, and taken back when the media does not follow.
    QString staged_srt;
    // The file out_srt held, under a second name while the media follows.
    QString replaced_srt;
    bool srt_in_place = false;
    // Both final files are in place.
    bool outputs_final = false;
    // The export's hold on out_video's and out_srt's names, from its first
    // move onto them until they are final or undone.
    std::shared_ptr<FinalNamesClaim> final_claim;
};

} // namespace purlo
