# Word timings of one media file with faster-whisper, printed as one marked
# JSON line. Arguments: media path, language code ("mixed" lets the model find
# it). The model name is filled in by Purlo before the script is run.
import json
import sys
import traceback

MARKER = "__PURLO_JSON__"
MODEL_NAME = @MODEL_LITERAL@


def _text(value):
    if value is None:
        return ""
    return str(value).strip()


def _device_facts(model, requested_device):
    try:
        inner = getattr(model, "model")
        return {
            "device": _text(getattr(inner, "device", None)) or "unknown",
            "compute_type": _text(getattr(inner, "compute_type", None)),
            "device_index": _text(getattr(inner, "device_index", None)),
            "requested_device": requested_device,
        }
    except Exception:
        return {"requested_device": requested_device}


def main():
    media_path = sys.argv[1]
    language = (sys.argv[2] if len(sys.argv) > 2 else "mixed").strip().lower()

    from faster_whisper import WhisperModel
    from faster_whisper.utils import download_model

    model_path = download_model(MODEL_NAME, local_files_only=True)
    if not model_path:
        raise RuntimeError("faster-whisper @MODEL_NAME@ model is not cached locally")

    options = {
        "word_timestamps": True,
        "vad_filter": True,
        "condition_on_previous_text": False,
    }
    if language and language != "mixed":
        options["language"] = language

    segments = None
    info = None
    backend = {}
    last_error = ""
    for device in ("cuda", "cpu"):
        model = None
        try:
            model = WhisperModel(model_path, device=device, compute_type="int8")
            backend = _device_facts(model, device)
            segments, info = model.transcribe(media_path, **options)
            break
        except Exception as exc:
            last_error = str(exc)
            model = None
            segments = None
    if segments is None:
        raise RuntimeError("faster-whisper could not initialize on cuda or cpu: " + last_error)

    languages = []
    info_language = getattr(info, "language", None)
    if info_language:
        languages.append(str(info_language))
    words = []
    for segment in segments:
        segment_language = getattr(segment, "language", None)
        if segment_language:
            languages.append(str(segment_language))
        for word in getattr(segment, "words", None) or []:
            words.append(
                {
                    "word": getattr(word, "word", None) or "",
                    "start": getattr(word, "start", None),
                    "end": getattr(word, "end", None),
                    "probability": getattr(word, "probability", None),
                    "score": getattr(word, "score", None),
                    "confidence": getattr(word, "confidence", None),
                }
            )

    result = {"words": words, "languages": languages, "backend": backend}
    sys.stdout.write(MARKER + json.dumps(result, ensure_ascii=False) + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    try:
        main()
    except Exception:
        traceback.print_exc()
        sys.stdout.flush()
        sys.exit(1)
