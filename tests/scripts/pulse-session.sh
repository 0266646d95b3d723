#!/usr/bin/env bash
# Runs a command with a PulseAudio daemon of its own (PULSE_SERVER set for
# it), whose default sink is a null sink "show", paced at the play rate and
# recorded from its monitor "show.monitor". The daemon ends with the command.
# Usage: pulse-session.sh FOLDER COMMAND...
set -euo pipefail
pulse=$(mkdir -p "$1" && cd "$1" && pwd)/pulse
shift
rm -rf "$pulse"
mkdir -p "$pulse"
export PULSE_SERVER=unix:$pulse/native
HOME=$pulse XDG_RUNTIME_DIR=$pulse PULSE_RUNTIME_PATH=$pulse DBUS_SESSION_BUS_ADDRESS= \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=false \
  -L "module-native-protocol-unix socket=$pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=show rate=44100 channels=2" >"$pulse.log" 2>&1 &
daemon=$!
finish() {
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
}
trap finish EXIT
for _ in $(seq 300); do
  pactl info 2>/dev/null | grep -q show && break
  kill -0 "$daemon" 2>/dev/null || { cat "$pulse.log" >&2; exit 1; }
  sleep 0.1
done
"$@"
