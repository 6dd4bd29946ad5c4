#pragma once

// Helpers of the subtitle tests: a private temporary base per test and the
// fixture MKV with text subtitle tracks.

#include "env_guard.h"
#include "subtitle_track_fixtures.h"
#include "temp_dir.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

#include "subtitles/custom_words.h"

namespace purlo {
inline void PrintTo(const WordGroups &groups, std::ostream *os)
{
    for (const auto &[code, words] : groups.entries())
        *os << code.toStdString() << ": [" << words.join("|").toStdString() << "] ";
}
} // namespace purlo

namespace purlo::test {

// A test folder whose "tmp" sub-folder is this process's TMPDIR and whose
// "appdata" is LOCALAPPDATA, so the run folder, every cache file and the log
// live inside the test's own folder.
class SubtitleTestWorld
{
public:
    SubtitleTestWorld();
    ~SubtitleTestWorld();
    TempDir dir;
    QString tool_dir() const { return dir.file("tools"); }
    // Points the tool lookup at tool_dir() for this test.
    void use_fake_tools();
    // The files now in the run folder's sub-folder `name`.
    QStringList files_in_session_subdir(const QString &name) const;

private:
    EnvGuard env_;
};

// Writes `bytes` at an absolute path, creating its folders.
void write_file_at(const QString &path, const QByteArray &bytes);

// A 2 s MP4 with one mov_text track in English.
QString mov_text_mp4();

} // namespace purlo::test
