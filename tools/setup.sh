#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages.txt that are missing:
# those for building and playing, and with "test" also those for the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
  "") lists='$0 == "[test]" { exit }' ;;
  test) lists='$0 == "[test]" { next }' ;;
  *) echo "usage: setup.sh [test]" >&2; exit 2 ;;
esac
mapfile -t wanted < <(awk "$lists"' !/^[[:space:]]*(#|$)/ { print $1 }' "$here/packages.txt")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
