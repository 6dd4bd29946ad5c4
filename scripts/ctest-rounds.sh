#!/bin/bash
# Runs a build's tests with ctest through a runner command, and once more
# those whose run printed nothing at all (Wine never started the program, as
# a busy machine can make it). Any other failure ends the rounds and fails,
# a run that started and then hung included: a rerun would only hide it.
# Every failed run is named at the end, with what it said.
#   ctest-rounds.sh <build-dir> <tries> <parallel> <runner...> -- <ctest args...>
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
dir=$1 tries=$2 parallel=$3
shift 3
runner=()
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
    runner+=("$1")
    shift
done
[ "$#" -gt 0 ] && shift

run_tests() {
    local name=$1
    shift
    "${runner[@]}" ctest --test-dir "$dir" --output-on-failure --parallel "$parallel" \
        --output-junit "$dir/$name.xml" "$@" 2>&1 | tee "$dir/$name.log"
    return "${PIPESTATUS[0]}"
}
set +e
run_tests ctest "$@"
rc=$?
set -e
: >"$dir/failed-runs"
: >"$dir/failed-excerpts"
round=1
log=ctest
while [ "$rc" != 0 ]; do
    "$ROOT/scripts/test-failures.py" "$dir/$log.log" "$dir/$log.xml" >"$dir/$log.failures"
    "$ROOT/scripts/test-failures.py" --excerpts "$dir/$log.log" "$dir/$log.xml" \
        >>"$dir/failed-excerpts" || true
    sed "s/^/$log: /" "$dir/$log.failures" >>"$dir/failed-runs"
    if grep -qv '^retry ' "$dir/$log.failures" || [ "$round" -ge "$tries" ] ||
        ! grep -q '^retry ' "$dir/$log.failures"; then
        break
    fi
    round=$((round + 1))
    names=$(sed -n 's/^retry \([^ ]*\) .*$/\1/p' "$dir/$log.failures" |
        python3 -c 'import re,sys; print("|".join(re.escape(n) for n in sys.stdin.read().split()))')
    log=ctest-try$round
    set +e
    run_tests "$log" "$@" -R "^($names)\$"
    rc=$?
    set -e
done
if [ -s "$dir/failed-runs" ]; then
    echo "Runs that failed (retry: it printed nothing at all; fail: not retried):"
    cat "$dir/failed-runs"
    echo "What each failed run said:"
    cat "$dir/failed-excerpts"
fi
if [ "$rc" != 0 ] && [ -f "$dir/$log.failures" ] && [ ! -s "$dir/$log.failures" ]; then
    echo "ctest-rounds: ctest failed ($rc) without a failed test (see $dir/$log.log)"
fi
exit "$rc"
