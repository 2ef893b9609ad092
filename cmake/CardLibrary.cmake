# zavix_add_card_library(<target> <source> <output name>): a library implementing the card
# library's C interface (shop/cpcryptolib.h), which the wizard's shop/ owns. Such a library does not
# use Qt and exports only the interface's two functions. Windows expects the plain name
# (CPCryptoLib.dll), without the "lib" MinGW would put in front.
function(zavix_add_card_library target source output_name)
    add_library(${target} SHARED ${source} ${CMAKE_SOURCE_DIR}/shop/cpcryptolib.h)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/shop)
    target_compile_definitions(${target} PRIVATE CPCRYPTOLIB_LIBRARY)
    target_link_libraries(${target} PRIVATE zavix_build_flags)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${output_name}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        AUTOMOC OFF
        AUTOUIC OFF
        AUTORCC OFF)
    if(WIN32)
        set_target_properties(${target} PROPERTIES PREFIX "")
    endif()
endfunction()
