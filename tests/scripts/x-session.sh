#!/usr/bin/env bash
# Runs a command on an X server of its own: Xvfb with a 640x480 screen at
# 24-bit colour (X_SESSION_SCREEN=WIDTHxHEIGHTxDEPTH for another, the only
# mode its screen then has), a private authority file, and the display number chosen by
# the server itself (-displayfd), so that two sessions started at the same
# moment never pick the same number, as they can with xvfb-run -a. The server
# does not reset when its last client leaves (-noreset): a program that
# closes its window and then opens a box must find it still there. The
# server ends with the command, whose exit status is passed on.
# Usage: x-session.sh COMMAND...
set -euo pipefail
(($#)) || { echo "usage: x-session.sh COMMAND..." >&2; exit 2; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/x-session.XXXXXX")
server=""
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 130' INT TERM

# The server takes every cookie in its file, whatever display it is filed
# under; clients look theirs up by display number, added once it is known.
export XAUTHORITY=$dir/authority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$XAUTHORITY"
xauth -q add :0 . "$cookie"
mkfifo "$dir/display"
screen=${X_SESSION_SCREEN:-640x480x24}
[[ $screen =~ ^[0-9]+x[0-9]+x[0-9]+$ ]] || { echo "x-session: X_SESSION_SCREEN is not WIDTHxHEIGHTxDEPTH: $screen" >&2; exit 2; }
Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp -auth "$XAUTHORITY" \
  3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
# The server writes its number once it takes connections; a server that
# fails closes the pipe with nothing written.
number=""
read -r -t 60 number <"$dir/display" || true
if ! [[ $number =~ ^[0-9]+$ ]]; then
  echo "x-session: Xvfb did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
export DISPLAY=:$number
xauth -q add "$DISPLAY" . "$cookie"
"$@"
