// The JSON-to-variant conversion on documents from files and children.

#include "services/json_values.h"
#include "services/settings.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <random>

namespace purlo {
namespace {

nlohmann::ordered_json nested_arrays(int depth)
{
    return nlohmann::ordered_json::parse(std::string(depth, '[') + std::string(depth, ']'));
}

TEST(Services_JsonDepth, ConversionRefusesNestingPastTheLimit)
{
    EXPECT_NO_THROW(variant_from_json(nested_arrays(kJsonMaxDepth)));
    EXPECT_FALSE(json_nesting_exceeds(nested_arrays(kJsonMaxDepth)));
    EXPECT_TRUE(json_nesting_exceeds(nested_arrays(kJsonMaxDepth + 1)));
    // Far past it: a JSON error that readers already treat as unreadable.
    const auto deep = nested_arrays(300000);
    EXPECT_THROW(variant_from_json(deep), nlohmann::json::exception);
    const auto deep_object = nlohmann::ordered_json::parse("{\"k\": " + std::string(5000, '[') +
                                                           "{}" + std::string(5000, ']') + "}");
    EXPECT_THROW(variant_map_from_json(deep_object), nlohmann::json::exception);
    const QVariantMap ok = variant_map_from_json(
        nlohmann::ordered_json::parse(R"({"a": [1, {"b": null}], "c": "x"})"));
    EXPECT_EQ(ok.value("c").toString(), "x");
    EXPECT_EQ(ok.value("a").toList().size(), 2);
}

TEST(Services_JsonDepth, RandomDocumentsNeverCrashTheConversion)
{
    static const char *const atoms[] = {
        "[",      "]",    "{",    "}",        "\"k\":",   "\"v\"",       ",", "1",
        "-2.5e3", "null", "true", "[[[[[[[[", "]]]]]]]]", "\"\\u00e9\"", " "};
    std::mt19937 rng(1024);
    int parsed = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        const int n = int(rng() % 50);
        for (int k = 0; k < n; ++k)
            text += atoms[rng() % std::size(atoms)];
        nlohmann::ordered_json doc;
        try {
            doc = nlohmann::ordered_json::parse(text);
        } catch (const nlohmann::json::exception &) {
            continue;
        }
        ++parsed;
        ASSERT_NO_THROW(variant_from_json(doc)) << text;
        ASSERT_NO_THROW(variant_map_from_json(doc)) << text;
    }
    EXPECT_GT(parsed, 10);
}

TEST(Services_JsonDepth, DeepSettingsFileIsUnreadableNotACrash)
{
    test::TempDir dir;
    const QString config = dir.file("Purlo/config.json");
    auto nested = [](int depth) {
        return QByteArray("{\"a\": ") + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') +
               "}";
    };
    dir.write("Purlo/config.json", nested(1024));
    EXPECT_FALSE(_load_config_json(config).empty());
    dir.write("Purlo/config.json", nested(1025));
    EXPECT_TRUE(_load_config_json(config).empty());
    dir.write("Purlo/config.json", nested(200000));
    EXPECT_TRUE(_load_config_json(config).empty());
}

} // namespace
} // namespace purlo
