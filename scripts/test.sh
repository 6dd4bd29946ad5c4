#!/bin/sh
# Installs what is missing, builds, and runs every test in parallel.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh"
ctest --test-dir "$ROOT/build" --output-on-failure --parallel "$(nproc)" --timeout 900 "$@"
