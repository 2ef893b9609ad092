# Signs FILE in place with osslsigncode (SHA-256), from a PKCS#12 file or a certificate and key,
# time-stamped by TIMESTAMP_URL when one is given. Called after each link by zavix_authenticode()
# (cmake/Authenticode.cmake), and by the signing test.
#   cmake -DOSSLSIGNCODE=... -DFILE=... (-DPKCS12=... [-DPASSWORD_FILE=...] | -DCERTIFICATE=... -DKEY=...)
#         [-DTIMESTAMP_URL=...] [-DDESCRIPTION=...] -P authenticode-sign.cmake
if(PKCS12)
    set(credentials -pkcs12 ${PKCS12})
    if(PASSWORD_FILE)
        list(APPEND credentials -readpass ${PASSWORD_FILE})
    endif()
else()
    set(credentials -certs ${CERTIFICATE} -key ${KEY})
endif()
set(extra)
if(TIMESTAMP_URL)
    list(APPEND extra -ts ${TIMESTAMP_URL})
endif()
if(DESCRIPTION)
    list(APPEND extra -n ${DESCRIPTION})
endif()

# A file signed before (a relink that changed nothing) is signed afresh from the unsigned bytes.
set(unsigned ${FILE}.unsigned)
set(signed ${FILE}.signed)
file(REMOVE ${signed})
execute_process(COMMAND ${OSSLSIGNCODE} remove-signature -in ${FILE} -out ${unsigned}
                RESULT_VARIABLE removed OUTPUT_QUIET ERROR_QUIET)
if(NOT removed EQUAL 0)
    file(COPY_FILE ${FILE} ${unsigned})
endif()
execute_process(COMMAND ${OSSLSIGNCODE} sign ${credentials} -h sha256 ${extra} -in ${unsigned} -out ${signed}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE ${unsigned})
if(NOT result EQUAL 0)
    file(REMOVE ${signed})
    message(FATAL_ERROR "osslsigncode could not sign ${FILE}:\n${output}")
endif()
file(RENAME ${signed} ${FILE})
