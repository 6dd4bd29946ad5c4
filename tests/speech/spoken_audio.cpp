/*
 * Makes one spoken WAV file for the speech tests and reads 16-bit WAV files back for measuring.
 * The fixture is built at most once per cache folder: two phrases are spoken or taken from the
 * build, ffmpeg places them on a silent 120 s track, and the finished file is published under its
 * fixed name. The reader loads the samples into a PcmWave, whose methods then give the length and
 * the loudness of a time range.
 */
#include "spoken_audio.h"

#include "media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace purlo::test {

namespace {

// An empty variable counts as unset and gives the compiled-in default. The folder is created on
// each call, so callers can write into it at once.
QString cache_dir()
{
    QString dir = qEnvironmentVariable("PURLO_TEST_FIXTURE_CACHE");
    if (dir.isEmpty())
        dir = QStringLiteral(PURLO_TEST_FIXTURE_DEFAULT);
    QDir().mkpath(dir);
    return dir;
}

// Copies the bytes because a field in a file buffer need not be aligned for a direct 32-bit read.
// The caller must make sure that four bytes exist at this position.
quint32 le32(const QByteArray &b, qsizetype at)
{
    quint32 v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

quint16 le16(const QByteArray &b, qsizetype at)
{
    quint16 v;
    std::memcpy(&v, b.constData() + at, 2);
    return v;
}

} // namespace

QString spoken_fixture()
{
    // The name is the only cache key. A change to the phrases or the filter needs a new name, or
    // the old file is returned.
    const QString target = cache_dir() + QStringLiteral("/spoken-hello-morning-120s-v1.wav");
    if (QFileInfo(target).isFile() && QFileInfo(target).size() > 0)
        return target;
    // A fresh id for each call keeps test processes that run at the same time from writing to one
    // another's partial files.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString out = cache_dir() + QStringLiteral("/part-") + id + QStringLiteral(".wav");
#ifdef PURLO_SPOKEN_PHRASES
    // Spoken by the build machine (see CMakeLists.txt); they stay.
    const QString a = QStringLiteral(PURLO_SPOKEN_PHRASES "/hello-world.wav");
    const QString b = QStringLiteral(PURLO_SPOKEN_PHRASES "/good-morning.wav");
    if (!QFileInfo(a).isFile() || !QFileInfo(b).isFile())
        throw std::runtime_error("the build did not speak the test phrases");
    const bool remove_phrases = false;
#else
    const QString a = cache_dir() + QStringLiteral("/part-") + id + QStringLiteral("-a.wav");
    const QString b = cache_dir() + QStringLiteral("/part-") + id + QStringLiteral("-b.wav");
    if (run_program(QStringLiteral("espeak-ng"),
                    {QStringLiteral("-w"), a, QStringLiteral("hello world")}) != 0 ||
        run_program(QStringLiteral("espeak-ng"),
                    {QStringLiteral("-w"), b, QStringLiteral("good morning")}) != 0)
        throw std::runtime_error("espeak-ng could not speak");
    const bool remove_phrases = true;
#endif
    // The delays are in milliseconds and must match kSpokenFirstAt and kSpokenSecondAt.
    // normalize=0 keeps amix from lowering the level of each phrase, apad fills with silence up to
    // 120 s, and -t cuts anything longer.
    const int rc = run_program(
        ffmpeg_path(),
        {QStringLiteral("-hide_banner"),
         QStringLiteral("-loglevel"),
         QStringLiteral("error"),
         QStringLiteral("-nostdin"),
         QStringLiteral("-y"),
         QStringLiteral("-i"),
         a,
         QStringLiteral("-i"),
         b,
         QStringLiteral("-filter_complex"),
         QStringLiteral("[0:a]adelay=2000,aresample=16000[a];[1:a]adelay=7000,aresample=16000[b];"
                        "[a][b]amix=inputs=2:duration=longest:normalize=0,apad=whole_dur=120[out]"),
         QStringLiteral("-map"),
         QStringLiteral("[out]"),
         QStringLiteral("-t"),
         QStringLiteral("120"),
         QStringLiteral("-ac"),
         QStringLiteral("1"),
         QStringLiteral("-ar"),
         QStringLiteral("16000"),
         QStringLiteral("-c:a"),
         QStringLiteral("pcm_s16le"),
         out});
    // Done before the result is looked at, so the spoken parts also go when ffmpeg failed. Phrases
    // made by the build are left for later runs.
    if (remove_phrases) {
        QFile::remove(a);
        QFile::remove(b);
    }
    if (rc != 0) {
        QFile::remove(out);
        throw std::runtime_error("ffmpeg could not make the spoken fixture");
    }
    // The target name is used only now, after ffmpeg has finished, so an aborted run is not
    // mistaken for a cached fixture.
    publish_fixture_file(out, target);
    return target;
}

// The samples of all channels are counted together, hence the division by both: 1,920,000 samples
// at 16000 Hz are 120 s in mono and 60 s in stereo. A wave without a sample rate gives 0.
double PcmWave::duration_s() const
{
    return sample_rate > 0 ? double(samples.size()) / double(sample_rate * std::max(1, channels))
                           : 0.0;
}

double PcmWave::rms(double from_s, double to_s) const
{
    // Seconds become indexes without regard to channels, so the times hold for mono: 2.0 to 3.0 s
    // at 16000 Hz is 32000 up to, but not including, 48000. Negative times become 0, the end is
    // held to the data, and an empty range counts as silence.
    const auto first = std::size_t(std::max(0.0, from_s * sample_rate));
    const auto last = std::min(samples.size(), std::size_t(std::max(0.0, to_s * sample_rate)));
    if (last <= first)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        // Scales to -1..1, so a constant 16384 gives an RMS of 0.5.
        const double v = samples[i] / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / double(last - first));
}

PcmWave read_pcm_wave(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString());
    const QByteArray b = f.readAll();
    if (b.size() < 12 || b.left(4) != "RIFF" || b.mid(8, 4) != "WAVE")
        throw std::runtime_error("not a WAV file");
    PcmWave wave;
    qsizetype at = 12;
    // Walks the chunks by id and size because others may stand between "fmt " and "data". A file
    // without a "data" chunk returns a wave with no samples.
    while (at + 8 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const quint32 size = le32(b, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            wave.format = le16(b, body);
            wave.channels = le16(b, body + 2);
            wave.sample_rate = int(le32(b, body + 4));
            wave.bits = le16(b, body + 14);
        } else if (id == "data") {
            // The size in the header may exceed what the file holds, so the smaller of the two
            // counts. Halving turns bytes into 16-bit samples and drops an odd last byte.
            const qsizetype n = std::min<qsizetype>(size, b.size() - body) / 2;
            wave.samples.resize(std::size_t(n));
            std::memcpy(wave.samples.data(), b.constData() + body, std::size_t(n) * 2);
            break;
        }
        // Chunks are padded to an even length and the size leaves the padding out: after a body of
        // 5 bytes the next chunk starts 6 bytes on.
        at = body + size + (size & 1);
    }
    return wave;
}

} // namespace purlo::test
