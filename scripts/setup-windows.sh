#!/bin/bash
# Builds the Windows SDK Purlo cross-compiles against: Qt 6.4.2 (Core, Gui,
# Widgets, Network with Schannel, Test, Multimedia with Media Foundation,
# MultimediaWidgets, Svg), ICU 72, GoogleTest, nlohmann-json, FFmpeg 5.1's
# ffmpeg.exe/ffprobe.exe and the OpenCV 4.6 parts the vision plugin links, all
# from Debian 12's sources, with mingw-w64.
#
# The SDK lives outside the checkout in a folder named by the hash of this
# recipe (this script, the toolchain file, the source digests and patches),
# so a second run changes nothing and a changed recipe builds a new SDK.
# Prints the SDK folder on its last line.
#
#   PURLO_WINSDK_CACHE   where SDKs and fetched sources live (~/.cache/purlo)
#   PURLO_WINSDK_JOBS    parallel compile jobs (all cores)
#   PURLO_WINSDK_DIR     an explicit SDK folder instead of the hashed one
#                        (for working on the recipe itself)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${PURLO_WINSDK_CACHE:-$HOME/.cache/purlo}
JOBS=${PURLO_WINSDK_JOBS:-$(nproc)}
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
DIGESTS="$ROOT/scripts/winsdk-sources.sha256"
PATCHES="$ROOT/scripts/winsdk"
MINGW=x86_64-w64-mingw32

# Debian 12 packages for the cross build and for running it.
PACKAGES="
g++-mingw-w64-x86-64-posix=12.2.*
gcc-mingw-w64-x86-64-posix=12.2.*
wine=8.0*
wine64=8.0*
qt6-base-dev=6.4.2*
qt6-base-dev-tools=6.4.2*
qt6-shader-baker=6.4.2*
qt6-shadertools-dev=6.4.2*
libgtest-dev=1.12.1*
nlohmann-json3-dev=3.11.2*
cmake=3.25.*
ninja-build=1.11.*
g++=4:12.2.*
make=4.3*
pkg-config=1.8.*
nasm=2.16*
protobuf-compiler=3.21.12*
python3=3.11.*
dpkg-dev=1.21.*
xz-utils=5.4.*
bzip2=1.0.*
xvfb=2:21.1.*
xauth=1:1.1.*
"

# Debian source packages, pinned; their files are checked against $DIGESTS.
SOURCES="
qt6-base=6.4.2+dfsg-10
qt6-shadertools=6.4.2-1
qt6-multimedia=6.4.2-5
icu=72.1-3+deb12u1
zlib=1:1.2.13.dfsg-1
x264=2:0.164.3095+gitbaee400-3
x265=3.5-2
libvpx=1.12.0-1+deb12u5
opus=1.3.1-3
lame=3.100-6
ffmpeg=7:5.1.9-0+deb12u1
libjpeg-turbo=1:2.1.5-2
protobuf=3.21.12-3+deb12u1
opencv=4.6.0+dfsg-12
"
# Debian 12's qt6-svg source tarball is gone from the archive; the next
# release's QtSvg builds against Qt 6.4.2 with the small patch in $PATCHES.
NEXT_SUITE=trixie
NEXT_SOURCES="
qt6-svg=6.8.2-3
"

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}
apt_get() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@"
}

recipe_hash() {
    { cat "$0" "$TOOLCHAIN" "$DIGESTS"; find "$PATCHES" -type f 2>/dev/null | LC_ALL=C sort | xargs -r cat; } |
        sha256sum | cut -c1-16
}
SDK=${PURLO_WINSDK_DIR:-"$CACHE/winsdk-$(recipe_hash)"}
WORK="$SDK.work"
LOGS="$SDK/logs"

# --- host packages --------------------------------------------------------
missing=""
for item in $PACKAGES; do
    name=${item%%=*}
    want=${item#*=}
    have=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null || true)
    case "$have" in
        "install ok installed "*)
            # shellcheck disable=SC2254
            case "${have#install ok installed }" in $want) continue ;; esac ;;
    esac
    missing="$missing $item"
done
if [ -n "$missing" ]; then
    echo "setup-windows: installing:$missing" >&2
    apt_get update -q >&2
    # shellcheck disable=SC2086
    apt_get install -y -q --no-install-recommends $missing >&2
fi

# A kept or restored SDK still needs this machine's own packages (above).
if [ -f "$SDK/.complete" ]; then
    echo "$SDK"
    exit 0
fi

# --- sources --------------------------------------------------------------
# apt-get source needs deb-src lines for the suites the binaries come from.
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
    src_list=/etc/apt/sources.list.d/purlo-deb-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            as_root tee "$src_list" >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            grep debian | sed 's/^deb /deb-src /' | as_root tee "${src_list%.sources}.list" >/dev/null
    fi
    apt_get update -q >&2
fi

SRC="$CACHE/sources"
mkdir -p "$SRC"
if ! (cd "$SRC" && sha256sum -c --status --strict "$DIGESTS" 2>/dev/null); then
    echo "setup-windows: fetching Debian sources" >&2
    # shellcheck disable=SC2086
    (cd "$SRC" && apt-get source --download-only -q $SOURCES >&2)
    # The next suite's sources through a private list, so the system's own
    # package sources stay as they are.
    next="$CACHE/apt-$NEXT_SUITE"
    mkdir -p "$next/lists/partial"
    uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${uri:-http://deb.debian.org/debian} $NEXT_SUITE main" \
        >"$next/sources.list"
    next_apt="-o Dir::Etc::SourceList=$next/sources.list -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists=$next/lists"
    # shellcheck disable=SC2086
    apt-get $next_apt update -q >&2
    # shellcheck disable=SC2086
    (cd "$SRC" && apt-get $next_apt source --download-only -q $NEXT_SOURCES >&2)
    if ! (cd "$SRC" && sha256sum -c --quiet --strict "$DIGESTS" >&2); then
        echo "setup-windows: the fetched sources do not match $DIGESTS" >&2
        exit 1
    fi
fi

# --- build ----------------------------------------------------------------
mkdir -p "$SDK" "$WORK" "$LOGS"
cd "$WORK"
export PKG_CONFIG_LIBDIR="$SDK/lib/pkgconfig"
export PKG_CONFIG_PATH=""
export CC_MINGW="$MINGW-gcc-posix" CXX_MINGW="$MINGW-g++-posix"

# unpack NAME: the Debian source package with its patches applied, fresh.
unpack() {
    local dsc
    dsc="$SRC/$(awk -v p="$1" 'index($2, p "_") == 1 && $2 ~ /\.dsc$/ { print $2 }' "$DIGESTS")"
    rm -rf "$WORK/$1"
    dpkg-source --no-check -q -x "$dsc" "$WORK/$1" >/dev/null
}

uptime_s() { cut -d. -f1 /proc/uptime; }
# The children's user and system time from the output of `times`.
cpu_s() {
    sed -n 2p "$1" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] } printf "%d", t }'
}

# stage NAME FUNCTION: runs FUNCTION once (a stamp marks it done), logging to
# $LOGS/NAME.log and its wall time to $LOGS/times.
stage() {
    local name=$1 start rc
    shift
    [ -f "$SDK/.done-$name" ] && return 0
    start=$(uptime_s)
    echo "setup-windows: building $name (log: $LOGS/$name.log)" >&2
    # Not in a condition, so that set -e stops the stage at its first error.
    set +e
    (set -e; "$@"; times >"$LOGS/$name.cpu") >"$LOGS/$name.log" 2>&1
    rc=$?
    set -e
    if [ "$rc" != 0 ]; then
        echo "setup-windows: $name failed; the end of $LOGS/$name.log:" >&2
        tail -n 40 "$LOGS/$name.log" >&2
        return 1
    fi
    # Wall time here, and the CPU time of its compilers (user + system).
    echo "$name $(($(uptime_s) - start))s wall, $(cpu_s "$LOGS/$name.cpu")s cpu" >>"$LOGS/times"
    touch "$SDK/.done-$name"
}

mingw_cmake() {
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -G Ninja "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DPURLO_WINSDK="$SDK" \
        -DCMAKE_INSTALL_PREFIX="$SDK" -DCMAKE_BUILD_TYPE=Release "$@"
}

qt_cmake() {
    mingw_cmake -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DQT_BUILD_EXAMPLES_BY_DEFAULT=OFF -DQT_BUILD_TESTS_BY_DEFAULT=OFF "$@"
}

build_qtbase() {
    unpack qt6-base
    # Only what Purlo uses; Schannel for TLS; dynamic OpenGL because the
    # Windows platform plugin does not build without OpenGL; the Debian
    # source drops wintab.h, hence no tablet events; the platform plugin does
    # not link against mingw's DirectWrite 3 font database (GDI's serves).
    qt_cmake -S qt6-base -B qtbase-build \
        -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF \
        -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_icu=OFF \
        -DFEATURE_opengl_dynamic=ON -DFEATURE_vulkan=OFF -DFEATURE_pkg_config=OFF \
        -DFEATURE_androiddeployqt=OFF -DFEATURE_windeployqt=OFF -DFEATURE_directwrite3=OFF
    cmake --build qtbase-build --parallel "$JOBS"
    cmake --install qtbase-build
    rm -rf qtbase-build qt6-base
}

build_qtsvg() {
    unpack qt6-svg
    patch -d qt6-svg -p1 <"$PATCHES/qtsvg-on-qt-6.4.2.patch"
    qt_cmake -S qt6-svg -B qtsvg-build
    cmake --build qtsvg-build --parallel "$JOBS"
    cmake --install qtsvg-build
    rm -rf qtsvg-build qt6-svg
}

build_qtmultimedia() {
    unpack qt6-multimedia
    # The camera's image capture is the only user of QtConcurrent, which
    # this Qt leaves out.
    patch -d qt6-multimedia -p1 <"$PATCHES/qtmultimedia-no-concurrent.patch"
    # The Windows backend names mingw's (and Qt's) headers and libraries with
    # capitals a case-sensitive file system does not find: link them under
    # those names.
    local fix="$WORK/mingw-case" name lower dir
    mkdir -p "$fix/include"
    grep -rhoE '#include *[<"][A-Za-z0-9_]*[A-Z][A-Za-z0-9_]*\.h[>"]' qt6-multimedia/src |
        sed -E 's/.*[<"](.*)[>"]/\1/' | sort -u | while read -r name; do
        lower=$(echo "$name" | tr 'A-Z' 'a-z')
        for dir in "/usr/$MINGW/include" "$SDK/include/QtCore"; do
            if [ -f "$dir/$lower" ]; then
                ln -sf "$dir/$lower" "$fix/include/$name"
                break
            fi
        done
    done
    for name in Mf Mfuuid Mfplat Mfcore Propsys; do
        lower=$(echo "$name" | tr 'A-Z' 'a-z')
        ln -sf "/usr/$MINGW/lib/lib$lower.a" "$SDK/lib/lib$name.a"
    done
    # Its shaders are baked by the host's qsb; only that side of ShaderTools
    # is needed, so Debian's own package serves.
    qt_cmake -S qt6-multimedia -B qtmm-build -DCMAKE_CXX_FLAGS="-I$fix/include" \
        -DQt6ShaderTools_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt6ShaderTools \
        -DFEATURE_ffmpeg=OFF -DFEATURE_gstreamer=OFF -DFEATURE_wmf=ON -DFEATURE_spatialaudio=OFF
    cmake --build qtmm-build --parallel "$JOBS"
    cmake --install qtmm-build
    rm -rf qtmm-build qt6-multimedia
}

install_mingw_runtime() {
    # The DLLs every mingw-built program needs beside it.
    mkdir -p "$SDK/bin"
    cp /usr/lib/gcc/$MINGW/12-posix/libstdc++-6.dll /usr/lib/gcc/$MINGW/12-posix/libgcc_s_seh-1.dll \
        /usr/$MINGW/lib/libwinpthread-1.dll "$SDK/bin/"
}

build_icu() {
    unpack icu
    # ICU cross-builds its data with tools from a host build of itself.
    mkdir -p icu-host icu-win
    (cd icu-host && CC=gcc CXX=g++ ../icu/source/configure --disable-tests --disable-samples \
        --disable-extras --disable-icuio --disable-layoutex && make -j"$JOBS")
    (cd icu-win && ../icu/source/configure --host=$MINGW --with-cross-build="$WORK/icu-host" \
        --prefix="$SDK" --disable-tests --disable-samples --disable-extras --disable-icuio \
        --disable-layoutex --disable-tools CC="$CC_MINGW" CXX="$CXX_MINGW" \
        CFLAGS=-O2 CXXFLAGS=-O2 && make -j"$JOBS" && make install)
    # Windows finds DLLs beside the program or on PATH, not in lib/.
    mkdir -p "$SDK/bin"
    mv "$SDK"/lib/icu*.dll "$SDK/bin/" 2>/dev/null || true
    rm -rf icu icu-host icu-win
}

build_zlib() {
    unpack zlib
    # Debian's source carries no Windows makefile; the library is plain C.
    (cd zlib && for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite \
        infback inffast inflate inftrees trees uncompr zutil; do
        echo "$CC_MINGW -O2 -c $f.c"
    done | xargs -P "$JOBS" -I{} sh -c {} && $MINGW-ar rcs libz.a ./*.o)
    install -D -m644 zlib/libz.a "$SDK/lib/libz.a"
    install -m644 zlib/zlib.h zlib/zconf.h -D -t "$SDK/include"
    rm -rf zlib
}

build_x264() {
    unpack x264
    (cd x264 && CC="$CC_MINGW" ./configure --host=$MINGW --cross-prefix=$MINGW- \
        --prefix="$SDK" --enable-static --disable-cli --disable-opencl &&
        make -j"$JOBS" && make install)
    rm -rf x264
}

build_x265() {
    unpack x265
    # 8-bit only: what ffmpeg's libx265 encoder needs for the export roads.
    mingw_cmake -S x265/source -B x265-build -DENABLE_SHARED=OFF -DENABLE_CLI=OFF \
        -DENABLE_ASSEMBLY=ON -DENABLE_HDR10_PLUS=OFF
    cmake --build x265-build --parallel "$JOBS"
    cmake --install x265-build
    # The static library needs the C++ runtime when ffmpeg links it.
    sed -i 's/^Libs.private:.*/Libs.private: -lstdc++/' "$SDK/lib/pkgconfig/x265.pc"
    rm -rf x265 x265-build
}

build_libvpx() {
    unpack libvpx
    (cd libvpx && CROSS=$MINGW- CC="$CC_MINGW" CXX="$CXX_MINGW" ./configure \
        --target=x86_64-win64-gcc --prefix="$SDK" --enable-static --disable-shared \
        --disable-examples --disable-tools --disable-docs --disable-unit-tests \
        --enable-vp8 --enable-vp9 && CROSS=$MINGW- make -j"$JOBS" && make install)
    rm -rf libvpx
}

build_opus() {
    unpack opus
    (cd opus && ./configure --host=$MINGW --prefix="$SDK" --enable-static --disable-shared \
        --disable-doc --disable-extra-programs CC="$CC_MINGW" CFLAGS=-O2 &&
        make -j"$JOBS" && make install)
    rm -rf opus
}

build_lame() {
    unpack lame
    (cd lame && ./configure --host=$MINGW --prefix="$SDK" --enable-static --disable-shared \
        --disable-frontend --disable-gtktest CC="$CC_MINGW" CFLAGS=-O2 &&
        make -j"$JOBS" && make install)
    rm -rf lame
}

build_ffmpeg() {
    unpack ffmpeg
    # Static executables, so ffmpeg.exe/ffprobe.exe need no DLLs beside them;
    # Opus and LAME are built with _FORTIFY_SOURCE, whose checks mingw keeps
    # in libssp.
    (cd ffmpeg && ./configure --prefix="$SDK/ffmpeg" --arch=x86_64 --target-os=mingw32 \
        --cross-prefix=$MINGW- --cc="$CC_MINGW" --cxx="$CXX_MINGW" \
        --pkg-config=pkg-config --pkg-config-flags=--static \
        --extra-cflags="-I$SDK/include" --extra-ldflags="-L$SDK/lib -static" --extra-libs=-lssp \
        --enable-gpl --enable-zlib --enable-libx264 --enable-libx265 --enable-libvpx \
        --enable-libopus --enable-libmp3lame --disable-ffplay --disable-doc --disable-debug \
        --disable-shared --enable-static &&
        make -j"$JOBS" && make install)
    rm -rf ffmpeg
}

build_libjpeg() {
    unpack libjpeg-turbo
    # The library alone: OpenCV's JPEG reader is all that uses it.
    mingw_cmake -S libjpeg-turbo -B libjpeg-build -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON
    cmake --build libjpeg-build --parallel "$JOBS" --target jpeg-static
    install -D -m644 libjpeg-build/libjpeg.a "$SDK/lib/libjpeg.a"
    install -m644 libjpeg-build/jconfig.h libjpeg-turbo/jpeglib.h libjpeg-turbo/jmorecfg.h \
        libjpeg-turbo/jerror.h -D -t "$SDK/include"
    rm -rf libjpeg-turbo libjpeg-build
}

build_protobuf() {
    unpack protobuf
    # OpenCV's dnn needs the runtime library only; its generated sources are
    # made again by Debian's protoc of the same version.
    mingw_cmake -S protobuf -B protobuf-build -Dprotobuf_BUILD_TESTS=OFF \
        -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_BUILD_LIBPROTOC=OFF \
        -Dprotobuf_BUILD_SHARED_LIBS=OFF -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_INSTALL=ON
    cmake --build protobuf-build --parallel "$JOBS" --target libprotobuf libprotobuf-lite
    cmake --install protobuf-build
    rm -rf protobuf protobuf-build
}

build_opencv() {
    unpack opencv
    # Static, so purlo_vision.dll carries what it uses and the pack needs no
    # OpenCV DLLs; only the modules the plugin links and the JPEG reader (the
    # detector reads the frames ffmpeg samples as JPEG). Debian's +dfsg
    # source has no 3rdparty/ folder: zlib, libjpeg and protobuf come from
    # the SDK. SSE3 at most and no dispatched AVX code: mingw's GCC does not
    # align the stack for AVX spills.
    mingw_cmake -S opencv -B opencv-build -DBUILD_SHARED_LIBS=OFF \
        -DBUILD_LIST=core,imgproc,imgcodecs,dnn -DCPU_BASELINE=SSE3 -DCPU_DISPATCH= \
        -DBUILD_ZLIB=OFF -DBUILD_JPEG=OFF -DBUILD_PROTOBUF=OFF -DPROTOBUF_UPDATE_FILES=ON \
        -DWITH_PROTOBUF=ON -DWITH_JPEG=ON -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF \
        -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_IMGCODEC_HDR=OFF \
        -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=OFF -DWITH_IMGCODEC_PFM=OFF \
        -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF \
        -DWITH_ADE=OFF -DWITH_QUIRC=OFF -DWITH_CAROTENE=OFF -DWITH_TBB=OFF -DWITH_OPENMP=OFF \
        -DWITH_CUDA=OFF -DWITH_VULKAN=OFF -DWITH_HALIDE=OFF -DWITH_FFMPEG=OFF \
        -DWITH_GSTREAMER=OFF -DWITH_MSMF=OFF -DWITH_DSHOW=OFF -DWITH_DIRECTX=OFF \
        -DWITH_WIN32UI=OFF -DWITH_VTK=OFF -DWITH_GDAL=OFF -DWITH_GDCM=OFF \
        -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF \
        -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_DOCS=OFF \
        -DOPENCV_GENERATE_PKGCONFIG=OFF -DENABLE_PRECOMPILED_HEADERS=OFF \
        -DBUILD_INFO_SKIP_TIMESTAMP=ON -DOPENCV_DOWNLOAD_TRIES_LIST=
    cmake --build opencv-build --parallel "$JOBS"
    cmake --install opencv-build
    # Its exported targets name zlib and libjpeg by absolute path and
    # protobuf by a target only its own build has: name all three relative
    # to the SDK, so a program finds them and the SDK can move.
    sed -i -e "s|$SDK/|\${_IMPORT_PREFIX}/|g" \
        -e 's|protobuf::libprotobuf|${_IMPORT_PREFIX}/lib/libprotobuf.a|' \
        "$SDK/lib/cmake/opencv4/OpenCVModules.cmake"
    rm -rf opencv opencv-build
}

build_gtest() {
    mingw_cmake -S /usr/src/googletest -B gtest-build -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF
    cmake --build gtest-build --parallel "$JOBS"
    cmake --install gtest-build
    rm -rf gtest-build
}

install_json() {
    # Header-only: Debian's headers and CMake package serve as they are.
    mkdir -p "$SDK/include" "$SDK/share/cmake"
    cp -r /usr/include/nlohmann "$SDK/include/"
    cp -r /usr/share/cmake/nlohmann_json "$SDK/share/cmake/"
}

# Independent chains build side by side; Qt is the long one. Each runs in
# the background and is waited for: a function called in a condition would
# run with set -e switched off.
only() {
    [ -z "${PURLO_WINSDK_STAGES:-}" ] && return 0
    case " $PURLO_WINSDK_STAGES " in *" $1 "*) return 0 ;; esac
    return 1
}
chain_qt() {
    only qt || only qt-modules || return 0
    if only qt; then
        stage mingw-runtime install_mingw_runtime
        stage qtbase build_qtbase
    fi
    local svg mm rc=0
    stage qtsvg build_qtsvg &
    svg=$!
    stage qtmultimedia build_qtmultimedia &
    mm=$!
    wait "$svg" || rc=1
    wait "$mm" || rc=1
    return "$rc"
}
chain_icu() {
    only icu || return 0
    stage icu build_icu
}
chain_ffmpeg() {
    only ffmpeg || return 0
    stage x264 build_x264
    stage x265 build_x265
    stage libvpx build_libvpx
    stage opus build_opus
    stage lame build_lame
    stage ffmpeg build_ffmpeg
}
chain_small() {
    only small || return 0
    stage gtest build_gtest
    stage json install_json
}
# Beside the short chains, while Qt and FFmpeg take most of the cores.
chain_opencv() {
    only opencv || return 0
    stage libjpeg build_libjpeg
    stage protobuf build_protobuf
    stage opencv build_opencv
}

total_start=$(uptime_s)
# FFmpeg and OpenCV both link zlib; it takes a second.
if only ffmpeg || only opencv; then
    stage zlib build_zlib
fi
pids=""
for chain in chain_qt chain_icu chain_ffmpeg chain_small chain_opencv; do
    $chain &
    pids="$pids $!"
done
failed=0
for pid in $pids; do
    wait "$pid" || failed=1
done
[ "$failed" = 0 ] || exit 1
[ -n "${PURLO_WINSDK_STAGES:-}" ] && { echo "$SDK"; exit 0; }
echo "total $(($(uptime_s) - total_start))s" >>"$LOGS/times"
rm -rf "$WORK"
touch "$SDK/.complete"
echo "$SDK"
