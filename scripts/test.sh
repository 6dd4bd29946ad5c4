#!/bin/sh
# Installs what is missing, builds, and runs every test in parallel.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh"
# The failures' own lines again at the end, where a long log's tail shows them.
rc=0
ctest --test-dir "$ROOT/build" --output-on-failure --parallel "$(nproc)" --timeout 900 \
    --output-junit "$ROOT/build/ctest.xml" "$@" || rc=$?
if [ "$rc" != 0 ]; then
    echo "What each failed test said:"
    "$ROOT/scripts/test-failures.py" --excerpts /dev/null "$ROOT/build/ctest.xml" || true
fi
exit "$rc"
