# The demo installer key with a mirror other than this machine stops the configure step with a
# message that says what to set; none configures, with a warning saying what it gives up; a
# seller's key without a floor for the installer's signing time configures with a warning, and a
# floor that is neither a date nor a Unix time stops it; so does a server left on this machine
# beside a seller's server or key.
# Run with -DSOURCE_DIR=... -DSCRATCH_DIR=... -DGENERATOR=... -P installerkey.cmake.

function(configure_project expect_success expected)
    file(REMOVE_RECURSE ${SCRATCH_DIR})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH_DIR} -G ${GENERATOR} ${ARGN}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    file(REMOVE_RECURSE ${SCRATCH_DIR})
    # CMake wraps its messages; compare with single spaces.
    string(REGEX REPLACE "[ \n]+" " " output "${output}")
    if(expect_success AND NOT result EQUAL 0)
        message(FATAL_ERROR "configuring with ${ARGN} failed:\n${output}")
    endif()
    if(NOT expect_success AND result EQUAL 0)
        message(FATAL_ERROR "configuring with ${ARGN} succeeded:\n${output}")
    endif()
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "configuring with ${ARGN} did not say \"${expected}\":\n${output}")
    endif()
    # The check comes before the subdirectories are configured.
    if(NOT expect_success AND output MATCHES "libsodium|Configuring done")
        message(FATAL_ERROR "configuring with ${ARGN} went on past the key check:\n${output}")
    endif()
endfunction()

set(demo_key_error "but ZAVIX_INSTALLER_PUBLIC_KEY is still the demo key, whose secret half is public")
configure_project(FALSE "ZAVIX_MIRROR_HOST is download.example.ru, ${demo_key_error}"
                  -DZAVIX_MIRROR_HOST=download.example.ru)
configure_project(FALSE "ZAVIX_MIRROR_HOST is https://Download.Example.ru:8443/, ${demo_key_error}"
                  -DZAVIX_MIRROR_HOST=https://Download.Example.ru:8443/)
configure_project(FALSE "Set -DZAVIX_INSTALLER_PUBLIC_KEY=<the RW... line" -DZAVIX_MIRROR_HOST=127.0.0.1.example.ru)

# A public key of a pair made for this test and thrown away: the key of a seller.
set(seller_key RWSwNrR1UgXaPJRuR8nKAYvahjnzJzdiY4RwzdYQ+6GmBFsD0psVBd14)
set(seller_hosts -DZAVIX_SHOP_HOST=shop.example.ru -DZAVIX_MIRROR_HOST=download.example.ru
                 -DZAVIX_LEADS_HOST=leads.example.ru -DZAVIX_ANALYTICS_HOST=analytics.example.ru)
set(quick -DBUILD_TESTING=OFF -DZAVIX_BUILD_BENCHMARKS=OFF -DZAVIX_BUILD_DEMO=OFF)
configure_project(TRUE "ZAVIX_INSTALLER_PUBLIC_KEY is none: the wizard checks no signature"
                  ${seller_hosts} -DZAVIX_INSTALLER_PUBLIC_KEY=none ${quick})

# The servers as a set: one left on this machine beside a seller's server, or beside a seller's
# key, stops the configure step naming what to set.
set(local "still point at this machine, but")
configure_project(FALSE "ZAVIX_SHOP_HOST, ZAVIX_LEADS_HOST, ZAVIX_ANALYTICS_HOST ${local} ZAVIX_MIRROR_HOST is download.example.ru"
                  -DZAVIX_MIRROR_HOST=download.example.ru -DZAVIX_INSTALLER_PUBLIC_KEY=none)
configure_project(FALSE "ZAVIX_ANALYTICS_HOST ${local} ZAVIX_SHOP_HOST is https://shop.example.ru"
                  -DZAVIX_SHOP_HOST=https://shop.example.ru -DZAVIX_MIRROR_HOST=download.example.ru
                  -DZAVIX_LEADS_HOST=leads.example.ru -DZAVIX_ANALYTICS_HOST=localhost:9000
                  -DZAVIX_INSTALLER_PUBLIC_KEY=none)
configure_project(FALSE "Set -DZAVIX_ANALYTICS_HOST=<your server>."
                  -DZAVIX_SHOP_HOST=shop.example.ru -DZAVIX_MIRROR_HOST=download.example.ru
                  -DZAVIX_LEADS_HOST=leads.example.ru -DZAVIX_ANALYTICS_HOST=127.0.0.2
                  -DZAVIX_INSTALLER_PUBLIC_KEY=none)
configure_project(FALSE "ZAVIX_MIRROR_HOST, ZAVIX_LEADS_HOST, ZAVIX_ANALYTICS_HOST ${local} ZAVIX_SHOP_HOST is shop.example.ru"
                  -DZAVIX_SHOP_HOST=shop.example.ru)
configure_project(FALSE "ZAVIX_SHOP_HOST, ZAVIX_MIRROR_HOST, ZAVIX_LEADS_HOST, ZAVIX_ANALYTICS_HOST ${local} ZAVIX_INSTALLER_PUBLIC_KEY is a seller's key"
                  -DZAVIX_INSTALLER_PUBLIC_KEY=${seller_key})
configure_project(TRUE "ZAVIX_INSTALLER_NOT_BEFORE is not set: every installer ever signed with this key"
                  ${seller_hosts} -DZAVIX_INSTALLER_PUBLIC_KEY=${seller_key} ${quick})
configure_project(TRUE "Legacy signatures (minisign -l) are refused"
                  ${seller_hosts} -DZAVIX_INSTALLER_PUBLIC_KEY=${seller_key} -DZAVIX_INSTALLER_NOT_BEFORE=2026-12-13
                  ${quick})
configure_project(FALSE "ZAVIX_INSTALLER_NOT_BEFORE is 13.12.2026: neither a Unix time nor a UTC date"
                  ${seller_hosts} -DZAVIX_INSTALLER_PUBLIC_KEY=${seller_key} -DZAVIX_INSTALLER_NOT_BEFORE=13.12.2026)
