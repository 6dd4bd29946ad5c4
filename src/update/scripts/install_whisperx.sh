#!/bin/sh
# Installs the speech components (WhisperX and faster-whisper) into Purlo's
# managed runtime: a python3 venv at <program-data root>/python, where Purlo
# looks for bin/python3, bin/whisperx and lib/python3.*/site-packages.
# Started by helper: -LogFile <path> -ProgressFile <path> -DoneFile <path>.
# Reports "<percent>|<message>" lines; the done line decides the outcome.

LOG_FILE=""
PROGRESS_FILE=""
DONE_FILE=""
while [ $# -gt 0 ]; do
    case "$1" in
        -LogFile) LOG_FILE="${2-}"; [ $# -ge 2 ] && shift; shift ;;
        -ProgressFile) PROGRESS_FILE="${2-}"; [ $# -ge 2 ] && shift; shift ;;
        -DoneFile) DONE_FILE="${2-}"; [ $# -ge 2 ] && shift; shift ;;
        *) shift ;;
    esac
done

log() {
    [ -n "$LOG_FILE" ] && printf '%s %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$*" >> "$LOG_FILE"
    return 0
}

# The whole file is rewritten each time, through a rename, so a reader never
# sees half a line.
progress() {
    [ -n "$PROGRESS_FILE" ] || return 0
    printf '%s|%s\n' "$1" "$2" > "$PROGRESS_FILE.tmp" && mv -f "$PROGRESS_FILE.tmp" "$PROGRESS_FILE"
    log "[$1%] $2"
}

finish() {
    if [ -n "$DONE_FILE" ]; then
        printf '%s|%s\n' "$1" "$2" > "$DONE_FILE.tmp" && mv -f "$DONE_FILE.tmp" "$DONE_FILE"
    fi
    log "done: $1 $2"
    exit "$1"
}

run_logged() {
    if [ -n "$LOG_FILE" ]; then
        "$@" >> "$LOG_FILE" 2>&1
    else
        "$@" > /dev/null 2>&1
    fi
}

if [ -n "${ProgramData-}" ]; then
    base="$ProgramData"
elif [ -n "${XDG_DATA_HOME-}" ]; then
    base="$XDG_DATA_HOME"
else
    base="$HOME/.local/share"
fi
root="$base/Purlo"
runtime="$root/python"
log "Installing speech components into $runtime (target ${PURLO_RUNTIME_TARGET-none})"

progress 2 "Preparing the speech runtime..."
command -v python3 > /dev/null 2>&1 || finish 1 "python3 was not found. Install python3 and python3-venv, then try again."
mkdir -p "$root" || finish 1 "Could not create $root."

if [ ! -x "$runtime/bin/python3" ]; then
    progress 5 "Creating the speech runtime..."
    run_logged python3 -m venv "$runtime" || finish 1 "Could not create the speech runtime (python3 -m venv)."
fi
py="$runtime/bin/python3"

progress 15 "Updating pip..."
run_logged "$py" -m pip install --disable-pip-version-check --upgrade pip ||
    finish 1 "Could not update pip in the speech runtime."

progress 30 "Installing faster-whisper..."
run_logged "$py" -m pip install --disable-pip-version-check --upgrade faster-whisper ||
    finish 1 "Could not install faster-whisper."

progress 60 "Installing WhisperX..."
run_logged "$py" -m pip install --disable-pip-version-check --upgrade whisperx ||
    finish 1 "Could not install WhisperX."

progress 95 "Checking the installed tools..."
[ -x "$runtime/bin/whisperx" ] || finish 1 "WhisperX was installed but its whisperx tool is missing."

progress 100 "Speech components installed."
finish 0 ""
