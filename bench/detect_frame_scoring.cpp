// Frames per second of nudity frame scoring on 640x360 JPEG samples, with the
// real ONNX Runtime and a generated detector of the real shapes
// (1x3x640x640 in, 1x9x8400 out), beside a bare run of the same session on a
// ready tensor, beside an anchor pipeline written plainly with the same
// session, and the per-frame cost of our own pre- and post-processing.
//
//   bench_detect_frame_scoring [frames] [rounds]

#include "detect/detector_runtime.h"
#include "detect/explicit_detection.h"
#include "detect/frame_scoring.h"
#include "detect/letterbox_geometry.h"
#include "detect/vision_functions.h"
#include "media_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <exception>
#include <vector>

using namespace purlo;

namespace {

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// Writes count JPEG samples into dir with ffmpeg and returns their full paths in frame order. The
// source is made one second longer than needed, so the frame limit ends the run and not the end of
// the pattern: 48 frames at 12 per second fill 4 s, and the source lasts 5 s, or 60 frames.
QStringList make_frames(const QString &dir, int count)
{
    // A moving test pattern, sampled the way an export samples its source.
    const int rc = test::run_program(
        test::ffmpeg_path(),
        {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
         QStringLiteral("testsrc2=size=640x360:rate=12:duration=%1")
             .arg(double(count) / 12.0 + 1.0),
         "-frames:v", QString::number(count), "-q:v", "2", dir + "/frame_%06d.jpg"});
    // main calls this inside its try block, so a failed ffmpeg run ends the bench with exit code
    // 1.
    if (rc != 0)
        throw std::runtime_error("ffmpeg could not write the sample frames");
    QStringList frames;
    // The six-digit zero padding makes the sort by name the same as the frame order. The name
    // filter matters because dir is also handed out as LOCALAPPDATA, where other files may appear.
    for (const QString &name : QDir(dir).entryList({"frame_*.jpg"}, QDir::Files, QDir::Name))
        frames << dir + "/" + name;
    return frames;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so such an argument, like a zero or negative one,
    // becomes 1; the default applies only when the argument is absent.
    const int frame_count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 48;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString build = QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath();
    const QString pack = build + "/test-pack/detect";
    const QString model = build + "/test-models/detect/bench_640.onnx";
    // Exit code 2 means the generated model or pack is not built yet; 1 is kept for a failure
    // during the run.
    if (!QFileInfo(model).isFile() || !QFileInfo(pack).isDir()) {
        std::fprintf(stderr, "build the targets purlo_detect_test_pack first (%s)\n",
                     qPrintable(model));
        return 2;
    }
    QTemporaryDir work;
    // These are set before the first detector call below, so that whatever reads them there gets
    // the generated pack and model. The temporary directory goes away when main returns.
    qputenv("ProgramData", pack.toUtf8());
    qputenv("PURLO_AUTO_NUDITY_DETECTOR_PATH", model.toUtf8());
    qputenv("LOCALAPPDATA", work.path().toUtf8());

    try {
        const QStringList frames = make_frames(work.path(), frame_count);
        const AutoNudityDetectorRuntimePtr runtime = _load_auto_nudity_detector_runtime();
        const VisionFunctions vision = VisionFunctions::load();
        const int S = runtime->input_size;
        std::printf("model %s, input %d, providers %s, intra-op threads %d\n",
                    qPrintable(QFileInfo(model).fileName()), S,
                    qPrintable(runtime->providers.join(",")),
                    _auto_nudity_intra_op_threads(QThread::idealThreadCount()));
        std::printf("%lld frames of 640x360 JPEG, %d rounds\n", (long long)frames.size(), rounds);

        // Warm both paths once.
        _score_auto_nudity_frame_paths(frames.mid(0, 2), QStringLiteral("normal"));

        QElapsedTimer t;
        t.start();
        qsizetype flagged = 0;
        // The flagged count adds up over the rounds, as the anchor's does, so the two printed
        // totals can be compared directly.
        for (int r = 0; r < rounds; ++r)
            flagged += _score_auto_nudity_frame_paths(frames, QStringLiteral("normal")).count(true);
        const double scoring_s = seconds(t);
        // Frame runs over all rounds, 48 * 3 = 144 by default. It divides the scoring, bare and
        // anchor times, which each cover that many runs.
        const double n = double(frames.size()) * rounds;

        // The same session on a ready tensor: what the library alone costs.
        const std::optional<BgrImage> first = vision.read_image_bgr(frames.front());
        // One buffer of 3 * S * S floats, 1,228,800 for an input of 640, serves every later stage.
        // Each letterbox call overwrites it.
        std::vector<float> tensor(size_t(3) * S * S);
        const LetterboxGeometry g = letterbox_geometry(first->cols, first->rows, S);
        vision.letterbox_to_tensor(*first, g, tensor.data());
        t.restart();
        for (qsizetype i = 0; i < qsizetype(n); ++i)
            runtime->session->run(runtime->input_name, tensor.data(), {1, 3, S, S});
        const double bare_s = seconds(t);

        // Our stages one by one.
        t.restart();
        // The decoded images stay in memory so that the next stage can time the letterbox without
        // any file reading.
        std::vector<BgrImage> images;
        for (const QString &f : frames)
            images.push_back(*vision.read_image_bgr(f));
        const double read_s = seconds(t);
        t.restart();
        for (const BgrImage &img : images)
            vision.letterbox_to_tensor(img, letterbox_geometry(img.cols, img.rows, S),
                                       tensor.data());
        const double prep_s = seconds(t);
        // This run falls between two timings and counts in neither. The tensor still holds the
        // last frame, so its output is that frame's.
        const std::vector<OnnxTensor> out =
            runtime->session->run(runtime->input_name, tensor.data(), {1, 3, S, S});
        t.restart();
        // The same output is decoded once per frame, so this time reflects the candidates of a
        // single frame. The first image's geometry fits because all samples are 640x360.
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const AutoNudityCandidates c =
                _auto_nudity_decode_detector_output(out.front(), g, first->cols, first->rows,
                                                    QStringLiteral("normal"), runtime->labels);
            if (!c.kept_meta.isEmpty())
                vision.nms_boxes(c.nms_boxes, c.nms_scores, 0.01f, 0.45f);
        }
        const double post_s = seconds(t);

        // The anchor: the same pipeline written plainly, frame by frame, with
        // the same session (image read, letterbox, run, decode, suppression).
        t.restart();
        qsizetype anchor_flagged = 0;
        for (int r = 0; r < rounds; ++r) {
            for (const QString &f : frames) {
                const std::optional<BgrImage> img = vision.read_image_bgr(f);
                // A frame that cannot be read is never flagged, though n still counts it.
                if (!img)
                    continue;
                const LetterboxGeometry lg = letterbox_geometry(img->cols, img->rows, S);
                vision.letterbox_to_tensor(*img, lg, tensor.data());
                const std::vector<OnnxTensor> o =
                    runtime->session->run(runtime->input_name, tensor.data(), {1, 3, S, S});
                const AutoNudityCandidates c = _auto_nudity_decode_detector_output(
                    o.front(), lg, img->cols, img->rows, QStringLiteral("normal"), runtime->labels);
                // A frame counts as flagged when at least one box survives suppression; without
                // candidates the suppression is not called.
                if (!c.kept_meta.isEmpty() &&
                    !vision.nms_boxes(c.nms_boxes, c.nms_scores, 0.01f, 0.45f).empty())
                    ++anchor_flagged;
            }
        }
        const double anchor_s = seconds(t);

        // The single stages went over the frames once, not once per round, so they are divided by
        // the frame count alone.
        const double per = double(frames.size());
        std::printf("frame scoring          : %8.2f frames/s  (%6.2f ms/frame, %lld flagged)\n",
                    n / scoring_s, 1000.0 * scoring_s / n, (long long)flagged);
        // The ratio is time over time, so below 1 means frame scoring beat the plain pipeline: 2.0
        // s against 2.5 s prints 0.80.
        std::printf("anchor pipeline, plain : %8.2f frames/s  (%6.2f ms/frame, %lld flagged)  "
                    "ratio scoring/anchor %.2f\n",
                    n / anchor_s, 1000.0 * anchor_s / n, (long long)anchor_flagged,
                    scoring_s / anchor_s);
        std::printf("bare ONNX Runtime run  : %8.2f frames/s  (%6.2f ms/frame)\n", n / bare_s,
                    1000.0 * bare_s / n);
        // A difference of two wall times: 7.20 s of scoring and 5.76 s bare over 144 runs give 10
        // ms. It need not equal the sum of the three stages below, which are timed separately.
        std::printf("our overhead per frame : %8.2f ms  (scoring minus bare run)\n",
                    1000.0 * (scoring_s - bare_s) / n);
        std::printf("  JPEG read            : %8.2f ms\n", 1000.0 * read_s / per);
        std::printf("  letterbox to tensor  : %8.2f ms\n", 1000.0 * prep_s / per);
        std::printf("  decode + suppression : %8.2f ms\n", 1000.0 * post_s / per);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
