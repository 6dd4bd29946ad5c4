#include "update/update_manifest.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace purlo;

namespace {

const QVariant kNull = QVariant::fromValue(nullptr);

} // namespace

TEST(Update_VersionTuple, SplitsAtTheFourSeparatorsAndCountsNonNumbersAsZero)
{
    const struct
    {
        QString text;
        VersionTuple expected;
    } cases[] = {
        {"1.10.0", {1, 10, 0}},
        {"2.0-beta", {2, 0, 0}},
        {"V2.0", {0, 0}},
        {"1..2", {1, 0, 2}},
        {".5", {0, 5}},
        {"  3.1 ", {3, 1}},
        {"1.02.3", {1, 2, 3}},
        {"1.2.0-rc1", {1, 2, 0, 0}},
        {"1+2_3", {1, 2, 3}},
        {"1.2a", {1, 0}},
        {"1. 2 .3", {1, 2, 3}},
        {"1 2", {0}},
        {"", {0}},
        {"99999999999999999999999", {std::numeric_limits<qulonglong>::max()}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_version_tuple(c.text), c.expected) << c.text.toStdString();
}

TEST(Update_VersionTuple, NewerMeansStrictlyGreater)
{
    const struct
    {
        QString candidate, current;
        bool newer;
    } cases[] = {
        {"1.10.0", "1.9.9", true},    {"1.0.0", "1.0", true},     {"1.0.0.0", "1.0.0", true},
        {"2.0-beta", "2.0", true},    {"1.2", "1.2.0", false},    {"1.2.0.1", "1.2.0", true},
        {"1.2.0-rc1", "1.2.0", true}, {"1.02.3", "1.2.3", false}, {"V2.0", "0.1", false},
        {"1.0.0", "1.0.0", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_version_is_newer(c.candidate, c.current), c.newer)
            << c.candidate.toStdString() << " vs " << c.current.toStdString();
}

TEST(Update_Boolish, ReadsFlagsLeniently)
{
    const struct
    {
        QVariant value;
        bool expected;
        const char *what;
    } cases[] = {
        {true, true, "true"},
        {false, false, "false"},
        {1, true, "1"},
        {qlonglong(-1), true, "-1"},
        {0.5, true, "0.5"},
        {qlonglong(2), true, "number 2"},
        {std::nan(""), true, "NaN"},
        {0, false, "0"},
        {0.0, false, "0.0"},
        {kNull, false, "null"},
        {QVariant(), false, "nothing"},
        {"YES", true, "YES"},
        {" on ", true, "on with blanks"},
        {"Y", true, "Y"},
        {"true", true, "text true"},
        {"1", true, "text 1"},
        {"2", false, "text 2"},
        {"yes please", false, "yes please"},
        {"enabled", false, "enabled"},
        {"", false, "empty text"},
        {QVariantList(), false, "empty list"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_boolish(c.value), c.expected) << c.what;
}

TEST(Update_ManifestEntry, NonObjectsGiveNoEntry)
{
    for (const QVariant &value : {QVariant(QVariantList{1}), QVariant("x"), QVariant(2),
                                  QVariant(true), QVariant(false), kNull})
        EXPECT_FALSE(_normalize_update_manifest_entry(value, "1.0.0").has_value());
}

TEST(Update_ManifestEntry, UpdateAvailableIsComputedFromTheVersion)
{
    const struct
    {
        QVariant version;
        bool expected;
        const char *what;
    } cases[] = {
        {"2.0.0", true, "newer text"},
        {qlonglong(2), true, "the number 2"},
        {"1.0.0", false, "same"},
        {"", false, "empty"},
        {0, false, "zero"},
        {kNull, false, "null"},
        {QVariant(), false, "missing"},
        {false, false, "false"},
    };
    for (const auto &c : cases) {
        QVariantMap entry{{"update_available", true}};
        if (c.version.isValid())
            entry.insert("version", c.version);
        const auto info = _normalize_update_manifest_entry(entry, "1.9.9");
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->value("update_available"), QVariant(c.expected)) << c.what;
    }
}

TEST(Update_ManifestEntry, AssetAddressAndNameFollowTheirRules)
{
    const struct
    {
        QVariantMap entry;
        QVariant asset_url;
        QVariant asset_name;
        const char *what;
    } cases[] = {
        {{{"url", "https://h/a.exe"}}, "https://h/a.exe", "a.exe", "url fills asset_url"},
        {{{"asset_url", kNull}, {"url", "https://h/a.exe"}},
         kNull,
         QVariant(),
         "a null asset_url blocks url"},
        {{{"asset_url", "https://h/d/Purlo-Setup-2.1.exe?build=7"}},
         "https://h/d/Purlo-Setup-2.1.exe?build=7",
         "Purlo-Setup-2.1.exe?build=7",
         "the query stays"},
        {{{"asset_url", "https://h/d/"}}, "https://h/d/", "Purlo-Setup.exe", "ending in a slash"},
        {{{"asset_url", "C:\\dl\\x.exe"}}, "C:\\dl\\x.exe", "x.exe", "backslash"},
        {{{"asset_url", "https://h/a.exe"}, {"asset_name", "mine.exe"}},
         "https://h/a.exe",
         "mine.exe",
         "a given name stays"},
        {{{"asset_url", "https://h/a.exe"}, {"asset_name", ""}},
         "https://h/a.exe",
         "a.exe",
         "an empty name is filled"},
    };
    for (const auto &c : cases) {
        const auto info = _normalize_update_manifest_entry(c.entry, "1.0.0");
        ASSERT_TRUE(info.has_value()) << c.what;
        EXPECT_EQ(info->value("asset_url"), c.asset_url) << c.what;
        EXPECT_EQ(info->contains("asset_name"), c.asset_name.isValid()) << c.what;
        if (c.asset_name.isValid()) {
            EXPECT_EQ(info->value("asset_name"), c.asset_name) << c.what;
        }
    }
}

TEST(Update_ManifestEntry, DigestIsTrimmedAndLowerCasedAndOtherMembersStay)
{
    const QVariantMap entry{{"sha256", "  ABCDEF0123  "}, {"notes", "n"}, {"extra", 5}};
    const auto info = _normalize_update_manifest_entry(entry, "1.0.0");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->value("sha256"), QVariant("abcdef0123"));
    EXPECT_EQ(info->value("notes"), QVariant("n"));
    EXPECT_EQ(info->value("extra"), QVariant(5));
    EXPECT_FALSE(info->contains("asset_name"));

    const auto bare = _normalize_update_manifest_entry(QVariantMap{}, "1.0.0");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->value("sha256"), QVariant(""));
    EXPECT_EQ(bare->value("update_available"), QVariant(false));
    // The caller's map is not touched.
    EXPECT_FALSE(entry.contains("update_available"));
}
