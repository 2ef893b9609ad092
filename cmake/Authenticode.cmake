# Authenticode signing of the Windows program with the seller's code-signing certificate. Windows'
# elevation prompt then names the seller as the verified publisher; unsigned, it shows
# "Unknown publisher" on a yellow band. Signing is done by osslsigncode (Debian's package of that
# name) after each link, so the program in bin/ is always the signed one.
#
#   ZAVIX_SIGN_PKCS12                 a PKCS#12 file with the certificate, its chain and its key
#   ZAVIX_SIGN_PKCS12_PASSWORD_FILE   a file whose first line is its password (optional)
#   ZAVIX_SIGN_CERTIFICATE            or: the certificate and its chain (PEM or DER) ...
#   ZAVIX_SIGN_KEY                    ... and its private key (PEM or DER, unencrypted)
#   ZAVIX_SIGN_TIMESTAMP_URL          an RFC 3161 time-stamping server (optional): the signature
#                                     then stays valid after the certificate expires
#   ZAVIX_SIGN_DESCRIPTION            the program name the elevation prompt shows (default ZAVIX)
set(ZAVIX_SIGN_PKCS12 "" CACHE FILEPATH "Authenticode: PKCS#12 file with the code-signing certificate and key")
set(ZAVIX_SIGN_PKCS12_PASSWORD_FILE "" CACHE FILEPATH "Authenticode: file holding the PKCS#12 file's password")
set(ZAVIX_SIGN_CERTIFICATE "" CACHE FILEPATH "Authenticode: code-signing certificate (with ZAVIX_SIGN_KEY)")
set(ZAVIX_SIGN_KEY "" CACHE FILEPATH "Authenticode: private key of ZAVIX_SIGN_CERTIFICATE")
set(ZAVIX_SIGN_TIMESTAMP_URL "" CACHE STRING "Authenticode: RFC 3161 time-stamping server")
set(ZAVIX_SIGN_DESCRIPTION "ZAVIX" CACHE STRING "Authenticode: the program name the elevation prompt shows")

# zavix_authenticode(<target>): signs the target's file after every link, or says at configure
# time that it stays unsigned.
function(zavix_authenticode target)
    if(ZAVIX_SIGN_PKCS12 AND (ZAVIX_SIGN_CERTIFICATE OR ZAVIX_SIGN_KEY))
        message(FATAL_ERROR "Set ZAVIX_SIGN_PKCS12, or ZAVIX_SIGN_CERTIFICATE and ZAVIX_SIGN_KEY, not both")
    endif()
    if(NOT ZAVIX_SIGN_PKCS12 AND NOT ZAVIX_SIGN_CERTIFICATE AND NOT ZAVIX_SIGN_KEY)
        message(STATUS "${target} is unsigned: Windows' elevation prompt will show \"Unknown publisher\". "
                       "Set ZAVIX_SIGN_PKCS12, or ZAVIX_SIGN_CERTIFICATE and ZAVIX_SIGN_KEY, to sign it (README, "
                       "\"Signing the Windows program\").")
        return()
    endif()
    if(NOT ZAVIX_SIGN_PKCS12 AND NOT (ZAVIX_SIGN_CERTIFICATE AND ZAVIX_SIGN_KEY))
        message(FATAL_ERROR "ZAVIX_SIGN_CERTIFICATE and ZAVIX_SIGN_KEY go together")
    endif()
    foreach(file ZAVIX_SIGN_PKCS12 ZAVIX_SIGN_PKCS12_PASSWORD_FILE ZAVIX_SIGN_CERTIFICATE ZAVIX_SIGN_KEY)
        if(${file} AND NOT EXISTS "${${file}}")
            message(FATAL_ERROR "${file}: ${${file}} does not exist")
        endif()
    endforeach()
    find_program(ZAVIX_OSSLSIGNCODE osslsigncode REQUIRED)

    set(sign_arguments -DOSSLSIGNCODE=${ZAVIX_OSSLSIGNCODE} -DFILE=$<TARGET_FILE:${target}>
        -DPKCS12=${ZAVIX_SIGN_PKCS12} -DPASSWORD_FILE=${ZAVIX_SIGN_PKCS12_PASSWORD_FILE}
        -DCERTIFICATE=${ZAVIX_SIGN_CERTIFICATE} -DKEY=${ZAVIX_SIGN_KEY} -DTIMESTAMP_URL=${ZAVIX_SIGN_TIMESTAMP_URL}
        -DDESCRIPTION=${ZAVIX_SIGN_DESCRIPTION})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} ${sign_arguments} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/authenticode-sign.cmake
        COMMENT "Signing $<TARGET_FILE_NAME:${target}> (Authenticode)"
        VERBATIM)
    if(ZAVIX_SIGN_TIMESTAMP_URL)
        message(STATUS "${target} is signed after each link, time-stamped by ${ZAVIX_SIGN_TIMESTAMP_URL}")
    else()
        message(STATUS "${target} is signed after each link, without a time stamp: the signature stops "
                       "verifying when the certificate expires")
    endif()
endfunction()
