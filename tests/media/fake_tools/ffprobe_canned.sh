#!/bin/sh
# A stand-in ffprobe. It tells the kind of run from its arguments and answers
# it from files named in the environment:
#   PURLO_FAKE_<KIND>_OUT    file whose bytes are printed (or written to -o)
#   PURLO_FAKE_<KIND>_EXIT   exit status (default 0)
#   PURLO_FAKE_<KIND>_SLEEP  seconds to sleep first
#   PURLO_FAKE_<KIND>_SLEEP_ONCE_MARK  sleep only while this file is missing
# KIND is PROBE, FORMAT_DURATION, COUNT_FRAMES, KEYFRAMES, PACKET_FLAGS or
# PACKETS. Every run appends its kind to $PURLO_FAKE_RUN_LOG.
kind=PROBE
out=""
prev=""
for a in "$@"; do
    case "$a" in
        format=duration) kind=FORMAT_DURATION ;;
        -count_frames) kind=COUNT_FRAMES ;;
        frame=best_effort_timestamp_time) kind=KEYFRAMES ;;
        packet=pts_time,dts_time,flags) kind=PACKET_FLAGS ;;
        -show_packets) kind=PACKETS ;;
    esac
    [ "$prev" = "-o" ] && out="$a"
    prev="$a"
done
[ -n "$PURLO_FAKE_RUN_LOG" ] && echo "$kind" >> "$PURLO_FAKE_RUN_LOG"
eval "src=\${PURLO_FAKE_${kind}_OUT:-}"
eval "code=\${PURLO_FAKE_${kind}_EXIT:-0}"
eval "nap=\${PURLO_FAKE_${kind}_SLEEP:-}"
eval "mark=\${PURLO_FAKE_${kind}_SLEEP_ONCE_MARK:-}"
# A sleeping run is meant to be killed, so the sleep takes over the process
# and no grandchild keeps the output pipe open.
if [ -n "$nap" ]; then
    if [ -z "$mark" ]; then
        exec sleep "$nap"
    elif [ ! -e "$mark" ]; then
        : > "$mark"
        exec sleep "$nap"
    fi
fi
if [ -n "$src" ]; then
    if [ -n "$out" ]; then cat "$src" > "$out"; else cat "$src"; fi
fi
exit "$code"
