# The build's boundaries: <build>/bin/ holds the shipped wizard alone, and no product source
# compiles against tools/, tests/, support/ or bench/.
# Run with -DSOURCE_DIR=... -DBINARY_DIR=... -DWIZARD=<file name> -P buildlayout.cmake.
cmake_minimum_required(VERSION 3.25)

set(problems)

file(GLOB bin_entries RELATIVE ${BINARY_DIR}/bin ${BINARY_DIR}/bin/*)
list(REMOVE_ITEM bin_entries ${WIZARD})
foreach(entry IN LISTS bin_entries)
    list(APPEND problems "bin/ holds ${entry} beside the wizard (a build from before the stand-ins moved to dev/ leaves files there: remove them)")
endforeach()

set(product_folders app wizard shop net install telemetry resources)
set(outside_folders tools tests support bench)
list(JOIN outside_folders "|" outside)

file(READ ${BINARY_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON source GET "${commands}" ${index} file)
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
    string(REGEX MATCH "^[^/]+" folder "${relative}")
    if(NOT folder IN_LIST product_folders)
        continue()
    endif()
    string(JSON command GET "${commands}" ${index} command)
    if(command MATCHES "-I *${SOURCE_DIR}/(${outside})(/| )")
        list(APPEND problems "${relative} compiles with an include path into ${CMAKE_MATCH_1}/")
    endif()
endforeach()

foreach(folder IN LISTS product_folders)
    file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} includes REGEX "^#include [\"<].*(${outside})/")
        foreach(line IN LISTS includes)
            file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
            list(APPEND problems "${relative}: ${line}")
        endforeach()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "The build's boundaries are crossed:\n  ${text}")
endif()
