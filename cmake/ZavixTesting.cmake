# zavix_add_qtest(<name> [LINUX <why>] SOURCES <files...> LIBS <targets...>)
# One QtTest executable in dev/ (beside the stand-ins), registered with CTest and run headless. A source file that is not
# there stops the configure step, so a renamed or misspelt suite cannot drop out unnoticed. A suite about Linux itself
# says why with LINUX and is left out of a Windows build. In a Windows build the suites run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR, see scripts/windows), in the prefix the wine_prefix test makes.
function(zavix_add_qtest name)
    cmake_parse_arguments(ARG "" "LINUX" "SOURCES;LIBS" ${ARGN})
    foreach(source IN LISTS ARG_SOURCES)
        if(source MATCHES "^\\$<")
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT EXISTS ${path})
            message(FATAL_ERROR "${name}: source file ${path} does not exist")
        endif()
        set_property(GLOBAL APPEND PROPERTY ZAVIX_SUITE_FILES ${path})
    endforeach()
    if(ARG_LINUX AND WIN32)
        message(STATUS "${name} is about Linux (${ARG_LINUX}): left out of a Windows build")
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test zavix_build_flags ${ARG_LIBS})
    zavix_link_offscreen_platform(${name})
    # A Windows test without a Windows console writes its log to the debugger alone: under Wine it
    # goes to a file instead, which tests/windows/wine-run.sh prints when the suite ends.
    set(log ${CMAKE_CURRENT_BINARY_DIR}/${name}.log)
    set(arguments)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        set(arguments -o ${log},txt)
    endif()
    add_test(NAME ${name} COMMAND ${name} ${arguments})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts/truetype;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        TIMEOUT 600)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ZAVIX_TEST_LOG=${log})
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
endfunction()
