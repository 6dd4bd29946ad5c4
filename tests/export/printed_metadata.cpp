/*
 * Turns the text printed by FFmpeg's metadata filters into (time, value) pairs, then finds where
 * such values climb over a threshold. A file that cannot be read gives an empty list, not an
 * error.
 */
#include "printed_metadata.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <optional>

namespace purlo::test {

namespace {

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

std::vector<std::pair<double, double>> printed_values(const QString &file, const char *key)
{
    std::vector<std::pair<double, double>> out;
    static const QRegularExpression time_re("pts_time:([-0-9.e]+)");
    std::optional<double> t;
    for (const QByteArray &raw : read_all(file).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const auto m = time_re.match(line);
        if (m.hasMatch()) {
            t = m.captured(1).toDouble();
            continue;
        }
        const int eq = line.indexOf('=');
        // The last time seen applies to each matching line until the next one, and lines before
        // any time are skipped. The key is compared as a prefix.
        if (t && line.startsWith(QLatin1String(key)) && eq > 0) {
            const QString v = line.mid(eq + 1).trimmed();
            out.emplace_back(*t, v.startsWith("-inf") ? -200.0 : v.toDouble());
        }
    }
    return out;
}

std::vector<double> rising_edges(const std::vector<std::pair<double, double>> &values,
                                 double threshold)
{
    std::vector<double> out;
    bool above = false;
    for (const auto &[t, v] : values) {
        // Only the step from not above to above counts: at threshold -20, the values -30, -10, -5,
        // -20, -10 give edges at the second and fifth. A first value already above counts too.
        if (v > threshold && !above)
            out.push_back(t);
        above = v > threshold;
    }
    return out;
}

} // namespace purlo::test
