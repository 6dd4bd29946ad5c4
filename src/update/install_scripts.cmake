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
# Every package the Windows speech install takes, pinned with the digest of
# its wheel: a release compiles that list (see scripts/speech_packages.txt)
# and names it here; without it the source's list, which holds no digests,
# is laid out and the speech install refuses.
set(PURLO_SPEECH_PACKAGE_LIST "" CACHE FILEPATH
    "Pinned and hashed list of every package the Windows speech install takes")
# Windows runs the PowerShell forms, which read their shared part from
# install_common.ps1 beside them; the other platforms the shell forms.
if(WIN32)
    set(_purlo_install_scripts install_whisperx.ps1 install_additional_features.ps1
        install_common.ps1 speech_packages.txt)
else()
    set(_purlo_install_scripts install_whisperx.sh install_additional_features.sh)
endif()
# The helper runs them with administrator rights only while each is the file
# it was built with: their SHA-256 goes into it (src/helper).
set_property(GLOBAL PROPERTY PURLO_SHIPPED_SCRIPT_DIGESTS "")
foreach(_script IN LISTS _purlo_install_scripts)
    set(_purlo_script_source ${CMAKE_CURRENT_SOURCE_DIR}/scripts/${_script})
    if(_script STREQUAL "speech_packages.txt" AND PURLO_SPEECH_PACKAGE_LIST)
        set(_purlo_script_source ${PURLO_SPEECH_PACKAGE_LIST})
    endif()
    configure_file(${_purlo_script_source}
        ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/scripts/${_script} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
    file(SHA256 ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/scripts/${_script} _purlo_script_digest)
    set_property(GLOBAL APPEND PROPERTY PURLO_SHIPPED_SCRIPT_DIGESTS
        "${_script}=${_purlo_script_digest}")
endforeach()

# Whether the build has what each Windows installer needs, so Purlo says a
# build without it cannot install the feature before asking anything.
set(_purlo_speech_settings 0)
if(PURLO_PYTHON_RUNTIME_SHA256 MATCHES "^[0-9a-fA-F]+$" AND PURLO_PYTHON_RUNTIME_VERSION
        MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$" AND PURLO_SPEECH_PACKAGE_LIST)
    string(LENGTH "${PURLO_PYTHON_RUNTIME_SHA256}" _purlo_digest_length)
    if(_purlo_digest_length EQUAL 64)
        set(_purlo_speech_settings 1)
    endif()
endif()
set(_purlo_pack_settings 0)
if(PURLO_ADDITIONAL_FEATURES_SHA256 MATCHES "^[0-9a-fA-F]+$" AND PURLO_ADDITIONAL_FEATURES_VERSION)
    string(LENGTH "${PURLO_ADDITIONAL_FEATURES_SHA256}" _purlo_digest_length)
    if(_purlo_digest_length EQUAL 64)
        set(_purlo_pack_settings 1)
    endif()
endif()
target_compile_definitions(purlo_update PRIVATE
    PURLO_SPEECH_INSTALL_SETTINGS=${_purlo_speech_settings}
    PURLO_PACK_INSTALL_SETTINGS=${_purlo_pack_settings})
