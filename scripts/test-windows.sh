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
# gtest's discovery and the tests run the .exe files through Wine.
# shellcheck disable=SC2086
cmake -S "$ROOT" -B "$WIN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DPURLO_WINSDK="$SDK" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=wine $launcher >/dev/null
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
# Tests under Wine wait more than they compute (one per core kept about half
# the cores busy), so half as many again run at once.
# A test whose run ended the way a Wine start or wait goes wrong on a busy
# machine (no output at all, or its time limit) is run once more
# (PURLO_WINE_TRIES=1: not); any other failure (an assertion, a crash) fails
# the run at once and is named. Every run that failed is named at the end,
# with its output above in the log.
tries=${PURLO_WINE_TRIES:-2}
run_tests() {
    local name=$1
    shift
    xvfb-run -a -s "-screen 0 1280x800x24" "$ROOT/scripts/wine-session.sh" \
        ctest --test-dir "$WIN_BUILD" --output-on-failure --parallel "$(($(nproc) * 3 / 2))" \
        --output-junit "$WIN_BUILD/$name.xml" "$@" 2>&1 | tee "$WIN_BUILD/$name.log"
    return "${PIPESTATUS[0]}"
}
set +e
run_tests ctest "$@"
rc=$?
set -e
: >"$WIN_BUILD/failed-runs"
: >"$WIN_BUILD/failed-excerpts"
round=1
log=ctest
while [ "$rc" != 0 ]; do
    "$ROOT/scripts/test-failures.py" "$WIN_BUILD/$log.log" "$WIN_BUILD/$log.xml" \
        >"$WIN_BUILD/$log.failures"
    "$ROOT/scripts/test-failures.py" --excerpts "$WIN_BUILD/$log.log" "$WIN_BUILD/$log.xml" \
        >>"$WIN_BUILD/failed-excerpts" || true
    sed "s/^/$log: /" "$WIN_BUILD/$log.failures" >>"$WIN_BUILD/failed-runs"
    if grep -qv '^retry ' "$WIN_BUILD/$log.failures" || [ "$round" -ge "$tries" ] ||
        ! grep -q '^retry ' "$WIN_BUILD/$log.failures"; then
        break
    fi
    round=$((round + 1))
    names=$(sed -n 's/^retry \([^ ]*\) .*$/\1/p' "$WIN_BUILD/$log.failures" |
        python3 -c 'import re,sys; print("|".join(re.escape(n) for n in sys.stdin.read().split()))')
    log=ctest-try$round
    set +e
    run_tests "$log" -R "^($names)\$"
    rc=$?
    set -e
done
mark tests
if [ -s "$WIN_BUILD/failed-runs" ]; then
    echo "Runs that failed under Wine (retry: its end was a Wine start or wait; fail: not retried):"
    cat "$WIN_BUILD/failed-runs"
    echo "What each failed run said:"
    cat "$WIN_BUILD/failed-excerpts"
fi
if [ "$rc" != 0 ] && [ -f "$WIN_BUILD/$log.failures" ] && [ ! -s "$WIN_BUILD/$log.failures" ]; then
    echo "test-windows: ctest failed ($rc) without a failed test (see $WIN_BUILD/$log.log)"
fi
cat "$WIN_BUILD/times" >&2
exit "$rc"
