#!/bin/sh
# Counts its runs in $PURLO_FAKE_RUN_LOG, then runs the real ffprobe.
echo run >> "$PURLO_FAKE_RUN_LOG"
exec "$PURLO_FAKE_REAL_FFPROBE" "$@"
