#!/usr/bin/env bash
# Runs a test that takes files another build makes (the Windows zip and its
# helpers): when one is missing it says which and what makes it, and exits
# with 77, which ctest counts as skipped (SKIP_RETURN_CODE 77).
# Usage: needs.sh WHAT_MAKES_THEM FILE... -- COMMAND...
set -euo pipefail
(($# >= 3)) || { echo "usage: needs.sh WHAT_MAKES_THEM FILE... -- COMMAND..." >&2; exit 2; }
maker=$1
shift
missing=()
while (($#)) && [ "$1" != -- ]; do
  [ -e "$1" ] || missing+=("$1")
  shift
done
(($# >= 2)) || { echo "usage: needs.sh WHAT_MAKES_THEM FILE... -- COMMAND..." >&2; exit 2; }
shift
if ((${#missing[@]})); then
  printf 'skipped: %s is missing\n' "${missing[@]}"
  echo "($maker)"
  exit 77
fi
exec "$@"
