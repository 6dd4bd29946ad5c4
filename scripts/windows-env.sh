# Sourced by the Windows scripts: the SDK, the Windows build folder and a
# Wine set up to run what is built there. Needs ROOT set.
WIN_BUILD=${PURLO_WIN_BUILD:-"$ROOT/build-windows"}
SDK=$("$ROOT/scripts/setup-windows.sh" | tail -n 1)
export PURLO_WINSDK="$SDK"

# Windows form of a Linux path: Wine shows the root as drive Z:.
win_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}

# A Wine of our own inside the build tree; no Mono or Gecko prompts.
export WINEPREFIX="$WIN_BUILD/wine"
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Qt, ICU and the mingw runtime DLLs, and ffmpeg.exe/ffprobe.exe, on PATH.
WINEPATH="$(win_path "$SDK/bin");$(win_path "$SDK/ffmpeg/bin")"
export WINEPATH

wine_ready() {
    if [ ! -f "$WINEPREFIX/.purlo-ready" ]; then
        mkdir -p "$WINEPREFIX"
        wine wineboot --init >/dev/null 2>&1
        wineserver --wait
        touch "$WINEPREFIX/.purlo-ready"
    fi
}
