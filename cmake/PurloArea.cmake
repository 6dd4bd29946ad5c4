# The Windows forms (*_win.cpp, Windows-only tests *_win_test.cpp) are built
# only for Windows; elsewhere they are left out of every list.
function(purlo_platform_sources var)
    if(NOT WIN32)
        list(FILTER ${var} EXCLUDE REGEX "_win(_test)?\\.cpp$")
    endif()
    set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# One library per area: every .cpp under src/<area>/ (not recursing into
# sub-areas unless RECURSE: the window keeps one folder per feature),
# linked PUBLIC to the areas below it so the direction shows.
function(purlo_area name dir)
    cmake_parse_arguments(ARG "RECURSE" "" "DEPS;QT" ${ARGN})
    if(ARG_RECURSE)
        set(_glob GLOB_RECURSE)
    else()
        set(_glob GLOB)
    endif()
    file(${_glob} _sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    set(_target purlo_${name})
    list(FILTER _sources INCLUDE REGEX "\\.cpp$|\\.h$|\\.qrc$")
    purlo_platform_sources(_sources)
    set(_has_cpp FALSE)
    foreach(_s IN LISTS _sources)
        if(_s MATCHES "\\.cpp$")
            set(_has_cpp TRUE)
        endif()
    endforeach()
    if(_has_cpp)
        add_library(${_target} STATIC ${_sources})
        purlo_use_pch(${_target} lib)
        target_include_directories(${_target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${_target} PUBLIC ${ARG_DEPS} ${ARG_QT})
    else()
        add_library(${_target} INTERFACE)
        target_include_directories(${_target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${_target} INTERFACE ${ARG_DEPS} ${ARG_QT})
    endif()
    add_library(purlo::${name} ALIAS ${_target})
endfunction()

# One GoogleTest executable per area: every .cpp under tests/<area>/.
# LINUX_ONLY names files left out of a Windows build: tests of the Linux
# forms, and tests whose children are POSIX shell scripts.
# TIMEOUT is each test's limit in seconds (default 180), set from the slowest
# passing case under Wine on a loaded machine with room to spare: a hang
# holds a parallel slot that long.
function(purlo_area_tests name)
    cmake_parse_arguments(ARG "RECURSE" "TIMEOUT" "DEPS;LINUX_ONLY" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 180)
    endif()
    if(ARG_RECURSE)
        file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    else()
        file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    endif()
    purlo_platform_sources(_sources)
    if(WIN32)
        foreach(_f IN LISTS ARG_LINUX_ONLY)
            list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_f})
        endforeach()
    endif()
    if(NOT _sources)
        return()
    endif()
    set(_target purlo_${name}_tests)
    add_executable(${_target} ${_sources})
    purlo_use_pch(${_target} program)
    target_link_libraries(${_target} PRIVATE purlo_test_support ${ARG_DEPS}
        GTest::gtest GTest::gmock)
    target_include_directories(${_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${_target} PRIVATE
        PURLO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    # The test environment goes into a file beside the executable, which the
    # shared test main applies; test properties cannot carry a list of them.
    purlo_test_environment(_env ${name})
    list(JOIN _env "\n" _env_text)
    file(WRITE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_target}.env "${_env_text}\n")
    gtest_discover_tests(${_target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
