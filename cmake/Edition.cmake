# The edition this build sells is fixed here, at build time. The wizard reads nothing at run
# time that could select another one.
set(ZAVIX_DISTRIBUTION "zks" CACHE STRING "Distribution key: zks, zav or any other key for the fallback edition")
set(ZAVIX_LAYOUT "big" CACHE STRING "Layout variant: big or small")

set(ZAVIX_DEMO_HOST "127.0.0.1:8077")
set(ZAVIX_SHOP_HOST "${ZAVIX_DEMO_HOST}" CACHE STRING "Shop server (price and order queries), host or host:port")
set(ZAVIX_MIRROR_HOST "${ZAVIX_DEMO_HOST}" CACHE STRING "Download mirror (installer addresses), host or host:port")
set(ZAVIX_LEADS_HOST "${ZAVIX_DEMO_HOST}" CACHE STRING "Lead collector, host or host:port")
set(ZAVIX_ANALYTICS_HOST "${ZAVIX_DEMO_HOST}" CACHE STRING "Page-view collector, host or host:port")

set(ZAVIX_SHOP_WEB_HOST "shop.zavix.example" CACHE STRING "Shop web site (offer terms link)")
set(ZAVIX_PARTNER_HOST "partner.example" CACHE STRING "Partner's main web site (licence agreement link)")
set(ZAVIX_PARTNER_SOFT_HOST "soft.partner.example" CACHE STRING "Partner's software site (offer details link)")
set(ZAVIX_SUPPORT_PHONE "8 800 000-00-00" CACHE STRING "Support telephone shown on the order-complete screen")
set(ZAVIX_SUPPORT_EMAIL "support@zavix.example" CACHE STRING "Support e-mail shown on the order-complete screen")

set(ZAVIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/zavixconfig.h.in ${ZAVIX_GENERATED_DIR}/zavixconfig.h @ONLY)
