# Subtitles for one media file with faster-whisper: readable cues built from
# the word timings, written as an SRT file, with step lines while it works and
# one marked JSON result line at the end. Arguments: media path, output SRT
# path, language code. Purlo fills in the model name and the settings.
import json
import re
import sys
import traceback

STEP_MARKER = "__PURLO_STEP__"
MARKER = "__PURLO_JSON__"

VAD_FILTER = @VAD_FILTER@
BEAM_SIZE = @BEAM_SIZE@
BEST_OF = @BEST_OF@
NO_SPEECH_THRESHOLD = @NO_SPEECH_THRESHOLD@

DIALOGUE = re.compile(r"^(.{2,80}?[?!])\s+(.{2,})$", re.S)
SENTENCE_TAIL = "\"'`)]}"


def step(count):
    sys.stdout.write(STEP_MARKER + str(int(count)) + "\n")
    sys.stdout.flush()


def fmt(t):
    try:
        value = float(t or 0.0)
    except Exception:
        value = 0.0
    if value < 0:
        value = 0.0
    total_ms = int(round(value * 1000.0))
    hours, rest = divmod(total_ms, 3600000)
    minutes, rest = divmod(rest, 60000)
    seconds, millis = divmod(rest, 1000)
    return "%02d:%02d:%02d,%03d" % (hours, minutes, seconds, millis)


def as_float(value):
    return float(value or 0.0)


def collect_words(segment, seg_start, seg_end, keep_empty):
    out = []
    try:
        words = list(getattr(segment, "words", None) or [])
    except Exception:
        return out
    for word in words:
        try:
            start = getattr(word, "start", None)
            if start is None:
                continue
            start = float(start)
            end = getattr(word, "end", None)
            end = start if end is None else float(end)
            text = str(getattr(word, "word", "") or "").strip()
        except Exception:
            continue
        if not text and not keep_empty:
            continue
        if seg_end > seg_start and start > seg_end + 0.25:
            continue
        out.append((max(0.0, start), max(0.0, end), text))
    return out


def lead_in(words, seg_end):
    if len(words) < 2:
        return False
    first, second = words[0], words[1]
    gap = second[0] - first[0]
    duration = max(0.0, first[1] - first[0])
    reduced = "".join(ch for ch in first[2] if ch.isalnum()).lower()
    left = max(0.0, seg_end - second[0])
    return gap >= 1.25 and duration <= 0.90 and len(reduced) <= 6 and left >= 0.50


def cue_start(segment, seg_start, seg_end):
    words = collect_words(segment, seg_start, seg_end, True)
    if words:
        base = words[0][0]
        if lead_in(words, seg_end):
            base = max(0.0, words[1][0] - 0.50)
    else:
        base = max(0.0, seg_start or 0.0)
    return max(0.0, base)


def dialogue_form(text):
    raw = str(text or "")
    if "\n" in raw:
        return raw
    collapsed = re.sub(r"\s+", " ", raw).strip()
    if not collapsed or collapsed.startswith("- "):
        return collapsed
    match = DIALOGUE.match(collapsed)
    if match:
        return "- " + match.group(1).strip() + "\n- " + match.group(2).strip()
    return collapsed


def joined(items):
    return " ".join(item[2].strip() for item in items if item[2].strip())


def ends_sentence(text):
    tail = text.strip().rstrip(SENTENCE_TAIL)
    return tail.endswith((".", "?", "!"))


def cue_chunks(segment, seg_start, seg_end, seg_text):
    items = collect_words(segment, seg_start, seg_end, False)
    if not items:
        start = cue_start(segment, seg_start, seg_end)
        end = max(seg_end, start + 0.050)
        return [(start, end, seg_text)] if seg_text else []

    if len(items) >= 2 and lead_in(items, seg_end):
        second = items[1]
        merged = (
            max(0.0, second[0] - 0.50),
            max(second[1], second[0] + 0.10),
            (items[0][2] + " " + second[2]).strip(),
        )
        items = [merged] + items[2:]

    whole = joined(items)
    if len(whole) <= 96 and DIALOGUE.match(whole):
        start = max(0.0, items[0][0])
        return [(start, max(start + 0.050, items[-1][1]), dialogue_form(whole))]

    chunks = []
    current = []
    for item in items:
        if current:
            last_text = current[-1][2].strip()
            text_now = joined(current)
            text_with = joined(current + [item])
            close = (
                (len(current) >= 2 and ends_sentence(last_text))
                or max(0.0, item[0] - current[-1][1]) >= 0.55
                or (len(text_with) > 46 and len(current) >= 3)
                or (
                    len(text_now) >= 42
                    and len(text_with) > 58
                    and last_text.endswith((".", "?", "!", ","))
                )
            )
            if close:
                chunks.append(current)
                current = []
        current.append(item)
    if current:
        chunks.append(current)

    cues = []
    for chunk in chunks:
        text = dialogue_form(joined(chunk))
        if not text:
            continue
        start = max(0.0, chunk[0][0])
        cues.append((start, max(start + 0.050, chunk[-1][1]), text))
    return cues


def main():
    media_path = sys.argv[1]
    out_srt = sys.argv[2]
    language = sys.argv[3].strip().lower()

    from faster_whisper import WhisperModel
    from faster_whisper.utils import download_model

    model_path = download_model(@MODEL_LITERAL@, local_files_only=True)
    if not model_path:
        raise RuntimeError("faster-whisper @MODEL_NAME@ model is not cached locally")

    segments = None
    info = None
    last_error = ""
    for device in ("cuda", "cpu"):
        try:
            model = WhisperModel(model_path, device=device, compute_type="int8")
            step(0)
            segments, info = model.transcribe(
                media_path,
                task="transcribe",
                language=language,
                word_timestamps=True,
                vad_filter=VAD_FILTER,
                condition_on_previous_text=False,
                beam_size=BEAM_SIZE,
                best_of=BEST_OF,
                temperature=0.0,
                no_speech_threshold=NO_SPEECH_THRESHOLD,
            )
            break
        except Exception as exc:
            last_error = str(exc)
            segments = None
            info = None
    if segments is None:
        raise RuntimeError("faster-whisper could not initialize on cuda or cpu: " + last_error)

    lines = []
    number = 1
    count = 0
    languages = []
    top = getattr(info, "language", None)
    if top:
        languages.append(top)
    for segment in segments:
        count += 1
        seg_start = as_float(getattr(segment, "start", None))
        seg_end = as_float(getattr(segment, "end", None))
        seg_text = str(getattr(segment, "text", "") or "").strip()
        seg_lang = str(getattr(segment, "language", "") or "").strip().lower()
        if seg_lang and seg_lang not in languages:
            languages.append(seg_lang)
        if seg_end <= seg_start or not seg_text:
            continue
        for start, end, text in cue_chunks(segment, seg_start, seg_end, seg_text):
            if end <= start or not str(text).strip():
                continue
            lines.extend([str(number), fmt(start) + " --> " + fmt(end), text, ""])
            number += 1
        step(count)

    content = "\n".join(lines).rstrip()
    if content:
        content += "\n"
    with open(out_srt, "w", encoding="utf-8") as handle:
        handle.write(content)

    for pair in getattr(info, "all_language_probs", None) or []:
        try:
            code = pair[0]
            probability = float(pair[1])
        except Exception:
            continue
        if probability >= 0.10 and code not in languages:
            languages.append(code)

    result = {"languages": languages[:8], "segments_seen": count, "cues_written": number - 1}
    sys.stdout.write(MARKER + json.dumps(result, ensure_ascii=False) + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    try:
        main()
    except Exception:
        sys.stdout.flush()
        traceback.print_exc()
        sys.stderr.flush()
        sys.exit(1)
