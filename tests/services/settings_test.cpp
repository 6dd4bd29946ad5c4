/*
 * Checks how settings are written to and read from a JSON file: the exact bytes, the order of
 * keys, the files that count as broken, and what is kept, logged and reported when a load or save
 * goes wrong. Most tests work on a config.json in a temporary folder and compare raw bytes,
 * because layout and line ends are part of what is promised. The log path, the queued warnings,
 * the list of kept copies and the save problems are shared by the whole process. Reading one of
 * these lists through its take or drain function empties it, so tests clear what earlier ones left
 * before they count.
 */
#include "services/app_log.h"
#include "services/json_values.h"
#include "services/settings.h"

#include "model/app_constants.h"
#include "runtime/file_writes.h"

#include "child_case.h"
#include "env_guard.h"
#include "folder_access.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>

#include <gtest/gtest.h>

using namespace purlo;
using nlohmann::ordered_json;
using purlo::test::EnvGuard;
using purlo::test::TempDir;

namespace {

// Opens without QIODevice::Text, so CR LF reaches the comparisons unchanged. A file that cannot be
// opened gives the same empty result as an empty one, so tests that care about existence ask
// QFileInfo.
QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Services_Settings : public ::testing::Test
{
protected:
    // Only the paths are set here; config.json does not exist until a test writes it. The log is
    // moved into the temporary folder, and warnings queued by earlier tests are dropped so that
    // later counts start from zero.
    void SetUp() override
    {
        config_ = dir_.file("Purlo/config.json");
        log_ = dir_.file("Purlo/app.log");
        _override_app_log_file_path_for_tests(log_);
        _drain_runtime_warnings(1000);
    }
    // The override outlives the fixture, so it is taken back before the next test can log to a
    // path in this test's folder.
    void TearDown() override { _override_app_log_file_path_for_tests({}); }

    TempDir dir_;
    QString config_;
    QString log_;
};

} // namespace

TEST_F(Services_Settings, FileHasThePythonLayout)
{
    // ordered_json keeps the order of insertion, which the expected text relies on: the keys are
    // deliberately not alphabetical.
    ordered_json data = ordered_json::object();
    data["volume"] = 0.5;
    data["name"] = "Caf\u00e9 \U0001F600";
    data["nested"] = {
        {"on", true}, {"count", 3}, {"list", {1, 2}}, {"empty", ordered_json::object()}};
    data["none"] = nullptr;
    data["tags"] = ordered_json::array();
    _save_config_json(config_, data);
    // Two spaces per level, escapes for non-ASCII characters, a list item per line, empty
    // containers closed on the same line, and no line break after the last brace.
    EXPECT_EQ(read_all(config_), platform_line_ends("{\n"
                                                    "  \"volume\": 0.5,\n"
                                                    "  \"name\": \"Caf\\u00e9 \\ud83d\\ude00\",\n"
                                                    "  \"nested\": {\n"
                                                    "    \"on\": true,\n"
                                                    "    \"count\": 3,\n"
                                                    "    \"list\": [\n"
                                                    "      1,\n"
                                                    "      2\n"
                                                    "    ],\n"
                                                    "    \"empty\": {}\n"
                                                    "  },\n"
                                                    "  \"none\": null,\n"
                                                    "  \"tags\": []\n"
                                                    "}"));
    EXPECT_EQ(_load_config_json(config_), data);
}

TEST_F(Services_Settings, VariantMapRoundTripKeepsTheFileOrder)
{
    dir_.write("Purlo/config.json",
               R"({"zoom": 2, "accent": "\u00e9", "inner": {"b": 1, "a": 2}})");
    EXPECT_EQ(variant_map_from_json(_load_config_json(config_)).value("accent"), "\u00e9");
    // QVariantMap sorts its keys, so the order of the file is already lost here: accent, inner,
    // zoom.
    QVariantMap map = variant_map_from_json(_load_config_json(config_));
    map.insert("added", 1.0);
    QVariantMap inner = map.value("inner").toMap();
    inner.insert("c", QVariantList{1, "x"});
    map.insert("inner", inner);
    // The map alone cannot say that "zoom" came first, so the save has to take the order from the
    // file it replaces. Known keys stay in place, and new ones go to the end of their own object:
    // "added" at the top level, "c" inside "inner". The double 1.0 keeps its decimal point, while
    // the integer 2 has none.
    _save_config(config_, map);
    EXPECT_EQ(read_all(config_),
              platform_line_ends("{\n  \"zoom\": 2,\n  \"accent\": \"\\u00e9\",\n"
                                 "  \"inner\": {\n    \"b\": 1,\n    \"a\": 2,\n"
                                 "    \"c\": [\n      1,\n      \"x\"\n    ]\n  },\n"
                                 "  \"added\": 1.0\n}"));
}

TEST_F(Services_Settings, EmptyMapIsTwoBraces)
{
    _save_config(config_, QVariantMap());
    EXPECT_EQ(read_all(config_), QByteArray("{}"));
}

// A text file in the system's line ends (CR LF on Windows), read back in
// either form.
TEST_F(Services_Settings, WrittenInTheSystemsLineEndsAndReadInEither)
{
    const QVariantMap map{{"volume", 0.5}, {"name", "clip"}, {"inner", QVariantMap{{"on", true}}}};
    _save_config(config_, map);
    const QByteArray bytes = read_all(config_);
    // Makes sure there are line breaks to look at, as the comparison below would also hold for a
    // file without one. This map gives six.
    ASSERT_GT(bytes.count('\n'), 3);
#ifdef Q_OS_WIN
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << bytes.toStdString();
#else
    EXPECT_FALSE(bytes.contains('\r')) << bytes.toStdString();
#endif
    // Brought to LF first, so both forms are built from the same text whichever one the platform
    // wrote.
    const QByteArray lf = QByteArray(bytes).replace("\r\n", "\n");
    for (const QByteArray &text : {lf, crlf_line_ends(lf)}) {
        dir_.write("Purlo/config.json", text);
        EXPECT_EQ(variant_map_from_json(_load_config_json(config_)), map) << text.toStdString();
    }
}

TEST_F(Services_Settings, FilesThatAreNotAnObjectLoadEmpty)
{
    // A byte order mark spoils even a valid object. Valid JSON that is not an object is refused,
    // and so are cut-off text, an empty file and invalid UTF-8: C3 opens a two-byte sequence that
    // 28 cannot complete.
    const std::vector<QByteArray> contents{
        "\xEF\xBB\xBF{\"a\": 1}", "[1, 2]", "null", "42", "{\"a\": 1", "", "{\"a\": \"\xC3\x28\"}"};
    for (const QByteArray &content : contents) {
        dir_.write("Purlo/config.json", content);
        EXPECT_TRUE(_load_config_json(config_).empty()) << content.toStdString();
    }
    EXPECT_TRUE(_load_config_json(dir_.file("missing/config.json")).empty());
}

TEST_F(Services_Settings, UnreadableFileIsKeptBeforeTheSaveReplacesIt)
{
    // Apart from the byte order mark this is a good settings object, so the user's values can
    // still be recovered from the copy.
    const QByteArray broken = "\xEF\xBB\xBF{\"theme\": \"dark\", \"words\": [1, 2]}";
    dir_.write("Purlo/config.json", broken);
    _save_config(config_, QVariantMap{{"volume", 3}});
    EXPECT_EQ(read_all(config_ + ".bad"), broken);
    EXPECT_EQ(read_all(config_), platform_line_ends("{\n  \"volume\": 3\n}"));
    EXPECT_TRUE(read_all(log_).contains("kept it as " + QFile::encodeName(config_) + ".bad"));

    // A file that loads is replaced without a copy.
    QFile::remove(config_ + ".bad");
    _save_config(config_, QVariantMap{{"volume", 4}});
    EXPECT_FALSE(QFileInfo::exists(config_ + ".bad"));
}

TEST_F(Services_Settings, EveryBrokenFileKeepsACopyOfItsOwn)
{
    // Drops copies recorded by earlier tests, since the exact list is compared below.
    _take_kept_settings_copies();
    const QByteArray first = "[1, 2]";
    const QByteArray second = "{\"a\": ";
    // Takes a name in the series the copies use. The two broken files must get ".bad" and
    // ".bad.1", and this one has to stay as it is.
    dir_.write("Purlo/config.json.bad.2", "a copy the user made");
    dir_.write("Purlo/config.json", first);
    _save_config(config_, QVariantMap{{"volume", 1}});
    dir_.write("Purlo/config.json", second);
    _save_config(config_, QVariantMap{{"volume", 2}});
    EXPECT_EQ(read_all(config_ + ".bad"), first);
    EXPECT_EQ(read_all(config_ + ".bad.1"), second);
    EXPECT_EQ(read_all(config_ + ".bad.2"), "a copy the user made");
    EXPECT_EQ(_take_kept_settings_copies(), QStringList({config_ + ".bad", config_ + ".bad.1"}));
    EXPECT_TRUE(_take_kept_settings_copies().isEmpty());

    // The same broken file again, while its replacement keeps failing, is kept once and
    // told only when the settings were really replaced.
    dir_.write("Purlo/config.json", second);
    // Without write permission on the folder the new settings cannot replace the old file. A copy
    // with the same bytes already exists as ".bad.1", so no further one is needed.
    QFile::setPermissions(dir_.file("Purlo"), QFile::ReadOwner | QFile::ExeOwner);
    const bool writable = QFileInfo(dir_.file("Purlo")).isWritable(); // root ignores it
    _save_config(config_, QVariantMap{{"volume", 3}});
    QFile::setPermissions(dir_.file("Purlo"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Where the permission is ignored, the save has gone through and the copy is rightly on the
    // list, so the check applies only to a folder that really refused.
    if (!writable) {
        EXPECT_TRUE(_take_kept_settings_copies().isEmpty());
    }
    _save_config(config_, QVariantMap{{"volume", 4}});
    // Holds on both paths: either this save replaced the broken file, or the previous one did and
    // nobody has taken the list since.
    EXPECT_EQ(_take_kept_settings_copies(), QStringList{config_ + ".bad.1"});
    // ".bad.3" would be the next free name, as ".bad.2" is the user's.
    EXPECT_FALSE(QFileInfo::exists(config_ + ".bad.3"));
    EXPECT_EQ(read_all(config_), platform_line_ends("{\n  \"volume\": 4\n}"));
}

TEST_F(Services_Settings, SaveCreatesMissingFolders)
{
    const QString deep = dir_.file("a/b/c/config.json");
    EXPECT_TRUE(_save_config(deep, QVariantMap{{"x", true}}));
    EXPECT_EQ(read_all(deep), platform_line_ends("{\n  \"x\": true\n}"));
}

TEST_F(Services_Settings, FailedSaveIsLoggedAndQueued)
{
    QDir().mkpath(config_); // the settings path is a folder
    EXPECT_FALSE(_save_config_json(config_, ordered_json{{"x", 1}}));
    // Clears whatever the direct call may have queued, so the list compared below comes from
    // _save_config alone.
    _drain_runtime_warnings();
    EXPECT_FALSE(_save_config(config_, QVariantMap{{"x", 1}}));
    const QByteArray log = read_all(log_);
#ifdef Q_OS_WIN
    const QByteArray eol = "\r\n"; // the log's platform line end
#else
    const QByteArray eol = "\n";
#endif
    const QByteArray warning =
        "[WARN] Could not save settings to " + QFile::encodeName(config_) + "." + eol;
    // The log opens with an empty line and a "---" line, and the warning is its last entry.
    EXPECT_TRUE(log.startsWith(eol + "---" + eol)) << log.toStdString();
    EXPECT_TRUE(log.endsWith(warning)) << log.toStdString();
    EXPECT_EQ(_drain_runtime_warnings(),
              QStringList{"Could not save settings to " + config_ + "."});
    EXPECT_TRUE(QFileInfo(config_).isDir());
}

TEST_F(Services_Settings, ValueThatIsNotJsonLeavesTheFileIntact)
{
    _save_config(config_, QVariantMap{{"x", 1}});
    // QSize has no JSON form, so this save must give up before it touches the file: the earlier
    // value stays, and exactly one warning is queued.
    _save_config(config_, QVariantMap{{"x", QVariant::fromValue(QSize(1, 2))}});
    EXPECT_EQ(read_all(config_), platform_line_ends("{\n  \"x\": 1\n}"));
    EXPECT_EQ(_drain_runtime_warnings().size(), 1);
}

TEST(Services_SettingsDefault, UsesConfigFileInTheDataFolder)
{
    TempDir dir;
    EnvGuard env;
    // Has to come before CONFIG_FILE() is asked. If the path was settled earlier in the process,
    // the variable no longer has an effect and the test is skipped, which also keeps it from
    // writing to another data folder.
    env.set("LOCALAPPDATA", dir.path().toUtf8());
    if (CONFIG_FILE() != dir.file("Purlo/config.json"))
        GTEST_SKIP() << "the data folder was fixed earlier in this process";
    EXPECT_TRUE(_load_config().isEmpty());
    _save_config(QVariantMap{{"k", "v"}});
    EXPECT_EQ(_load_config(), (QVariantMap{{"k", "v"}}));
}

// A settings folder this user cannot write to is named as the cause, and a
// settings file that could not be read is told to have been reset.
TEST_F(Services_Settings, AReadOnlySettingsFolderIsNamed)
{
    if (!purlo::test::case_runs_in_child(purlo::test::drop_file_privileges))
        return;
    // Cut-off JSON in a folder that refuses writes, so a single save meets both problems.
    dir_.write("Purlo/config.json", "{\"a\": ");
    _take_settings_save_problems();
    const QString folder = dir_.file("Purlo");
    ASSERT_TRUE(purlo::test::deny_folder_right(folder, purlo::test::FolderRight::Write));
    // The denial may not take hold for this user or file system. The rights are given back before
    // skipping, because GTEST_SKIP leaves the test at once.
    if (const auto why = purlo::test::unheld_denial(folder, purlo::test::FolderRight::Write)) {
        purlo::test::restore_folder_rights(folder);
        GTEST_SKIP() << *why;
    }
    EXPECT_FALSE(_save_config(config_, QVariantMap{{"volume", 3}}));
    // Restored before the checks, so the folder is usable again whatever they find.
    purlo::test::restore_folder_rights(folder);
    const QString told = _take_settings_save_problems().join('\n');
    EXPECT_TRUE(told.startsWith("The settings folder " +
                                QDir::toNativeSeparators(dir_.file("Purlo")) +
                                " cannot be written to ("))
        << told.toStdString();
    EXPECT_TRUE(told.contains("the settings were reset to their defaults")) << told.toStdString();
}
