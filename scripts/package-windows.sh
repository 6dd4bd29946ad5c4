#!/bin/bash
# Lays out the folder a Windows user runs, from the cross-build in
# build-windows/ (run test-windows.sh, or this script builds Purlo first):
#   build-windows/package/Purlo/  Purlo.exe, helper.exe, their DLLs (Qt, ICU,
#     mingw runtime), Qt's plugins, ffmpeg.exe/ffprobe.exe, icons, documents,
#     scripts\ (the two optional-feature installers, their shared part and
#     the speech install's pinned package list)
#   build-windows/package/ProgramData/Purlo/additional_features/  the pack
# The archives the installers accept are named by five settings, taken from
# the environment and built into the scripts (and so into helper.exe's
# digests of them): PURLO_PYTHON_RUNTIME_SHA256, PURLO_PYTHON_RUNTIME_VERSION,
# PURLO_ADDITIONAL_FEATURES_SHA256, PURLO_ADDITIONAL_FEATURES_VERSION and
# PURLO_SPEECH_PACKAGE_LIST (the compiled, hashed list). Without them the
# package installs neither feature (Purlo says so before asking anything);
# PURLO_RELEASE=1 refuses to make such a package.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=windows-env.sh
. "$ROOT/scripts/windows-env.sh"
MINGW=x86_64-w64-mingw32
BIN="$WIN_BUILD/bin"
OUT="$WIN_BUILD/package"
APP="$OUT/Purlo"

# Configured once; built (or brought up to date) on every run, so the folder
# never carries a Purlo.exe older than the sources.
if [ ! -f "$WIN_BUILD/CMakeCache.txt" ]; then
    "$ROOT/scripts/setup.sh" "$WIN_BUILD" >&2
    launcher=""
    if command -v ccache >/dev/null 2>&1; then
        launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    fi
    # shellcheck disable=SC2086
    cmake -S "$ROOT" -B "$WIN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DPURLO_WINSDK="$SDK" \
        -DCMAKE_CROSSCOMPILING_EMULATOR=wine $launcher >/dev/null
fi
settings=(PURLO_PYTHON_RUNTIME_SHA256 PURLO_PYTHON_RUNTIME_VERSION
    PURLO_ADDITIONAL_FEATURES_SHA256 PURLO_ADDITIONAL_FEATURES_VERSION PURLO_SPEECH_PACKAGE_LIST)
missing=()
defines=()
for name in "${settings[@]}"; do
    value=${!name:-}
    if [ -z "$value" ]; then
        missing+=("$name")
    else
        defines+=("-D$name=$value")
    fi
done
if [ "${PURLO_RELEASE:-0}" = 1 ] && [ ${#missing[@]} -gt 0 ]; then
    echo "package-windows: a release package needs ${missing[*]}" >&2
    exit 1
fi
if [ ${#defines[@]} -gt 0 ]; then
    cmake "${defines[@]}" "$WIN_BUILD" >/dev/null
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "package-windows: without ${missing[*]} this package cannot install the optional features" >&2
fi
cmake --build "$WIN_BUILD" --parallel "$(nproc)" --target purlo helper

rm -rf "$OUT"
mkdir -p "$APP"
cp "$BIN/Purlo.exe" "$BIN/helper.exe" "$APP/"
cp -r "$BIN/icons" "$APP/"
cp "$BIN"/*.txt "$BIN/version.ini" "$APP/" 2>/dev/null || true
cp "$SDK/ffmpeg/bin/ffmpeg.exe" "$SDK/ffmpeg/bin/ffprobe.exe" "$APP/"
# The installers "Install feature" and Additional Features run, as the build
# laid them out (the pack address filled in).
mkdir -p "$APP/scripts"
for script in install_whisperx.ps1 install_additional_features.ps1 install_common.ps1 \
    speech_packages.txt; do
    if [ ! -f "$BIN/scripts/$script" ]; then
        echo "package-windows: $BIN/scripts/$script is missing" >&2
        exit 1
    fi
    cp "$BIN/scripts/$script" "$APP/scripts/"
done

# Qt's plugins beside the program, where Qt looks first.
for kind in platforms styles imageformats iconengines multimedia tls networkinformation; do
    if [ -d "$SDK/plugins/$kind" ]; then
        cp -r "$SDK/plugins/$kind" "$APP/"
    fi
done

# Every DLL the executables and plugins import that the SDK carries (the
# rest are Windows' own), followed through the DLLs they import in turn.
imports() {
    $MINGW-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'
}
queue=$(find "$APP" -name '*.exe' -o -name '*.dll')
while [ -n "$queue" ]; do
    next=""
    for file in $queue; do
        for dll in $(imports "$file"); do
            [ -f "$APP/$dll" ] && continue
            if [ -f "$SDK/bin/$dll" ]; then
                cp "$SDK/bin/$dll" "$APP/"
                next="$next $APP/$dll"
            fi
        done
    done
    queue=$next
done
# Loaded at run time rather than imported: the ANGLE-less OpenGL fallback
# is not carried; ICU's data library is imported by icuuc.

# A user's folder carries no debugging symbols (a third of its size).
find "$APP" \( -name '*.exe' -o -name '*.dll' \) -exec $MINGW-strip --strip-unneeded {} +

# The Additional Features pack: ONNX Runtime's Windows DLLs from the npm
# package setup.sh checked, each against its own digest as well.
PACK="$OUT/ProgramData/Purlo/additional_features"
ORT_TGZ="$WIN_BUILD/_deps/onnxruntime/$(awk '{print $2}' "$ROOT/scripts/onnxruntime.sha256")"
ORT_TMP=$(mktemp -d)
trap 'rm -rf "$ORT_TMP"' EXIT
tar xzf "$ORT_TGZ" -C "$ORT_TMP" package/Plugins/Windows/x64/onnxruntime.dll \
    package/Plugins/Windows/x64/onnxruntime_providers_shared.dll
if ! (cd "$ORT_TMP/package/Plugins/Windows/x64" && sha256sum -c --quiet "$ROOT/scripts/onnxruntime-windows.sha256"); then
    echo "package-windows: the ONNX Runtime DLLs do not match their digests" >&2
    exit 1
fi
mkdir -p "$PACK/site-packages/onnxruntime/capi" "$PACK/models"
cp "$ORT_TMP"/package/Plugins/Windows/x64/*.dll "$PACK/site-packages/onnxruntime/capi/"
# The vision plugin, where the SDK has OpenCV (otherwise it has no target).
if ninja -C "$WIN_BUILD" -t query purlo_vision >/dev/null 2>&1; then
    cmake --build "$WIN_BUILD" --parallel "$(nproc)" --target purlo_vision
    mkdir -p "$PACK/site-packages/cv2"
    cp "$WIN_BUILD/plugins/purlo_vision.dll" "$PACK/site-packages/cv2/"
    $MINGW-strip --strip-unneeded "$PACK/site-packages/cv2/purlo_vision.dll"
fi
printf '{"version": "%s"}\n' "$(sed -n 's/^version = //p' "$BIN/version.ini")" >"$PACK/install-state.json"

echo "$APP"
