#pragma once

// The stream-copy safety threshold and the notice that explains why a
// provisional stream-copy output was replaced by a precise cut.

#include "model/processing_defaults.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace purlo {

// Any value to seconds within [0.05, 1.0]; unreadable or non-finite gives the
// default, which is clamped too.
double parse_smart_cut_threshold(const QVariant &value,
                                 double default_value = SMART_CUT_MISSING_KEEP_MAX_S);

// The seven-entry notice; entries() keeps their fixed order.
struct SmartCutFallbackNotice {
    QString media;
    QString direction; // "lost" or "extra"
    double difference_s = 0.0;
    double threshold_s = 0.0;
    double expected_keep_s = 0.0;
    double actual_keep_s = 0.0;
    QString message;

    QList<QPair<QString, QVariant>> entries() const;
    QVariantMap to_variant_map() const;
};

SmartCutFallbackNotice
smart_cut_duration_fallback_notice(const QString &media_path, double expected_keep_s,
                                   double actual_keep_s,
                                   double threshold_s = SMART_CUT_MISSING_KEEP_MAX_S);

} // namespace purlo

Q_DECLARE_METATYPE(purlo::SmartCutFallbackNotice)
