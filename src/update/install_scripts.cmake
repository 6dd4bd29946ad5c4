# The carried installer scripts go beside the program under scripts/, where
# the install lookups find them; the pack address names the maker's host.
# Windows runs the PowerShell forms, which read their shared part from
# install_common.ps1 beside them; the other platforms the shell forms.
if(WIN32)
    set(_purlo_install_scripts install_whisperx.ps1 install_additional_features.ps1
        install_common.ps1)
else()
    set(_purlo_install_scripts install_whisperx.sh install_additional_features.sh)
endif()
foreach(_script IN LISTS _purlo_install_scripts)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/scripts/${_script}
        ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/scripts/${_script} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
endforeach()
