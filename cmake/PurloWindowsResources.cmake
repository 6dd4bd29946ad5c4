# The resources of a Windows program, compiled by the toolchain's windres: its
# manifest (a template with @PURLO_RC_VERSION@), the program icon and the
# version information.
#   purlo_windows_resources(<target> NAME <file name> DESCRIPTION <text> MANIFEST <file>)
function(purlo_windows_resources target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;DESCRIPTION;MANIFEST" "")
    set(PURLO_RC_NAME "${arg_NAME}")
    set(PURLO_RC_DESCRIPTION "${arg_DESCRIPTION}")
    set(PURLO_RC_COMPANY "Kelvaro")
    set(PURLO_RC_VERSION
        "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    set(PURLO_RC_VERSION_COMMAS
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
    set(PURLO_RC_MANIFEST "${out}/${arg_NAME}.manifest")
    set(PURLO_RC_ICON "${PROJECT_SOURCE_DIR}/src/app/windows/purlo.ico")
    configure_file("${arg_MANIFEST}" "${PURLO_RC_MANIFEST}" @ONLY)
    configure_file("${PROJECT_SOURCE_DIR}/src/app/windows/program.rc.in" "${out}/${arg_NAME}.rc"
        @ONLY)
    set_source_files_properties("${out}/${arg_NAME}.rc" PROPERTIES
        OBJECT_DEPENDS "${PURLO_RC_MANIFEST};${PURLO_RC_ICON}")
    target_sources(${target} PRIVATE "${out}/${arg_NAME}.rc")
endfunction()
