#!/bin/sh
# Runs a Windows program under Wine in the prefix WINEPREFIX names (the Windows
# test stage, scripts/stages/windows.sh, makes a fresh one per run and starts
# its wineserver), quietly and without a display.
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: WINEPREFIX is not set; run through scripts/stages/windows.sh" >&2
  exit 125
fi
export WINEDEBUG=-all WINEARCH=win64 DISPLAY='' WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
