# Signs the demo product once for each installer name the demo shop serves, with the demo key and
# without a prompt: a copy named like the installer is signed, so that the trusted comment says
# file:<name> exactly as minisign writes it for a real installer.
# Run with -DMINISIGN=... -DPRODUCT=... -DSECRET_KEY=... -DSTAGING_DIR=... -DOUTPUT_DIR=...
# -DNAMES=<name;name...> -P sign.cmake; writes OUTPUT_DIR/<name>.minisig.

if(CMAKE_HOST_WIN32)
    set(no_input NUL)
else()
    set(no_input /dev/null)
endif()

file(MAKE_DIRECTORY ${STAGING_DIR})
foreach(name IN LISTS NAMES)
    set(copy ${STAGING_DIR}/${name})
    set(signature ${OUTPUT_DIR}/${name}.minisig)
    file(COPY_FILE ${PRODUCT} ${copy})
    file(REMOVE ${signature})
    # The key is stored unencrypted; with no input, a key that wanted a password fails instead of waiting.
    execute_process(COMMAND ${MINISIGN} -S -s ${SECRET_KEY} -c "demo signature: signs nothing real" -m ${copy}
                            -x ${signature}
                    INPUT_FILE ${no_input} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    file(REMOVE ${copy})
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "minisign could not sign ${name}: ${output}")
    endif()
endforeach()
