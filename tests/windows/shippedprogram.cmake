# Checks that a Windows program is what a seller ships: a 32-bit (PE32) GUI-subsystem program for
# Windows 7 and later, importing no DLL of Qt, libsodium or MinGW's runtimes, whose embedded
# manifest asks Windows for administrator rights. The headers and the import table are read with
# MinGW's objdump, the manifest out of the resource section with MinGW's windres. Every finding is
# reported, then the script fails if there was one.
#   cmake -DOBJDUMP=<objdump> -DWINDRES=<windres> -DPROGRAM=<program.exe> -P shippedprogram.cmake
set(findings)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${PROGRAM}")
endif()
if(NOT headers MATCHES "\nMagic[ \t]+010b[ \t]+\\(PE32\\)")
    list(APPEND findings "not a 32-bit (PE32) program")
endif()
if(NOT headers MATCHES "\nSubsystem[ \t]+00000002[ \t]")
    list(APPEND findings "not a Windows GUI program")
endif()
if(NOT headers MATCHES "\nMajorSubsystemVersion[ \t]+6\nMinorSubsystemVersion[ \t]+1\n")
    list(APPEND findings "the header does not name Windows 7 (6.1) as the oldest system")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
if(NOT imports)
    list(APPEND findings "no import table")
endif()
foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" name)
    if(name MATCHES "^(qt5|libsodium|libstdc\\+\\+|libgcc|libwinpthread)")
        list(APPEND findings "imports ${dll}")
    endif()
endforeach()

execute_process(COMMAND ${WINDRES} -J coff -O rc -i ${PROGRAM} OUTPUT_VARIABLE resources RESULT_VARIABLE status
                ERROR_QUIET)
# windres writes the manifest (resource type 24, RT_MANIFEST) as the quoted lines of an rc block,
# with each quote doubled.
if(status EQUAL 0 AND resources MATCHES "\n1 24 [^\n]*\nBEGIN\n([^\n]*\n)*END")
    string(REGEX MATCH "\n1 24 [^\n]*\nBEGIN\n(.*)" manifest "${resources}")
    string(REGEX REPLACE "\nEND\n.*" "" manifest "${CMAKE_MATCH_1}")
    string(REPLACE "\"\"" "'" manifest "${manifest}")
    if(NOT manifest MATCHES "<requestedExecutionLevel level='requireAdministrator'")
        list(APPEND findings "the manifest does not ask for administrator rights")
    endif()
else()
    list(APPEND findings "no manifest among the resources")
endif()

if(findings)
    list(JOIN findings "\n  " report)
    message(FATAL_ERROR "${PROGRAM} is not what a seller ships:\n  ${report}")
endif()
message(STATUS "${PROGRAM}: PE32 GUI program importing only system DLLs: ${imports}; asks for administrator rights")
