# Language probabilities of one audio chunk with faster-whisper, printed as
# one marked JSON line. Argument: the chunk path. The model name is filled in
# by Purlo before the script is run.
import json
import sys
import traceback

MARKER = "__PURLO_JSON__"


def main():
    chunk_path = sys.argv[1]

    from faster_whisper import WhisperModel

    model_ref = @MODEL_LITERAL@
    try:
        from faster_whisper.utils import download_model

        local_path = download_model(@MODEL_LITERAL@, local_files_only=True)
        if local_path:
            model_ref = local_path
    except Exception:
        pass

    options = {
        "vad_filter": True,
        "condition_on_previous_text": False,
        "beam_size": 1,
        "best_of": 1,
        "temperature": 0.0,
        "language_detection_segments": 8,
        "language_detection_threshold": 0.35,
    }

    segments = None
    info = None
    last_error = ""
    for device in ("cuda", "cpu"):
        try:
            model = WhisperModel(model_ref, device=device, compute_type="int8")
            segments, info = model.transcribe(chunk_path, **options)
            break
        except Exception as exc:
            last_error = str(exc)
            segments = None
    if segments is None:
        raise RuntimeError("faster-whisper could not initialize on cuda or cpu: " + last_error)

    try:
        next(iter(segments))
    except Exception:
        pass

    all_probs = getattr(info, "all_language_probs", None) or []
    result = {
        "language": getattr(info, "language", None),
        "probability": getattr(info, "language_probability", None),
        "all_probs": [list(entry) for entry in all_probs],
    }
    sys.stdout.write(MARKER + json.dumps(result, ensure_ascii=False) + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    try:
        main()
    except Exception:
        traceback.print_exc()
        sys.stdout.flush()
        sys.exit(1)
