#!/usr/bin/env bash
# Unpacks Debian 12's source packages into WORK/src (skipping those already
# there). apt gets its own sources list and lists folder under WORK, so the
# system's apt configuration is left as it is; apt still checks the archive
# signatures.
# Usage: debian-source.sh WORK PACKAGE...
set -euo pipefail
mkdir -p "$1"
work=$(cd "$1" && pwd)
shift
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
cat > "$work/apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o APT::Sandbox::User=root)
cd "$work/src"
updated=""
for package in "$@"; do
  ls -d "$package"-*/ >/dev/null 2>&1 && continue
  [ -n "$updated" ] || { apt-get "${apt_options[@]}" -q update >"$work/apt/update.log"; updated=1; }
  apt-get "${apt_options[@]}" -q source "$package" >"$work/$package.log" 2>&1 && continue
  # Some mirrors lack the Debian diff of a format 1.0 package (it adds only
  # the packaging); the upstream tarball apt fetched and checked then serves.
  orig=$(ls "$package"_*.orig.tar.* 2>/dev/null | head -1)
  [ -n "$orig" ] || { cat "$work/$package.log" >&2; exit 1; }
  version=${orig#"$package"_}
  mkdir "$package-${version%.orig.tar.*}"
  tar -xf "$orig" -C "$package-${version%.orig.tar.*}" --strip-components=1
  echo "debian-source: $package unpacked from its upstream tarball only" >&2
done
