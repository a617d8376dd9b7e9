#!/usr/bin/env bash
# Runs a Windows program under Wine with a throw-away prefix of its own (in
# the Windows build folder, or $ZEVRIK_WINEPREFIX), quietly.
set -euo pipefail
prefix=${ZEVRIK_WINEPREFIX:-${TMPDIR:-/tmp}/zevrik-wine-$(id -u)}
# winedbg off: a program that crashes ends at once instead of waiting on a
# debugger that keeps the caller's output pipes open.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64)
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  "$wine" wineboot -i >/dev/null 2>&1 || true
fi
exec "$wine" "$@"
