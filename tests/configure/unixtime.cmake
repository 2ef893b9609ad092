# ZAVIX_INSTALLER_NOT_BEFORE as a date or a Unix time, read into seconds since 1970 (the expected
# values are GNU date's: date -u -d VALUE +%s). Run with -DSOURCE_DIR=... -P unixtime.cmake.
include(${SOURCE_DIR}/cmake/UnixTime.cmake)

set(cases
    "1797114058=1797114058"
    "0=0"
    "1970-01-01=0"
    "2026-12-13=1797120000"
    "2026-12-13T08:15:30Z=1797149730"
    "2026-12-13T08:15:30=1797149730"
    "2026-12-13 08:15=1797149700"
    "1999-12-31T23:59:59Z=946684799"
    "2000-02-29 23:59:59=951868799"
    "2000-03-01=951868800"
    "2100-03-01T00:00Z=4107542400"
    # Neither a date nor a number.
    "="
    "yesterday="
    "-5="
    "1797114058.5="
    "2026-12-13Z="
    "2026-13-01="
    "2026-00-10="
    "2026-04-31="
    "2023-02-29="
    "2100-02-29="
    "2026-12-13T24:00="
    "2026-12-13T08:60="
    "2026-12-13T08:15:60="
    "2026-12-13T08:15+03:00="
    "1969-12-31="
    "13/12/2026=")
foreach(case IN LISTS cases)
    string(FIND "${case}" "=" at REVERSE)
    string(SUBSTRING "${case}" 0 ${at} value)
    math(EXPR after "${at} + 1")
    string(SUBSTRING "${case}" ${after} -1 expected)
    zavix_unix_time("${value}" seconds)
    if(NOT "${seconds}" STREQUAL "${expected}")
        message(FATAL_ERROR "\"${value}\" read as \"${seconds}\", expected \"${expected}\"")
    endif()
endforeach()
