#!/usr/bin/env bash
# Captures the show (or a range of it) again and again, niced, with core
# dumps on, and keeps what a failing run leaves: its standard error, its exit
# status and any core file. For rare faults that one run does not show.
#
#   bash tools/capture-soak.sh [-p preset] [-n runs] [-o folder] [-- capture options]
#
# Environment passes through: LP_NUM_THREADS=0 (the GL driver drawing on the
# calling thread), TUSSE_HANDOFF_JITTER=3000, MALLOC_PERTURB_=...
set -uo pipefail
cd "$(dirname "$0")/.."
preset=release
runs=10
out=/tmp/tusse-soak
while getopts "p:n:o:" option; do
  case $option in
    p) preset=$OPTARG ;;
    n) runs=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
stage=$(pwd)/build/$preset/stage
[ -x "$stage/tusse-capture" ] || { echo "no $stage/tusse-capture: build preset $preset first" >&2; exit 2; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

ulimit -c unlimited
# Cores go to the crashing process's folder (the stage, for ffmpeg too)
# unless the kernel's pattern can be pointed here.
# The pattern is the whole machine's: it is put back when the soak ends.
pattern=/proc/sys/kernel/core_pattern
before=$(cat "$pattern")
if [ -w "$pattern" ] && echo "$out/core.%e.%p" >"$pattern" 2>/dev/null; then
  trap 'echo "$before" >"$pattern"' EXIT
  echo "core files: $out/core.<program>.<pid>" >&2
else
  echo "core files: as $(cat "$pattern") says (not writable here)" >&2
fi
if [ "$preset" = asan ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0:abort_on_error=1:disable_coredump=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/tests/lsan.supp}
fi

failures=0
for ((i = 1; i <= runs; i++)); do
  video=$out/run$i.mp4
  log=$out/run$i.log
  start=$(date +%s)
  (cd "$stage" && exec nice -n 19 ./tusse-capture "$@" --out "$video") 2>"$log"
  status=$?
  seconds=$(($(date +%s) - start))
  if [ $status -eq 0 ]; then
    rm -f "$video"
  else
    failures=$((failures + 1))
  fi
  echo "run $i: exit $status, $seconds s, $(grep -a 'frame ' "$log" | tail -n 1 | tr -d '\r')"
  for core in "$stage"/core*; do
    [ -e "$core" ] && mv "$core" "$out/run$i.$(basename "$core")"
  done
done
echo "$failures of $runs runs failed"
[ $failures -eq 0 ]
