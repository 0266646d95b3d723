#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages.txt that are missing:
# always those for building and playing (the list before the first [section]),
# and those of each section named: "package" for the Debian package, "windows"
# for the Windows zip, "web" for the web page, "test" for the tests (which
# cover all of them, so it brings them along).
# Usage: setup.sh [package|windows|web|test]...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sections=" "
for name in "$@"; do
  case "$name" in
    package|windows|web) sections+="$name " ;;
    test) sections+="package windows web test " ;;
    *) echo "usage: setup.sh [package|windows|web|test]..." >&2; exit 2 ;;
  esac
done
mapfile -t wanted < <(awk -v sections="$sections" '
  /^\[[a-z]+\][[:space:]]*$/ { section = substr($1, 2, length($1) - 2); next }
  /^[[:space:]]*(#|$)/ { next }
  (section == "" || index(sections, " " section " ")) && !seen[$1]++ { print $1 }' "$here/packages.txt")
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
