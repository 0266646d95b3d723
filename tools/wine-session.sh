#!/usr/bin/env bash
# Runs a command with Wine made ready for the Windows build's programs: a
# prefix of its own under FOLDER (made on first use, offline: no .NET or HTML
# engine), and a PulseAudio daemon of its own with a null sink, which is paced
# at the play rate, for Wine's DirectSound to play into. The daemon and
# Wine's server end with the command. Run it under an X server (tools/x-session.sh).
# Usage: wine-session.sh FOLDER COMMAND...
set -euo pipefail
folder=$(mkdir -p "$1" && cd "$1" && pwd)
shift
export WINEPREFIX=$folder/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i >"$folder/wineboot.log" 2>&1

pulse=$folder/pulse
rm -rf "$pulse"
mkdir -p "$pulse"
export PULSE_SERVER=unix:$pulse/native
HOME=$pulse XDG_RUNTIME_DIR=$pulse PULSE_RUNTIME_PATH=$pulse DBUS_SESSION_BUS_ADDRESS= \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=false \
  -L "module-native-protocol-unix socket=$pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=show rate=44100 channels=2" >"$folder/pulse.log" 2>&1 &
daemon=$!
finish() {
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
}
trap finish EXIT
for _ in $(seq 300); do
  pactl info 2>/dev/null | grep -q show && break
  kill -0 "$daemon" 2>/dev/null || { cat "$folder/pulse.log" >&2; exit 1; }
  sleep 0.1
done
"$@"
