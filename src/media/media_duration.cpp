/*
 * Works out how long a file or a single stream lasts by collecting candidate durations from
 * ffprobe's output and taking the largest positive one. Each rule reads one kind of evidence and
 * appends to a list the caller owns, adding nothing when that evidence is absent. For a whole
 * file, three stages run from cheap to costly, and the first positive answer ends the search. An
 * error inside a stage is logged and the next stage is tried; after the last one the function
 * throws. The single-stream functions use just the stream entry they look up and answer nullopt
 * instead of going on to further stages.
 */
#include "media/media_duration.h"

#include "media/ffprobe_cache.h"
#include "media/media_input_path.h"
#include "media/probe_values.h"
#include "media/tool_lookup.h"
#include "model/python_semantics.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>
#include <vector>

namespace purlo
{

namespace
{

// A member of the wrong kind inside one rule; the rule's guard catches it.
[[noreturn]] void fail_value(const char *what)
{
    throw std::invalid_argument(what);
}

// Text that is not a number and a value of the wrong kind both throw std::invalid_argument; the
// text case quotes the value for the log.
double float_or_throw(const QJsonValue &v)
{
    if (const auto d = _json_float(v))
        return *d;
    if (v.isString())
        throw std::invalid_argument(
            ("could not convert string to float: '" + v.toString() + "'").toStdString());
    fail_value("float() argument must be a string or a real number");
}

// A falsy value becomes 0.0, which rule_stream_duration drops quietly, while a truthy one that is
// no number throws.
double float_or_zero_when_falsy(const QJsonValue &v)
{
    return _json_truthy(v) ? float_or_throw(v) : 0.0;
}

// `value or {}` for a map: a truthy non-object has no members to ask for.
QJsonObject object_or_empty(const QJsonValue &v)
{
    if (!_json_truthy(v))
        return {};
    if (!v.isObject())
        fail_value("expected a JSON object");
    return v.toObject();
}

// A falsy value gives an empty array, so a loop over missing streams runs zero times instead of
// failing.
QJsonArray array_or_empty(const QJsonValue &v)
{
    if (!_json_truthy(v))
        return {};
    if (!v.isArray())
        fail_value("expected a JSON array");
    return v.toArray();
}

using Candidates = std::vector<double>;

// Serves the container's "format" object as well as stream entries, since both hold seconds under
// "duration".
void rule_stream_duration(const QJsonObject &s, Candidates &out)
{
    const double d = float_or_zero_when_falsy(s.value(QStringLiteral("duration")));
    if (d > 0)
        out.push_back(d);
}

// Ticks times the length of a tick: duration_ts 450000 with time_base "1/90000" gives 5 s. A zero
// tick count passes the null test but is dropped by the last condition, as is a time base of
// "0/1".
void rule_time_base(const QJsonObject &s, Candidates &out)
{
    const QJsonValue dts = s.value(QStringLiteral("duration_ts"));
    const QJsonValue tb = s.value(QStringLiteral("time_base"));
    if (dts.isNull() || dts.isUndefined() || !_json_truthy(tb))
        return;
    const double ticks = float_or_throw(dts);
    const auto ratio = _parse_ratio(_json_text(tb));
    if (ratio && *ratio != 0.0 && ticks > 0)
        out.push_back(ticks * *ratio);
}

// Frames divided by rate: 300 frames at "30000/1001" give 10.01 s. ffprobe fills nb_read_frames
// only when told to count frames, so nb_frames stands in for it otherwise.
void rule_frames(const QJsonObject &s, Candidates &out)
{
    QJsonValue count = s.value(QStringLiteral("nb_read_frames"));
    if (!_json_truthy(count))
        count = s.value(QStringLiteral("nb_frames"));
    std::optional<double> rate =
        _parse_ratio(_json_text_or_empty(s.value(QStringLiteral("avg_frame_rate"))));
    // An unknown average rate is written "0/0", which _parse_ratio turns into nullopt; the
    // stream's r_frame_rate is then used.
    if (!rate || *rate == 0.0)
        rate = _parse_ratio(_json_text_or_empty(s.value(QStringLiteral("r_frame_rate"))));
    if (count.isNull() || count.isUndefined() || !rate || !(*rate > 0))
        return;
    const double n = float_or_throw(count);
    if (n > 0)
        out.push_back(n / *rate);
}

void rule_tags(const QJsonValue &tags_value, Candidates &out)
{
    const QJsonObject tags = object_or_empty(tags_value);
    // JSON keys are case-sensitive, so each spelling is looked up, and every one present adds its
    // own candidate. A value that is not text throws, but candidates already added stay in the
    // list.
    for (const char *key : {"DURATION", "duration", "Duration"}) {
        const QJsonValue v = tags.value(QLatin1String(key));
        if (!_json_truthy(v))
            continue;
        if (!v.isString())
            fail_value("duration tag is not a text");
        const auto d = _parse_duration_tag(v.toString());
        if (d && *d != 0.0)
            out.push_back(*d);
    }
}

template <typename Rule> void guarded(Rule rule)
{
    try {
        rule();
    } catch (const std::exception &) {
        // A malformed member removes this candidate only.
    }
}

// With 9.98, 10.01 and 0 the answer is 10.01. NaN fails the d > 0 test, and a list without
// positive values gives nullopt.
std::optional<double> largest_positive(const Candidates &c)
{
    std::optional<double> best;
    for (double d : c)
        if (d > 0 && (!best || d > *best))
            best = d;
    return best;
}

QString stream_type(const QJsonObject &s)
{
    return py::lower(py::strip(_json_text_or_empty(s.value(QStringLiteral("codec_type")))));
}

} // namespace

std::optional<double> _parse_ratio(const QString &text)
{
    const qsizetype slash = text.indexOf(u'/');
    if (text.isEmpty() || slash < 0)
        return std::nullopt;
    const auto num = py::parse_float(text.left(slash));
    const auto den = py::parse_float(text.mid(slash + 1));
    if (!num || !den || *den == 0.0)
        return std::nullopt;
    return *num / *den;
}

// Accepts plain seconds, "H:M:S" or "M:S", the last field with an optional fraction: "01:02:03.5"
// gives 3723.5 and "02:03" gives 123. A plain number is returned even when zero or negative, so
// callers must filter it; the clock forms return only totals above zero.
std::optional<double> _parse_duration_tag(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QString t = py::strip(text);
    if (const auto whole = py::parse_float(t))
        return whole;
    if (!t.contains(u':'))
        return std::nullopt;
    const QStringList parts = t.split(u':');
    QString h, m, s;
    if (parts.size() == 3) {
        h = parts[0];
        m = parts[1];
        s = parts[2];
    } else if (parts.size() == 2) {
        h = QStringLiteral("0");
        m = parts[0];
        s = parts[1];
    } else {
        return std::nullopt;
    }
    QString ms = QStringLiteral("000");
    if (const qsizetype dot = s.indexOf(u'.'); dot >= 0) {
        // Padding before the cut makes the digits milliseconds: "5" becomes "500" and "040000000"
        // becomes "040". Digits past the third are cut, not rounded.
        ms = (s.mid(dot + 1) + QStringLiteral("000")).left(3);
        s = s.left(dot);
    }
    // The fields are not held to clock ranges: "00:90:00" is 5400 s.
    const auto hv = py::parse_int(h);
    const auto mv = py::parse_int(m);
    const auto sv = py::parse_int(s);
    const auto msv = py::parse_int(ms);
    if (!hv || !mv || !sv || !msv)
        return std::nullopt;
    const double total =
        double(*hv) * 3600 + double(*mv) * 60 + double(*sv) + double(*msv) / 1000.0;
    if (total > 0)
        return total;
    return std::nullopt;
}

double ffprobe_duration(const QString &video, double format_timeout_s, double count_timeout_s)
{
    // Stage 1: everything the cached probe document offers.
    Candidates candidates;
    try {
        const ProbeDocument doc = _ffprobe_media_json(video);
        const QJsonObject fmt = object_or_empty(doc->value(QStringLiteral("format")));
        guarded([&] { rule_stream_duration(fmt, candidates); });
        rule_tags(fmt.value(QStringLiteral("tags")), candidates);
        for (const QJsonValue &item : array_or_empty(doc->value(QStringLiteral("streams")))) {
            if (!item.isObject())
                fail_value("stream entry is not a JSON object");
            const QJsonObject s = item.toObject();
            const QString type = stream_type(s);
            // Subtitle and data streams add no candidates.
            if (type != u"video" && type != u"audio")
                continue;
            // Separate guards let the later rules still add a candidate when an earlier one meets
            // a malformed member.
            guarded([&] { rule_stream_duration(s, candidates); });
            guarded([&] { rule_time_base(s, candidates); });
            guarded([&] { rule_frames(s, candidates); });
            rule_tags(s.value(QStringLiteral("tags")), candidates);
        }
    } catch (const std::exception &e) {
        log_exception(e);
    }
    // Reached after a logged failure too, so candidates gathered before the error still count.
    if (const auto best = largest_positive(candidates))
        return *best;

    // Stage 2: ask ffprobe for the container duration alone.
    const QString ffprobe = require_tool(QStringLiteral("ffprobe"));
    const QString input = _ffmpeg_input_path(video);
    try {
        StartOptions options;
        options.text = true;
        options.timeout = Timeout::of(format_timeout_s);
        // These output options drop the section wrapper and the key, leaving the bare number to
        // parse. "N/A" fails the parse and is logged; zero or less moves on to the next stage
        // without a log entry.
        const QString out = py::strip(
            _check_output({ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                           QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), input},
                          options)
                .as_text());
        const auto d = py::parse_float(out);
        if (!d)
            throw std::invalid_argument(
                ("could not convert string to float: '" + out + "'").toStdString());
        if (*d > 0)
            return *d;
    } catch (const std::exception &e) {
        log_exception(e);
    }

    // Stage 3: count the frames of the first video stream (decodes it).
    try {
        StartOptions options;
        options.text = true;
        options.timeout = Timeout::of(count_timeout_s);
        const QString out =
            _check_output(
                {ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
                 QStringLiteral("-count_frames"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=nb_read_frames,nb_frames,avg_frame_rate,r_frame_rate"),
                 QStringLiteral("-print_format"), QStringLiteral("json"), input},
                options)
                .as_text();
        // Blank output is read as an empty object: it yields no streams and so no candidates,
        // instead of a JSON error.
        const QByteArray bytes = py::strip(out).isEmpty() ? QByteArray("{}") : out.toUtf8();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            throw std::invalid_argument(
                ("frame count output is not JSON: " + error.errorString()).toStdString());
        if (!doc.isObject())
            fail_value("frame count output is not a JSON object");
        Candidates counted;
        for (const QJsonValue &item :
             array_or_empty(doc.object().value(QStringLiteral("streams")))) {
            // The guard covers the type check as well, so a bad entry costs only itself and the
            // other entries still count.
            guarded([&] {
                if (!item.isObject())
                    fail_value("stream entry is not a JSON object");
                rule_frames(item.toObject(), counted);
            });
        }
        if (const auto best = largest_positive(counted))
            return *best;
    } catch (const std::exception &e) {
        log_exception(e);
    }

    // Reached after logged errors and also when each stage ran but found nothing positive.
    throw std::runtime_error("Could not determine video duration (ffprobe).");
}

// With all four rules guarded, malformed members lead to nullopt at worst; an exception from the
// lookup itself reaches the caller.
std::optional<double> ffprobe_stream_duration(const QString &video, const QString &stream_selector)
{
    const auto stream = _ffprobe_first_stream_cached(video, stream_selector);
    if (!stream || stream->isEmpty())
        return std::nullopt;
    const QJsonObject &s = *stream;
    Candidates candidates;
    guarded([&] { rule_stream_duration(s, candidates); });
    guarded([&] { rule_time_base(s, candidates); });
    guarded([&] { rule_frames(s, candidates); });
    guarded([&] { rule_tags(s.value(QStringLiteral("tags")), candidates); });
    return largest_positive(candidates);
}

std::optional<double> ffprobe_stream_start_time(const QString &video,
                                                const QString &stream_selector)
{
    const auto stream = _ffprobe_first_stream_cached(video, stream_selector);
    if (!stream || stream->isEmpty())
        return std::nullopt;
    // Zero is a valid start time, so the test is for a missing value and not a falsy one. Unlike
    // durations, zero and negative values are returned as they are.
    const QJsonValue st = stream->value(QStringLiteral("start_time"));
    if (st.isNull() || st.isUndefined())
        return std::nullopt;
    return _json_float(st);
}

} // namespace purlo
