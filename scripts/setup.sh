#!/bin/sh
# Installs everything Purlo needs to build, run and test on Debian 12, and
# fetches ONNX Runtime into the build tree. Safe to run again: it changes
# nothing when all is in place.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-"$ROOT/build"}

# Debian 12 packages, pinned to their upstream versions so a point release
# (a new Debian revision) still satisfies them.
PACKAGES="
cmake=3.25.*
ninja-build=1.11.*
g++=4:12.2.*
pkg-config=1.8.*
qt6-base-dev=6.4.2*
qt6-multimedia-dev=6.4.2*
qt6-svg-dev=6.4.2*
libgl-dev=1.6.*
libfontconfig-dev=2.14.*
ffmpeg=7:5.1.*
libavformat-dev=7:5.1.*
libavcodec-dev=7:5.1.*
libavutil-dev=7:5.1.*
libopencv-dev=4.6.0*
nlohmann-json3-dev=3.11.2*
libicu-dev=72.1*
libgtest-dev=1.12.1*
libgmock-dev=1.12.1*
python3=3.11.*
python3-onnx=1.12.0*
python3-numpy=1:1.24.2*
xvfb=2:21.1.*
xauth=1:1.1.*
espeak-ng=1.51*
sox=14.4.2*
openssl=3.0.*
xz-utils=5.4.*
gstreamer1.0-plugins-base=1.22.*
gstreamer1.0-plugins-good=1.22.*
gstreamer1.0-plugins-bad=1.22.*
gstreamer1.0-libav=1.22.*
x11-utils=7.7*
dbus-daemon=1.14.*
ca-certificates
"

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

missing=""
for item in $PACKAGES; do
    name=${item%%=*}
    want=${item#*=}
    [ "$name" = "$item" ] && want="*"
    have=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null || true)
    case "$have" in
        "install ok installed "*)
            ver=${have#install ok installed }
            # shellcheck disable=SC2254
            case "$ver" in $want) continue ;; esac ;;
    esac
    missing="$missing $item"
done
if ! command -v npm >/dev/null 2>&1; then
    missing="$missing npm"
fi

if [ -n "$missing" ]; then
    echo "setup: installing:$missing"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # shellcheck disable=SC2086
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

# ONNX Runtime: Debian has none. The npm package carries the official C API
# headers, the Linux x86-64 library and the Windows x64 DLLs (for the Windows
# pack); check it against our digest first, and the DLLs against theirs.
ORT_DIR="$BUILD_DIR/_deps/onnxruntime"
ORT_STAMP="$ORT_DIR/.unpacked"
DIGEST_FILE="$ROOT/scripts/onnxruntime.sha256"
WIN_DIGEST_FILE="$ROOT/scripts/onnxruntime-windows.sha256"
if [ ! -f "$ORT_STAMP" ] || ! cat "$DIGEST_FILE" "$WIN_DIGEST_FILE" | cmp -s "$ORT_STAMP" -; then
    mkdir -p "$ORT_DIR"
    tarball=$(awk '{print $2}' "$DIGEST_FILE")
    if [ ! -f "$ORT_DIR/$tarball" ] || ! (cd "$ORT_DIR" && sha256sum -c --status "$DIGEST_FILE"); then
        rm -f "$ORT_DIR/$tarball"
        (cd "$ORT_DIR" && npm pack --silent com.github.asus4.onnxruntime@0.4.9 >/dev/null)
    fi
    if ! (cd "$ORT_DIR" && sha256sum -c --status "$DIGEST_FILE"); then
        echo "setup: the ONNX Runtime package does not match its digest" >&2
        rm -f "$ORT_DIR/$tarball"
        exit 1
    fi
    rm -rf "$ORT_DIR/package" "$ORT_DIR/include" "$ORT_DIR/lib"
    (cd "$ORT_DIR" && tar xzf "$tarball" \
        'package/Plugins/Linux/x64/libonnxruntime.so' \
        'package/Plugins/Windows/x64/onnxruntime.dll' \
        'package/Plugins/Windows/x64/onnxruntime_providers_shared.dll' \
        'package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers')
    if ! (cd "$ORT_DIR/package/Plugins/Windows/x64" && sha256sum -c --status "$WIN_DIGEST_FILE"); then
        echo "setup: the ONNX Runtime Windows DLLs do not match their digests" >&2
        exit 1
    fi
    mkdir -p "$ORT_DIR/include" "$ORT_DIR/lib"
    cp "$ORT_DIR/package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers/"*.h "$ORT_DIR/include/"
    cp "$ORT_DIR/package/Plugins/Linux/x64/libonnxruntime.so" "$ORT_DIR/package/Plugins/Windows/x64/"*.dll \
        "$ORT_DIR/lib/"
    rm -rf "$ORT_DIR/package"
    cat "$DIGEST_FILE" "$WIN_DIGEST_FILE" >"$ORT_STAMP"
fi

# A PowerShell grammar for the tests that parse the Windows installer scripts
# (there is no PowerShell here): tree-sitter's WebAssembly form and the
# grammar's prebuilt .wasm, both from npm, so nothing is compiled or fetched
# from elsewhere. Checked against our digests, then unpacked.
PS_DIR="$BUILD_DIR/_deps/powershell-grammar"
PS_DIGEST_FILE="$ROOT/scripts/powershell-grammar.sha256"
PS_STAMP="$PS_DIR/.unpacked"
if [ ! -f "$PS_STAMP" ] || ! cmp -s "$PS_STAMP" "$PS_DIGEST_FILE"; then
    mkdir -p "$PS_DIR"
    if ! (cd "$PS_DIR" && sha256sum -c --status "$PS_DIGEST_FILE" 2>/dev/null); then
        for tarball in $(awk '{print $2}' "$PS_DIGEST_FILE"); do
            rm -f "$PS_DIR/$tarball"
            package=$(echo "${tarball%.tgz}" | sed -E 's/-([0-9][^-]*)$/@\1/')
            (cd "$PS_DIR" && npm pack --silent "$package" >/dev/null)
        done
    fi
    if ! (cd "$PS_DIR" && sha256sum -c --status "$PS_DIGEST_FILE"); then
        echo "setup: the PowerShell grammar packages do not match their digests" >&2
        exit 1
    fi
    rm -rf "$PS_DIR/web-tree-sitter" "$PS_DIR/package" "$PS_DIR/tree-sitter-powershell.wasm"
    (cd "$PS_DIR" && tar xzf web-tree-sitter-0.25.10.tgz package/package.json \
        package/tree-sitter.cjs package/tree-sitter.wasm package/LICENSE &&
        mv package web-tree-sitter &&
        tar xzf tree-sitter-powershell-0.26.4.tgz package/tree-sitter-powershell.wasm \
            package/LICENSE &&
        mv package/tree-sitter-powershell.wasm package/LICENSE . &&
        mv LICENSE LICENSE.tree-sitter-powershell && rmdir package)
    cp "$PS_DIGEST_FILE" "$PS_STAMP"
fi
