# zavix_add_qtest(<name> SOURCES <files...> LIBS <targets...>)
# One QtTest executable in dev/ (beside the stand-ins), registered with CTest and run headless. A source file that is not
# there stops the configure step, so a renamed or misspelt suite cannot drop out unnoticed.
function(zavix_add_qtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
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
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test zavix_build_flags ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts/truetype;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        TIMEOUT 600)
endfunction()
