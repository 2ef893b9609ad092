#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in the build's own Wine prefix, quietly; CTest
# runs every Windows test through here (CMAKE_CROSSCOMPILING_EMULATOR). Without a display the
# program gets a private Xvfb screen, so that a wizard or stand-in started with Windows' own window
# system (rather than the tests' offscreen one) has somewhere to draw.
#   wine-run.sh PREFIX --init       make the prefix (32-bit, no desktop integration) if missing
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]
set -euo pipefail
export WINEPREFIX=$1 WINEARCH=win32 WINEDEBUG=-all
# No menu entries, file associations or Mono/Gecko installers for a test prefix.
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
shift

if [ "$1" = --init ]; then
    [ -f "$WINEPREFIX/system.reg" ] && exit 0
    mkdir -p "$WINEPREFIX"
    wineboot -i
    wineserver -w
    exit 0
fi

run=(wine)
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" wine)
# A QtTest suite's log, which it writes to a file (see cmake/ZavixTesting.cmake).
if [ -z "${ZAVIX_TEST_LOG:-}" ]; then
    exec "${run[@]}" "$@"
fi
rm -f "$ZAVIX_TEST_LOG"
status=0
"${run[@]}" "$@" || status=$?
[ ! -f "$ZAVIX_TEST_LOG" ] || cat "$ZAVIX_TEST_LOG"
exit "$status"
