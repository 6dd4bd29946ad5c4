#!/bin/bash
# Runs a command (a whole test run) in a Wine session made for it beforehand:
# a wineserver kept alive until the end, the prefix booted (services.exe,
# plugplay, winedevice, ...) and the desktop (explorer.exe) started, all of
# them writing to a log.
#
# Without this, the first Wine process of a session starts the server and the
# services, and the first one that opens a window starts explorer.exe; each
# keeps the standard error of the process that started it open until the
# session ends. Under ctest that is a test's output pipe, so that test, long
# ended, is seen running until its timeout.
#
# Needs the Wine environment of windows-env.sh and the display the command is
# to use (run it inside xvfb-run). Usage: wine-session.sh COMMAND [ARG ...]
set -euo pipefail
log=${PURLO_WINE_SESSION_LOG:-"$WINEPREFIX/session.log"}
: >"$log"

# A session left over from an earlier run holds nothing of ours: end it.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT

wineserver -p </dev/null >>"$log" 2>&1
# The prefix is the tests' own. A start-up entry a killed test program left
# in it would start that build's Purlo with the session, which then holds the
# single instance every later start hands over to.
wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Purlo /f \
    </dev/null >>"$log" 2>&1 || true
wine wineboot </dev/null >>"$log" 2>&1
wine explorer.exe /desktop </dev/null >>"$log" 2>&1 &

# The desktop is up once explorer.exe runs in this prefix (read from /proc:
# a fresh machine may have no procps).
desktop_up() {
    local dir comm
    for dir in /proc/[0-9]*; do
        comm=""
        read -r comm 2>/dev/null <"$dir/comm" || continue
        [ "$comm" = explorer.exe ] || continue
        if { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            return 0
        fi
    done
    return 1
}
for _ in $(seq 300); do
    desktop_up && break
    sleep 0.1
done
if ! desktop_up; then
    echo "wine-session: the desktop did not start; see $log" >&2
    exit 1
fi

"$@"
