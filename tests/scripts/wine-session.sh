#!/usr/bin/env bash
# Runs a command with Wine made ready for the Windows build's programs: a
# prefix of its own under FOLDER (made on first use, offline: no .NET or HTML
# engine), and a PulseAudio daemon of its own with a null sink, which is paced
# at the play rate, for Wine's DirectSound to play into (tests/scripts/pulse-session.sh).
# The daemon and Wine's server end with the command. Run it under an X server
# (tests/scripts/x-session.sh).
# Usage: wine-session.sh FOLDER COMMAND...
set -euo pipefail
folder=$(mkdir -p "$1" && cd "$1" && pwd)
shift
export WINEPREFIX=$folder/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i >"$folder/wineboot.log" 2>&1
finish() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
}
trap finish EXIT
bash "$(dirname "$0")/pulse-session.sh" "$folder" "$@"
