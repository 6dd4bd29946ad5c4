# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# so std::thread and std::mutex work). Used for the Windows SDK and Purlo.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_purlo_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_purlo_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_purlo_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_purlo_mingw}-windres)
set(CMAKE_AR ${_purlo_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_purlo_mingw}-ranlib CACHE FILEPATH "")

# The SDK prefix (PURLO_WINSDK) comes first, then mingw's own sysroot;
# programs (moc, qsb, ...) always come from the host.
if(DEFINED ENV{PURLO_WINSDK} AND NOT PURLO_WINSDK)
    set(PURLO_WINSDK "$ENV{PURLO_WINSDK}")
endif()
set(CMAKE_FIND_ROOT_PATH ${PURLO_WINSDK} /usr/${_purlo_mingw})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PURLO_WINSDK)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Qt in the SDK is cross-built: its moc, rcc, uic and qsb are Debian's.
if(NOT DEFINED QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "")
endif()
if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
endif()
