#!/usr/bin/env bash
# Sets everything up and runs every test headless: the release build's suite,
# the layer's tests and the show's stills on OpenGL ES 3.0 (gles preset),
# the programs linked whole to find a type defined twice (odr preset),
# the same suite under ASan + UBSan, the threaded tests under TSan, and each
# fuzz target for a short while on its seed corpus; the Windows program is
# cross-built and played under Wine; the web page is built and played in
# headless Chromium; then the Debian package is built, installed, tried and
# removed. Ends with one line per step: its time and whether it passed.
# Some work runs beside the steps where it uses a core they leave idle: the
# Windows and web builds' libraries beside the release build, the web page,
# the release suite and the layer's suite beside the remaining builds and
# tests, the fuzz targets and the Windows tests' build beside the Windows
# show, the TSan suite beside the ASan suite.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

started=$SECONDS
finished=()
current=""
note=""
# Processor seconds used by the processes this script has waited for: on few
# cores, the steps' sum is what bounds the run. bash reaps a job beside the
# steps when it ends, so its seconds count in the step running then.
cpu_seconds() {  # this shell's waited-for children: /proc's cutime + cstime, in ticks
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%d", ($14 + $15) / hz }' "/proc/$$/stat"
}
step() {  # NAME COMMAND...: a failing step ends the run (errexit)
  current=$1
  local start=$SECONDS cpu_start
  cpu_start=$(cpu_seconds)
  shift
  echo "== $current" >&2
  note=""
  "$@"
  finished+=("$(printf '%-22s %5d s %6d cpu-s  passed%s' "$current" $((SECONDS - start)) \
    $(($(cpu_seconds) - cpu_start)) "${note:+ ($note)}")")
  current=""
}

# Jobs that run beside the steps, each in a process group of its own that is
# ended with this script (their process groups by name). A job writes how
# long it took to LOG.seconds.
declare -A beside_pid=()
beside() {  # NAME LOG COMMAND...
  local name=$1 log=$2
  shift 2
  setsid bash -c 'start=$SECONDS; "$@"; status=$?; echo $((SECONDS - start)) >"$0.seconds"; exit $status' \
    "$log" "$@" >"$log" 2>&1 </dev/null &
  beside_pid[$name]=$!
}
beside_wait() {  # NAME LOG always|failed: the log is shown always or if it failed
  local pid=${beside_pid[$1]} status=0
  unset "beside_pid[$1]"
  wait "$pid" || status=$?
  note="took $(cat "$2.seconds" 2>/dev/null || echo '?') s beside the steps before"
  if [ "$3" = always ] || ((status != 0)); then
    cat "$2"
  fi
  return "$status"
}

summary() {
  local status=$? pid
  for pid in "${beside_pid[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
  echo
  echo "tools/test.sh, step by step:"
  ((${#finished[@]} == 0)) || printf '  %s\n' "${finished[@]}"
  [ -z "$current" ] || printf '  %-22s %5s            FAILED (exit %d)\n' "$current" "" "$status"
  printf '  %-22s %5d s %6d cpu-s  %s\n' "all" $((SECONDS - started)) "$(cpu_seconds)" \
    "$( ((status == 0)) && echo passed || echo FAILED)"
}
trap summary EXIT

# The release and gles builds compile most of their sources with the same
# flags: through ccache the second takes the first's objects. The cache lies
# in build/, as the builds do.
export CCACHE_DIR=$PWD/build/ccache CCACHE_NOHASHDIR=1
niceness=0
build() {  # PRESET [TARGET...]
  local preset=$1
  shift
  local targets=()
  (($# == 0)) || targets=(--target "$@")
  cmake --preset "$preset" -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  nice -n "$niceness" cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}

step "install packages" bash tools/setup.sh test
# The Windows and web builds' libraries come from Debian's source packages,
# mostly configure scripts that keep one core busy: they are made beside the
# release build.
mkdir -p build
beside libraries build/libraries.log bash -c \
  'bash tools/win-vorbis.sh "$1/windows/deps-work" "$1/windows/deps" &&
   bash tools/web-libs.sh "$1/web-deps/work" "$1/web-deps/prefix"' - "$PWD/build"
step "build release" build release
step "wait for libraries" beside_wait libraries build/libraries.log failed
# The Windows zip (its program is tested under Wine by the release suite).
step "build windows zip" bash tools/windows.sh
# The web page (its tests drive it in headless Chromium), with the show's
# recording, which takes a few minutes of processor time: made beside the
# steps below at the lowest priority, where the real-time tests leave a core
# idle, and waited for before the page's tests.
beside web build/web-page.log nice -n 19 bash tools/web.sh

# The sound tests never need a sound card; GL tests pick SDL's offscreen driver
# themselves, whole-program tests bring their own Xvfb.
export SDL_AUDIODRIVER=dummy
# The release suite's longest tests play the show in real time on one core.
# The other builds take what the suite leaves, at the lowest priority: its
# timed tests run at a raised one (nice -15), the rest at the usual one.
# The whole show under Wine, which records the sound server and holds every
# sounding frame to the soundtrack, runs once the builds are done: under
# them its recording once had frames that were not the soundtrack's.
beside release build/test-release.log ctest --preset release -j "$jobs" -E '^show_wine_test$'
niceness=19
# gles after release: its show test compares with the release build's capture.
step "build gles" build gles
# The layer's suite draws without timing anything: it runs beside the rest
# at the lowest priority, and is waited for after the page's tests.
beside gles build/test-gles.log nice -n 19 ctest --preset gles -j "$jobs"
# The programs linked whole (LTO): a type defined twice with different bodies
# in one program fails this build (GCC's -Wodr as an error).
step "build odr check" build odr
step "build asan" build asan
# Under TSan only the threaded tests run; only they are built.
step "build tsan" build tsan tsan_tests
step "build fuzz" build fuzz
niceness=0
step "test release" beside_wait release build/test-release.log always
# The Windows show plays in real time and leaves most of a core idle; the
# fuzz targets, which each run for a fixed time, take it at the lowest
# priority.
beside fuzz build/test-fuzz.log nice -n 19 ctest --test-dir build/fuzz --output-on-failure -j "$jobs"
# So does the Windows build's own tests' build.
beside windows build/windows-tests.log nice -n 19 cmake --build --preset windows -j "$jobs"
step "test wine show" ctest --preset release -R '^show_wine_test$'
step "test fuzz" beside_wait fuzz build/test-fuzz.log always
# The ASan suite ends with tests that run one at a time; the TSan suite
# takes the core they leave, at the lowest priority.
beside tsan build/test-tsan.log nice -n 19 ctest --preset tsan -j "$jobs"
step "test asan" ctest --preset asan -j "$jobs"
step "test tsan" beside_wait tsan build/test-tsan.log always
step "build web page" beside_wait web build/web-page.log failed
step "test web" ctest --preset web
step "test gles" beside_wait gles build/test-gles.log always
# The Windows build's own tests, through Wine on an X server of their own.
step "build windows tests" beside_wait windows build/windows-tests.log failed
step "test windows" bash tests/scripts/x-session.sh bash tests/scripts/wine-session.sh build/windows/wine \
  ctest --test-dir build/windows --output-on-failure
step "test package" bash tests/scripts/package_test.sh
