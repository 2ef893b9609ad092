# The edition this build sells is fixed here, at build time. The wizard reads nothing at run
# time that could select another one.
set(ZAVIX_DISTRIBUTION "zks" CACHE STRING "Distribution key: zks, zav or any other key for the fallback edition")
set(ZAVIX_LAYOUT "big" CACHE STRING "Layout variant: big or small")

set(ZAVIX_DEMO_HOST "127.0.0.1:8077")
set(ZAVIX_SHOP_HOST "${ZAVIX_DEMO_HOST}" CACHE STRING "Shop server (price and order queries), host, host:port or https://host")
set(ZAVIX_MIRROR_HOST "${ZAVIX_DEMO_HOST}" CACHE STRING "Download mirror (installer addresses), host, host:port or https://host")
set(ZAVIX_LEADS_HOST "${ZAVIX_DEMO_HOST}" CACHE STRING "Lead collector, host, host:port or https://host")
set(ZAVIX_ANALYTICS_HOST "${ZAVIX_DEMO_HOST}" CACHE STRING "Page-view collector, host, host:port or https://host")

set(ZAVIX_SHOP_WEB_HOST "shop.zavix.example" CACHE STRING "Shop web site (offer terms link)")
set(ZAVIX_PARTNER_HOST "partner.example" CACHE STRING "Partner's main web site (licence agreement link)")
set(ZAVIX_PARTNER_SOFT_HOST "soft.partner.example" CACHE STRING "Partner's software site (offer details link)")
set(ZAVIX_SUPPORT_PHONE "8 800 000-00-00" CACHE STRING "Support telephone shown on the order-complete screen")
set(ZAVIX_SUPPORT_EMAIL "support@zavix.example" CACHE STRING "Support e-mail shown on the order-complete screen")

# The key the installer's minisign signature must verify with: the public key's "RW..." line, or
# none. The default is the demo key, whose secret half is committed for the demo shop and so signs
# nothing real.
file(STRINGS ${CMAKE_SOURCE_DIR}/tools/demo-product/demo-installer.pub ZAVIX_DEMO_INSTALLER_PUBLIC_KEY REGEX "^RW")
set(ZAVIX_INSTALLER_PUBLIC_KEY "${ZAVIX_DEMO_INSTALLER_PUBLIC_KEY}" CACHE STRING
    "minisign public key (the base64 line starting with RW) the installer's signature must verify with, or none")

# The oldest signing time an installer's signature may carry: every version of the installer is
# signed under the same file name, so without a floor any genuine old one would still verify.
set(ZAVIX_INSTALLER_NOT_BEFORE "" CACHE STRING
    "Oldest accepted signing time of the installer: a Unix time or a UTC date (YYYY-MM-DD[THH:MM[:SS]][Z]); empty: none")

# A mirror may hand the installer and its signature over to other hosts; only these are followed.
set(ZAVIX_MIRROR_REDIRECT_HOSTS "" CACHE STRING
    "Hosts (a list) besides the mirror's own that its redirects may lead to; empty: the mirror's host only")
string(REPLACE ";" "," ZAVIX_MIRROR_REDIRECT_HOSTS_VALUE "${ZAVIX_MIRROR_REDIRECT_HOSTS}")

# The host of a ZAVIX_*_HOST value, lower-case, without scheme, port or path.
function(zavix_host_name value out)
    string(TOLOWER "${value}" host)
    string(REGEX REPLACE "^[a-z][a-z0-9+.-]*://" "" host "${host}")
    string(REGEX REPLACE "[/?#].*$" "" host "${host}")
    string(REGEX REPLACE "^.*@" "" host "${host}")
    if(host MATCHES "^\\[([^]]*)\\]")
        set(host "${CMAKE_MATCH_1}")
    else()
        string(REGEX REPLACE ":[0-9]*$" "" host "${host}")
    endif()
    string(REGEX REPLACE "\\.$" "" host "${host}")
    set(${out} "${host}" PARENT_SCOPE)
endfunction()

if(ZAVIX_INSTALLER_PUBLIC_KEY STREQUAL "none")
    message(WARNING "ZAVIX_INSTALLER_PUBLIC_KEY is none: the wizard checks no signature of the installer it "
                    "downloads, so a proxy, a rogue network or a compromised mirror can swap in any program; only "
                    "the installer's length is checked, and chunked or close-delimited replies are refused.")
    set(ZAVIX_INSTALLER_PUBLIC_KEY_VALUE "")
elseif(ZAVIX_INSTALLER_PUBLIC_KEY MATCHES "^RW[A-Za-z0-9+/]+$")
    string(LENGTH "${ZAVIX_INSTALLER_PUBLIC_KEY}" key_length)
    if(NOT key_length EQUAL 56)
        message(FATAL_ERROR "ZAVIX_INSTALLER_PUBLIC_KEY is not a minisign public key: the line starting with RW "
                            "is 56 characters long")
    endif()
    set(ZAVIX_INSTALLER_PUBLIC_KEY_VALUE "${ZAVIX_INSTALLER_PUBLIC_KEY}")
    message(STATUS "Installer signatures: only minisign's default prehashed form is accepted. Legacy signatures "
                   "(minisign -l) are refused: their algorithm bytes are signed by nothing, so a genuine prehashed "
                   "signature relabelled as legacy would pass off the installer's 64-byte digest as the installer.")
else()
    message(FATAL_ERROR "ZAVIX_INSTALLER_PUBLIC_KEY is neither none nor a minisign public key (the base64 line "
                        "starting with RW)")
endif()

# Anyone can sign with the demo key, so it may only guard downloads from this machine.
set(ZAVIX_LOOPBACK_HOST_PATTERN "^(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|::1)$")
zavix_host_name("${ZAVIX_MIRROR_HOST}" mirror_host)
if(ZAVIX_INSTALLER_PUBLIC_KEY STREQUAL ZAVIX_DEMO_INSTALLER_PUBLIC_KEY
   AND NOT mirror_host MATCHES "${ZAVIX_LOOPBACK_HOST_PATTERN}")
    message(FATAL_ERROR "ZAVIX_MIRROR_HOST is ${ZAVIX_MIRROR_HOST}, but ZAVIX_INSTALLER_PUBLIC_KEY is still the "
                        "demo key, whose secret half is public (tools/demo-product/demo-installer.key). Set "
                        "-DZAVIX_INSTALLER_PUBLIC_KEY=<the RW... line of the public key that signs your installers>, "
                        "or -DZAVIX_INSTALLER_PUBLIC_KEY=none to download without a signature check.")
endif()

# The servers go together: a seller's build with one of them left on this machine would send its
# leads, page views, orders or installer requests nowhere, without a word.
set(seller_build FALSE)
if(NOT mirror_host MATCHES "${ZAVIX_LOOPBACK_HOST_PATTERN}"
   OR NOT (ZAVIX_INSTALLER_PUBLIC_KEY STREQUAL "none"
           OR ZAVIX_INSTALLER_PUBLIC_KEY STREQUAL ZAVIX_DEMO_INSTALLER_PUBLIC_KEY))
    set(seller_build TRUE)
endif()
set(local_servers "")
set(remote_server "")
foreach(variable ZAVIX_SHOP_HOST ZAVIX_MIRROR_HOST ZAVIX_LEADS_HOST ZAVIX_ANALYTICS_HOST)
    zavix_host_name("${${variable}}" host)
    if(host MATCHES "${ZAVIX_LOOPBACK_HOST_PATTERN}")
        list(APPEND local_servers ${variable})
    elseif(NOT remote_server)
        set(remote_server ${variable})
    endif()
endforeach()
if(local_servers AND (remote_server OR seller_build))
    if(remote_server)
        set(why "${remote_server} is ${${remote_server}}")
    else()
        set(why "ZAVIX_INSTALLER_PUBLIC_KEY is a seller's key")
    endif()
    list(JOIN local_servers ", " local_list)
    list(TRANSFORM local_servers PREPEND "-D")
    list(TRANSFORM local_servers APPEND "=<your server>")
    list(JOIN local_servers " " local_settings)
    message(FATAL_ERROR "${local_list} still point at this machine, but ${why}: the shop, mirror, lead and page-view "
                        "servers of a seller's build are all the seller's. Set ${local_settings}.")
endif()

include(${CMAKE_SOURCE_DIR}/cmake/UnixTime.cmake)
if(ZAVIX_INSTALLER_NOT_BEFORE STREQUAL "")
    set(ZAVIX_INSTALLER_NOT_BEFORE_VALUE 0)
    if(NOT ZAVIX_INSTALLER_PUBLIC_KEY STREQUAL "none"
       AND NOT ZAVIX_INSTALLER_PUBLIC_KEY STREQUAL ZAVIX_DEMO_INSTALLER_PUBLIC_KEY)
        message(WARNING "ZAVIX_INSTALLER_NOT_BEFORE is not set: every installer ever signed with this key under the "
                        "same name verifies, so an old one with a known fault can be handed to a buyer on a first "
                        "run. Set it to the signing time of your current installer (the timestamp: in the trusted "
                        "comment of its .minisig) with each release.")
    endif()
else()
    zavix_unix_time("${ZAVIX_INSTALLER_NOT_BEFORE}" ZAVIX_INSTALLER_NOT_BEFORE_VALUE)
    if(ZAVIX_INSTALLER_NOT_BEFORE_VALUE STREQUAL "")
        message(FATAL_ERROR "ZAVIX_INSTALLER_NOT_BEFORE is ${ZAVIX_INSTALLER_NOT_BEFORE}: neither a Unix time nor a UTC "
                            "date such as 2026-12-13 or 2026-12-13T08:15:30Z")
    endif()
endif()

set(ZAVIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/zavixconfig.h.in ${ZAVIX_GENERATED_DIR}/zavixconfig.h @ONLY)
