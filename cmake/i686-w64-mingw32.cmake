# Cross-compiling the wizard for 32-bit Windows with Debian's MinGW (g++-mingw-w64-i686-posix: the
# posix thread model, which Qt's and our std::thread users need). scripts/windows passes the Qt and
# libsodium for Windows as CMAKE_PREFIX_PATH and ZAVIX_SODIUM_ROOT; both become search roots here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(triplet i686-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

# Windows libraries come from MinGW's own folder and the kit, never from the Linux system; programs
# (moc, uic, rcc, windres) run here, so they come from the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${CMAKE_PREFIX_PATH} ${ZAVIX_SODIUM_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
