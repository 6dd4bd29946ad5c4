// Two writers appending to one file at once, each through its own handle as
// two Purlo processes do with app.log: every line lands whole, none is lost.

#include "temp_dir.h"

#include "runtime/append_file.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <thread>

using namespace purlo;
using purlo::test::TempDir;

TEST(Runtime_AppendFile, TwoWritersAtOnceLoseNoLine)
{
    TempDir dir;
    const QString path = dir.file("logs/app.log");
    ASSERT_TRUE(QDir().mkpath(dir.file("logs")));
    ASSERT_TRUE(dir.write("logs/app.log", "earlier\n").size() > 0);
    constexpr int kLines = 3000;
    const auto writer = [&](char who) {
        std::unique_ptr<AppendFile> file = AppendFile::open(path);
        if (!file)
            return;
        for (int i = 0; i < kLines; ++i)
            file->write(QByteArray(1, who) + ' ' + QByteArray::number(i) + " " +
                        QByteArray(40, who) + '\n');
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 2 * kLines + 2); // the earlier line, and the empty tail
    EXPECT_EQ(lines.front(), "earlier");
    QSet<QByteArray> seen;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const char who = line.isEmpty() ? '?' : line[0];
        EXPECT_TRUE(line.endsWith(QByteArray(40, who)) && (who == 'a' || who == 'b'))
            << "line " << i << ": " << line.toStdString();
        seen.insert(line.left(line.indexOf(' ', 2)));
    }
    EXPECT_EQ(seen.size(), 2 * kLines);
}

TEST(Runtime_AppendFile, MissingFolderGivesNoFile)
{
    TempDir dir;
    EXPECT_EQ(AppendFile::open(dir.file("no/such/folder/app.log")), nullptr);
}
