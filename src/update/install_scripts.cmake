# The carried installer scripts go beside the program under scripts/, where
# the install lookups find them; the pack address names the maker's host.
# The archives they install are the ones this build knows: their SHA-256 and
# version are built into the scripts, and a script refuses to install without
# them (whatever address serves the archive).
set(PURLO_PYTHON_RUNTIME_SHA256 "" CACHE STRING
    "SHA-256 of the speech runtime archive the Windows installer accepts")
set(PURLO_PYTHON_RUNTIME_VERSION "" CACHE STRING
    "Python version (x.y.z) inside the speech runtime archive")
set(PURLO_ADDITIONAL_FEATURES_SHA256 "" CACHE STRING
    "SHA-256 of the Additional Features pack archive the Windows installer accepts")
set(PURLO_ADDITIONAL_FEATURES_VERSION "" CACHE STRING
    "Version of the Additional Features pack archive")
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
