// The script path as PowerShell's -File reads it: a pattern.

#include "powershell_file_word.h"

#include <gtest/gtest.h>

namespace purlo::helper {
namespace {

TEST(Helper_PowerShellFileWord, EscapesWhatAPatternReadsAsWildcards)
{
    struct Case
    {
        const char *path;
        const char *word;
    };
    // A backtick is the pattern's own escape character, so one already in the path is doubled;
    // spaces and backslashes pass through unchanged, and no quotes are added.
    const Case cases[] = {
        {"C:\\Program Files\\Purlo\\scripts\\install_whisperx.ps1",
         "C:\\Program Files\\Purlo\\scripts\\install_whisperx.ps1"},
        {"C:\\Tools\\Purlo [x64]\\scripts\\a.ps1", "C:\\Tools\\Purlo `[x64`]\\scripts\\a.ps1"},
        {"D:\\odd`name\\a.ps1", "D:\\odd``name\\a.ps1"},
        {"", ""},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so the path is printed to tell the rows
    // apart.
    for (const Case &c : cases)
        EXPECT_EQ(_powershell_file_word(QString::fromUtf8(c.path)), QString::fromUtf8(c.word))
            << c.path;
}

} // namespace
} // namespace purlo::helper
