/*
 * Turns a setting into a bounded number of seconds, and builds the record that explains why a
 * stream-copy output was discarded. The builder first forces its three durations to be
 * non-negative, then derives the difference, the direction and the message from those cleaned
 * values, so the fields agree with one another. The list made by entries() is the single source of
 * names and values, and to_variant_map() is filled from it.
 */
#include "model/smart_cut_notice.h"

#include "model/loose_number.h"
#include "model/python_semantics.h"

#include <QDir>

#include <cmath>

namespace purlo {

namespace {

// max(0, v) in Python's order: NaN and negatives give 0.
double non_negative(double v)
{
    return v > 0.0 ? v : 0.0;
}

} // namespace

double parse_smart_cut_threshold(const QVariant &value, double default_value)
{
    double v = variant_number_or_text_to_double(value).value_or(default_value);
    // A value that was read but is infinite or NaN is replaced before the clamp, so it gives the
    // default and not one of the limits.
    if (!std::isfinite(v))
        v = default_value;
    return py::clamp(v, SMART_CUT_THRESHOLD_MIN_S, SMART_CUT_THRESHOLD_MAX_S);
}

QList<QPair<QString, QVariant>> SmartCutFallbackNotice::entries() const
{
    return {
        {QStringLiteral("media"), media},
        {QStringLiteral("direction"), direction},
        {QStringLiteral("difference_s"), difference_s},
        {QStringLiteral("threshold_s"), threshold_s},
        {QStringLiteral("expected_keep_s"), expected_keep_s},
        {QStringLiteral("actual_keep_s"), actual_keep_s},
        {QStringLiteral("message"), message},
    };
}

QVariantMap SmartCutFallbackNotice::to_variant_map() const
{
    QVariantMap out;
    // A QVariantMap sorts by key, so the fixed order of entries() is lost here.
    for (const auto &entry : entries())
        out.insert(entry.first, entry.second);
    return out;
}

SmartCutFallbackNotice smart_cut_duration_fallback_notice(const QString &media_path,
                                                          double expected_keep_s,
                                                          double actual_keep_s, double threshold_s)
{
    SmartCutFallbackNotice n;
    n.media = QDir::toNativeSeparators(media_path);
    n.expected_keep_s = non_negative(expected_keep_s);
    n.actual_keep_s = non_negative(actual_keep_s);
    n.threshold_s = non_negative(threshold_s);
    // Expected 10.0 and actual 9.25 give -0.75, hence "lost" with "0.750"; equal durations give
    // 0.0 and count as "extra".
    const double delta = n.actual_keep_s - n.expected_keep_s;
    n.difference_s = std::fabs(delta);
    const QString d = py::fixed(n.difference_s, 3);
    QString impact;
    if (delta < 0.0) {
        n.direction = QStringLiteral("lost");
        impact = QStringLiteral("would lose ") + d +
                 QStringLiteral(" seconds of requested kept content");
    } else {
        n.direction = QStringLiteral("extra");
        impact = QStringLiteral("would keep ") + d + QStringLiteral(" seconds more than requested");
    }
    n.message = QStringLiteral("Smart Cut safety fallback: the provisional output ") + impact +
                QStringLiteral(", exceeding the ") + py::fixed(n.threshold_s, 3) +
                QStringLiteral("-second safety threshold. Stream-copy cuts must align to "
                               "keyframes, which can shift the requested boundaries. Purlo "
                               "discarded that provisional output and is switching this file to "
                               "precise re-encoding.");
    return n;
}

} // namespace purlo
