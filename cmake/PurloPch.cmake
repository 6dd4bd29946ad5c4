# Precompiled headers. Most of a cold build is spent parsing the same Qt and
# standard headers again for every file, so the ones most files include are
# compiled once and every library, test program and bench reuses the result.
# Only headers from Qt, the standard library and GoogleTest go in: they do not
# change while Purlo is worked on, so no edit rebuilds them. Every file still
# includes what it uses; a build with PURLO_PCH=OFF shows that it does.
#
# GCC uses a precompiled header only where the -fPIC/-fPIE setting matches
# and every macro defined for it is defined alike, so there are two: one for
# the static libraries and one for the programs (with GoogleTest), each made
# with only the macros all its users share (Qt Core's and Qt Gui's; the
# programs also have Qt Widgets'). Macros some targets add (other Qt module
# switches, the test folders) are read by none of these headers; Qt Test's
# headers read them, so those stay out.
option(PURLO_PCH "Precompile the common Qt and standard headers" ON)

set(PURLO_PCH_HEADERS
    # The standard library.
    <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring>
    <exception> <filesystem> <functional> <limits> <map> <memory> <mutex>
    <optional> <set> <stdexcept> <string> <thread> <utility> <vector>
    # Qt Core.
    <QByteArray> <QCoreApplication> <QDateTime> <QDeadlineTimer> <QDir>
    <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
    <QJsonObject> <QList> <QMap> <QObject> <QPointer> <QProcess>
    <QRegularExpression> <QSet> <QString> <QStringList> <QTemporaryDir>
    <QThread> <QTimer> <QUrl> <QVariant> <QVariantList> <QVariantMap>
    <QtGlobal>
    # Qt Gui and Widgets (a third of the files, and the heaviest part).
    <QImage> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QLabel>
    <QLineEdit> <QListWidget> <QMainWindow> <QMessageBox> <QPushButton>
    <QStatusBar> <QToolButton> <QWidget>)
set(PURLO_PCH_TEST_HEADERS <gtest/gtest.h>)

if(PURLO_PCH)
    # ccache hashes a precompiled header's contents but cannot tell which of
    # the -D macros and time macros it used: without this it caches nothing.
    if(CMAKE_CXX_COMPILER_LAUNCHER)
        list(GET CMAKE_CXX_COMPILER_LAUNCHER 0 _purlo_launcher)
        get_filename_component(_purlo_launcher ${_purlo_launcher} NAME_WE)
        if(_purlo_launcher STREQUAL "ccache")
            set(_purlo_sloppiness pch_defines,time_macros)
            if(DEFINED ENV{CCACHE_SLOPPINESS})
                string(APPEND _purlo_sloppiness ",$ENV{CCACHE_SLOPPINESS}")
            endif()
            set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
                CCACHE_SLOPPINESS=${_purlo_sloppiness} ${CMAKE_CXX_COMPILER_LAUNCHER})
        endif()
    endif()
endif()

# The target that compiles one header set, which the others reuse: KIND is
# "lib" (for the static libraries) or "program" (for the test programs and
# benches, which need GoogleTest found first).
function(purlo_pch_set kind)
    if(NOT PURLO_PCH)
        return()
    endif()
    set(_target purlo_pch_${kind})
    set(_source ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
    if(kind STREQUAL "program")
        file(CONFIGURE OUTPUT ${_source} CONTENT "int main()\n{\n    return 0;\n}\n")
        add_executable(${_target} EXCLUDE_FROM_ALL ${_source})
        target_link_libraries(${_target} PRIVATE GTest::gtest GTest::gmock)
        target_precompile_headers(${_target} PRIVATE ${PURLO_PCH_HEADERS}
                                                     ${PURLO_PCH_TEST_HEADERS})
    else()
        file(CONFIGURE OUTPUT ${_source} CONTENT "// The library header set.\n")
        add_library(${_target} OBJECT EXCLUDE_FROM_ALL ${_source})
        target_precompile_headers(${_target} PRIVATE ${PURLO_PCH_HEADERS})
    endif()
    # GCC also refuses it where a macro defined for it (QT_WIDGETS_LIB, say)
    # is not defined: the library set takes Qt Widgets' headers but not its
    # switch, which the libraries below the widgets lack.
    if(kind STREQUAL "program")
        target_link_libraries(${_target} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
    else()
        target_link_libraries(${_target} PRIVATE Qt6::Core Qt6::Gui)
        target_include_directories(${_target} SYSTEM PRIVATE
            $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
    set_target_properties(${_target} PROPERTIES AUTOMOC OFF AUTORCC OFF)
endfunction()

# A static library (lib) or a test program or bench (program) uses the
# shared precompiled header.
function(purlo_use_pch target kind)
    if(NOT PURLO_PCH)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM purlo_pch_${kind})
endfunction()
