// The measurement graphs write what they print to a file named inside the
// graph; its path must reach the filter whole on both platforms (a Windows
// drive's colon, a quote or graph punctuation in a folder name).
#include "filter_graph_path.h"
#include "media_fixtures.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace purlo {
namespace {

TEST(Export_MeasurementGraph, PrintedFileLandsInAnAwkwardFolder)
{
    test::TempDir dir;
    QString folder = "it's [a], b; c";
#ifndef Q_OS_WIN
    folder += ": d"; // Windows names cannot hold a colon; its drive has one
#endif
    ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    const QString file = QDir(dir.file(folder)).filePath("v.txt");
    ASSERT_EQ(test::run_program(
                  test::ffmpeg_path(),
                  {"-v", "error", "-f", "lavfi", "-i", "color=c=white:s=32x32:d=0.2:r=10", "-vf",
                   "signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=" +
                       test::graph_path_value(file),
                   "-f", "null", "-"}),
              0);
    QFile printed(file);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly)) << file.toStdString();
    EXPECT_EQ(printed.readAll().count("lavfi.signalstats.YAVG="), 2);
}

} // namespace
} // namespace purlo
