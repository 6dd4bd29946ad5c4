#pragma once

// Small builders shared by the word-level censoring tests.

#include "env_guard.h"
#include "model/range.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace purlo::test
{

inline QVariantMap occurrence(double start, double end,
                              std::optional<double> confidence = std::nullopt)
{
    QVariantMap rec{{"start_s", start}, {"end_s", end}};
    if (confidence)
        rec.insert("confidence", *confidence);
    return rec;
}

// A recognised occurrence whose clipped middle lies at `rel` of a cue [0, 1]:
// rel +- 1/16, exact in binary so boundary tests compare exact values.
inline QVariantMap occurrence_at_rel(double rel, std::optional<double> confidence = std::nullopt)
{
    return occurrence(rel - 0.0625, rel + 0.0625, confidence);
}

inline std::vector<std::pair<double, double>> bounds(const std::vector<Range> &ranges)
{
    std::vector<std::pair<double, double>> out;
    for (const Range &r : ranges)
        out.emplace_back(r.start_s(), r.end_s());
    return out;
}

// The cut-off resolution reads the settings and the environment: every test
// gets its own empty settings folder and none of the cut-off variables.
class CutoffIsolation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.set("LOCALAPPDATA", dir.path().toUtf8())
            .unset("PURLO_WORD_CONFIDENCE_CUTOFF")
            .unset("PURLO_WORD_CONFIDENCE_CUTOFF_PRECISE")
            .unset("PURLO_WORD_CONFIDENCE_CUTOFF_FAST")
            .unset("PURLO_WORD_CONFIDENCE_CALIBRATION_JSON");
    }

    TempDir dir;
    EnvGuard env;
};

} // namespace purlo::test
