# A seller's signing options sign the Windows program after its link, with a signature that
# osslsigncode verifies against the seller's certificate and no other; without them the configure
# step says the program is unsigned. A small Windows program is built here with the MinGW compiler
# through cmake/Authenticode.cmake, as the wizard's Windows build uses it; the certificates are
# made by openssl for the test.
# Run with -DSOURCE_DIR=... -DSCRATCH_DIR=... -DMINGW_CC=... -DOSSLSIGNCODE=... -DOPENSSL=... -P authenticode.cmake.

file(REMOVE_RECURSE ${SCRATCH_DIR})
set(keys ${SCRATCH_DIR}/keys)
set(project ${SCRATCH_DIR}/project)
file(MAKE_DIRECTORY ${keys} ${project})

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed:\n${output}")
    endif()
endfunction()

# The seller's certificate and key, another seller's certificate, and a PKCS#12 file with a password.
foreach(name seller other)
    run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Test ${name}"
        -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature"
        -keyout ${keys}/${name}.key -out ${keys}/${name}.pem)
endforeach()
file(WRITE ${keys}/password "a password\n")
run(${OPENSSL} pkcs12 -export -in ${keys}/seller.pem -inkey ${keys}/seller.key -out ${keys}/seller.p12
    -passout file:${keys}/password)

file(WRITE ${project}/program.c "int main(void) { return 0; }\n")
file(WRITE ${project}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(signing C)
include(${SOURCE_DIR}/cmake/Authenticode.cmake)
add_executable(program program.c)
zavix_authenticode(program)
")

# Configures and builds the program with the options given; OUTPUT is what the configure step said.
function(build_program build_dir expect_success)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${build_dir} -DCMAKE_SYSTEM_NAME=Windows
                            -DCMAKE_C_COMPILER=${MINGW_CC} ${ARGN}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX REPLACE "[ \n]+" " " output "${output}")
    set(OUTPUT "${output}" PARENT_SCOPE)
    if(NOT expect_success)
        if(result EQUAL 0)
            message(FATAL_ERROR "configuring with ${ARGN} succeeded:\n${output}")
        endif()
        return()
    endif()
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configuring with ${ARGN} failed:\n${output}")
    endif()
    run(${CMAKE_COMMAND} --build ${build_dir})
endfunction()

function(expect_said text)
    string(FIND "${OUTPUT}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the configure step did not say \"${text}\":\n${OUTPUT}")
    endif()
endfunction()

# Whether osslsigncode verifies the program against the certificate, as Windows would against a
# trusted root; a program that verifies carries exactly one signature.
function(expect_verifies program certificate expected)
    execute_process(COMMAND ${OSSLSIGNCODE} verify -CAfile ${certificate} -in ${program}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expected AND NOT (result EQUAL 0 AND output MATCHES "Signature verification: ok"
                         AND output MATCHES "Number of verified signatures: 1\n"))
        message(FATAL_ERROR "${program} does not verify against ${certificate}:\n${output}")
    endif()
    if(NOT expected AND result EQUAL 0)
        message(FATAL_ERROR "${program} verifies against ${certificate}:\n${output}")
    endif()
endfunction()

build_program(${SCRATCH_DIR}/unsigned TRUE)
expect_said("program is unsigned: Windows' elevation prompt will show \"Unknown publisher\"")
expect_verifies(${SCRATCH_DIR}/unsigned/program.exe ${keys}/seller.pem FALSE)

build_program(${SCRATCH_DIR}/pem TRUE -DZAVIX_SIGN_CERTIFICATE=${keys}/seller.pem -DZAVIX_SIGN_KEY=${keys}/seller.key)
expect_said("program is signed after each link, without a time stamp")
expect_verifies(${SCRATCH_DIR}/pem/program.exe ${keys}/seller.pem TRUE)
expect_verifies(${SCRATCH_DIR}/pem/program.exe ${keys}/other.pem FALSE)
# Linked again, it is signed again from its unsigned bytes: still one signature, and it verifies.
file(TOUCH ${project}/program.c)
run(${CMAKE_COMMAND} --build ${SCRATCH_DIR}/pem)
expect_verifies(${SCRATCH_DIR}/pem/program.exe ${keys}/seller.pem TRUE)

build_program(${SCRATCH_DIR}/p12 TRUE -DZAVIX_SIGN_PKCS12=${keys}/seller.p12
              -DZAVIX_SIGN_PKCS12_PASSWORD_FILE=${keys}/password)
expect_verifies(${SCRATCH_DIR}/p12/program.exe ${keys}/seller.pem TRUE)

build_program(${SCRATCH_DIR}/both FALSE -DZAVIX_SIGN_PKCS12=${keys}/seller.p12
              -DZAVIX_SIGN_CERTIFICATE=${keys}/seller.pem -DZAVIX_SIGN_KEY=${keys}/seller.key)
expect_said("Set ZAVIX_SIGN_PKCS12, or ZAVIX_SIGN_CERTIFICATE and ZAVIX_SIGN_KEY, not both")
build_program(${SCRATCH_DIR}/halfpair FALSE -DZAVIX_SIGN_CERTIFICATE=${keys}/seller.pem)
expect_said("ZAVIX_SIGN_CERTIFICATE and ZAVIX_SIGN_KEY go together")

file(REMOVE_RECURSE ${SCRATCH_DIR})
