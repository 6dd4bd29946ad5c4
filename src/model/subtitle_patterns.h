#pragma once

// Patterns of subtitle text, compiled once. `\d` and `\s` are Unicode-aware;
// the named groups `a` and `b` capture the two time stamps of a timing line.

#include <QRegularExpression>

namespace purlo {

const QRegularExpression &_SRT_TIME_RE();
const QRegularExpression &_WEBVTT_TIME_RE();
const QRegularExpression &_SUBTITLE_BR_TAG_RE();
const QRegularExpression &_SUBTITLE_HTML_TAG_RE();
const QRegularExpression &_SUBTITLE_ASS_OVERRIDE_RE();

} // namespace purlo
