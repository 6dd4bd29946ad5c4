#!/bin/sh
# Installs what is missing, builds, and starts Purlo.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh"
exec "$ROOT/build/bin/Purlo" "$@"
