# One interface target carries the warning flags and Qt defines for every target of ours.
add_library(zavix_build_flags INTERFACE)
target_compile_options(zavix_build_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wundef -Wformat=2 -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor)
target_compile_definitions(zavix_build_flags INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER
    QT_DEPRECATED_WARNINGS_SINCE=0x050600)

# Off by default, so that a newer compiler's new warnings do not stop someone building the demo;
# scripts/test, and so CI, switches it on.
option(ZAVIX_WERROR "Treat compiler warnings in our code as errors" OFF)
if(ZAVIX_WERROR)
    target_compile_options(zavix_build_flags INTERFACE -Werror)
endif()

# AddressSanitizer and UndefinedBehaviorSanitizer for every program of ours, tests included; any
# finding fails the run.
option(ZAVIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZAVIX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# A Windows program travels alone: the C and C++ runtimes and winpthread are linked in, so no
# MinGW DLL has to go with it (Qt and libsodium come as static libraries from the kit).
if(MINGW)
    add_link_options(-static)
endif()
# Each function and datum in a section of its own, so that the linker drops what nothing uses.
if(MINGW)
    add_compile_options(-ffunction-sections -fdata-sections)
    add_link_options(-Wl,--gc-sections)
endif()

# A static Qt links only the default platform (on Windows: windows) into a program. The tests, and
# the stand-ins they start, also run on Qt's headless offscreen platform, so they link it too.
function(zavix_link_offscreen_platform target)
    get_target_property(qt_type Qt5::Gui TYPE)
    if(qt_type STREQUAL "STATIC_LIBRARY")
        set_property(TARGET ${target} APPEND PROPERTY QT_PLUGINS Qt5::QOffscreenIntegrationPlugin)
    endif()
endfunction()
