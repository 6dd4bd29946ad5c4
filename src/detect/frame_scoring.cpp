#include "detect/frame_scoring.h"

#include "detect/detector_runtime.h"
#include "model/processing_defaults.h"
#include "detect/nudity_settings.h"
#include "detect/vision_functions.h"

namespace purlo
{

QString _auto_nudity_scan_progress_text(qsizetype handled, qsizetype total)
{
    return QStringLiteral("Auto nudity censor: scanned %1/%2 sampled frame(s)...")
        .arg(handled)
        .arg(total);
}

QList<bool> _score_auto_nudity_frame_paths(const QStringList &frame_paths, const QVariant &mode,
                                           const ProgressCallback &progress_cb,
                                           const ShouldCancel &should_cancel)
{
    if (frame_paths.isEmpty())
        return {};
    const QString resolved = parse_auto_nudity_mode(mode, AUTO_NUDITY_MODE_DEFAULT);
    if (resolved == QLatin1String("off"))
        return QList<bool>(frame_paths.size(), false);

    const VisionFunctions vision = VisionFunctions::load();
    const QStringList paths = frame_paths;
    const qsizetype total = paths.size();
    // Loaded once per scan; a detector that cannot load ends the scan here
    // rather than yielding an export with nothing censored.
    _load_auto_nudity_detector_runtime();

    QList<bool> flags;
    flags.reserve(total);
    for (const QString &path : paths) {
        if (should_cancel && should_cancel())
            throw AutoNudityCancelled();
        const std::optional<BgrImage> image = vision.read_image_bgr(path);
        bool flag = false;
        if (image) {
            // The detector's own first cancel test, then its work with the
            // library this scan has loaded.
            if (should_cancel && should_cancel())
                throw AutoNudityCancelled();
            flag =
                !_auto_nudity_detect_explicit_boxes_with(vision, &*image, resolved, should_cancel)
                     .isEmpty();
        }
        flags.append(flag);
        if (progress_cb)
            progress_cb(_auto_nudity_scan_progress_text(flags.size(), total));
    }
    return flags;
}

} // namespace purlo
