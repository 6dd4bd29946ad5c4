#!/bin/bash
# Cross-builds Purlo for Windows into build-windows/ (the SDK first, see
# setup-windows.sh) and runs every test executable under Wine.
# Arguments go to ctest (e.g. -R runtime). Times: build-windows/times.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
start=$(cut -d. -f1 /proc/uptime)
mark() {
    local now
    now=$(cut -d. -f1 /proc/uptime)
    echo "$1 $((now - start))s" >>"$WIN_BUILD/times"
    start=$now
}
# shellcheck source=windows-env.sh
. "$ROOT/scripts/windows-env.sh"
mkdir -p "$WIN_BUILD"
: >"$WIN_BUILD/times"
mark sdk

# The Linux setup fetches ONNX Runtime; its headers serve both platforms.
"$ROOT/scripts/setup.sh" "$WIN_BUILD" >&2

launcher=""
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# gtest's discovery and the tests run the .exe files through Wine (wine-test-run.py).
# shellcheck disable=SC2086
cmake -S "$ROOT" -B "$WIN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DPURLO_WINSDK="$SDK" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/scripts/wine-test-run.py" $launcher >/dev/null
# The build runs Windows programs through Wine several at a time (the packs'
# lay-out, gtest's discovery); a prefix they all set out to create at once
# fails, so it is made first.
wine_ready
cmake --build "$WIN_BUILD" --parallel "$(nproc)"
mark build

# One X server and one Wine session for the whole run (see wine-session.sh:
# no test may be the one that starts Wine's services or its desktop). Qt itself
# stays on the offscreen platform; the display is for Wine's own windows.
# Each test's time limit is its TIMEOUT property (cmake/PurloArea.cmake).
# One test per core: every Wine process goes through the one wineserver, so
# more at once only make each test's own children wait longer on it.
# A test whose run printed nothing at all (Wine did not start the program)
# is run once more (PURLO_WINE_TRIES=1: not); any other failure, a run that
# started and then hung at its time limit included, fails the run and is
# named with its last lines (scripts/ctest-rounds.sh).
tries=${PURLO_WINE_TRIES:-2}
set +e
"$ROOT/scripts/ctest-rounds.sh" "$WIN_BUILD" "$tries" "$(nproc)" \
    xvfb-run -a -s "-screen 0 1280x800x24" "$ROOT/scripts/wine-session.sh" -- "$@"
rc=$?
set -e
mark tests
cat "$WIN_BUILD/times" >&2
exit "$rc"
