// Stages that the censoring and effect work supplies. Until then an export
// that reaches them fails plainly instead of reporting a half-made result.

#include "export/export_stages.h"

#include <stdexcept>

namespace purlo {

namespace {

[[noreturn]] void not_available(const char *what)
{
    throw std::runtime_error(std::string("This build cannot ") + what + " yet.");
}

} // namespace

void _run_auto_nudity_effect_stage(ExportWorker &, ExportRunContext &)
{
    not_available("render the nudity effect");
}

void _run_mask_effect_stage(ExportWorker &, ExportRunContext &)
{
    not_available("render mask effects");
}

void _run_subtitle_stage(ExportWorker &, ExportRunContext &)
{
    not_available("write subtitle output");
}

void _run_uncensored_output_stage(ExportWorker &, ExportRunContext &)
{
    not_available("write the final files");
}

void _run_profanity_stage(ExportWorker &, ExportRunContext &)
{
    not_available("check subtitles for profanity");
}

void _run_censored_output_stage(ExportWorker &, ExportRunContext &)
{
    not_available("write censored output");
}

void ExportWorker::_write_output_video(const QString &)
{
    not_available("write the final media file");
}

std::vector<Range> ExportWorker::_detect_auto_nudity_ranges(const QString &, const QString &,
                                                            const QString &)
{
    not_available("detect nudity");
}

void ExportWorker::submit_smart_review(const std::optional<QStringList> &approved_terms,
                                       bool skipped)
{
    {
        std::lock_guard lock(_smart_review_lock);
        _smart_review_skipped = skipped;
        _smart_review_approved_terms = approved_terms.value_or(QStringList());
    }
    _smart_review_event.set();
}

std::optional<QStringList> ExportWorker::_await_smart_review(const QList<SmartReviewDetection> &)
{
    not_available("review detected words");
}

} // namespace purlo
