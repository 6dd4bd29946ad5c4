# The carried installer scripts go beside the program under scripts/, where
# the install lookups find them; the pack address names the maker's host.
set(_purlo_install_scripts install_whisperx.sh install_additional_features.sh)
foreach(_script IN LISTS _purlo_install_scripts)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/scripts/${_script}
        ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/scripts/${_script} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
endforeach()
