#!/bin/bash
# Whole-process decoding speed of `tusse-rar p` against unar (an independent reader,
# run as a black box) on the same archives: text, 16-bit stereo audio packed with
# multimedia blocks, and the text encrypted. Both extract to tmpfs. The runs are
# paired (each round times both, alternating which goes first) so that load on a
# shared machine hits both alike; the figures are the medians of the wall times and
# of the per-round ratios of wall and of CPU time.
#
#   bench/rar/vs_unar.sh [build-dir] [rounds]      (defaults: build/release, 9)
#
# Needs hyperfine and unar (tools/packages.txt, [test]).
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
rounds=${2:-9}
rar=$build/tools/rarwrite/tusse-rar
sample=$build/bench/rar/rar_sample
for tool in hyperfine unar "$rar" "$sample"; do
    command -v "$tool" >/dev/null || { echo "vs_unar.sh: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d /dev/shm/tusse-vs-unar.XXXXXX)
trap 'rm -rf "$work"' EXIT
password=snorkelbakterieost

# Sizes: 24 MB of text, 16.2 MB of the soundtrack as audio.
"$sample" text 24000000 > "$work/text"
"$sample" audio 16200000 > "$work/audio"
(cd "$work" && "$rar" a -m3 text.rar text >/dev/null &&
    "$rar" a -m3 -mm audio.rar audio >/dev/null &&
    cp text text_encrypted && "$rar" a -m3 "-p$password" text_encrypted.rar text_encrypted >/dev/null)

printf '%-16s %10s %10s %10s %8s %10s\n' kind "MB/s" tusse-rar unar "ratio" "cpu ratio"
for kind in text audio text_encrypted; do
    archive=$work/$kind.rar
    pass=()
    [ "$kind" = text_encrypted ] && pass=("-p$password")
    ours="$rar p ${pass[*]} $archive"
    theirs="unar -q -f -D ${pass[*]/#-p/-p } -o $work/unar $archive"
    # Both must give the original bytes before their times mean anything.
    $ours > "$work/ours.out"
    $theirs
    cmp -s "$work/ours.out" "$work/$kind" || { echo "vs_unar.sh: tusse-rar p gives wrong bytes for $kind" >&2; exit 1; }
    cmp -s "$work/unar/$kind" "$work/$kind" || { echo "vs_unar.sh: unar gives wrong bytes for $kind" >&2; exit 1; }

    : > "$work/times"
    for ((i = 0; i < rounds; i++)); do
        first=$ours second=$theirs
        ((i % 2)) && first=$theirs second=$ours
        hyperfine -N -w 0 -r 1 --style none --output="$work/ours.out" --export-csv "$work/round.csv" \
            "$first" "$second" >/dev/null 2>&1
        # Rows: command,mean,stddev,median,user,system,...; keep wall and CPU seconds
        # (user + system, steadier when others load the machine) of both per round.
        awk -F, -v ours="$ours" 'NR > 1 { if ($1 == ours) { o = $2; oc = $5 + $6 } else { t = $2; tc = $5 + $6 } }
            END { print o, t, oc, tc }' \
            "$work/round.csv" >> "$work/times"
    done
    size=$(stat -c %s "$work/$kind")
    awk -v kind="$kind" -v size="$size" '
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        { n++; o[n] = $1; t[n] = $2; r[n] = $2 / $1; c[n] = $4 / $3 }
        END {
            mo = median(o, n); mt = median(t, n)
            printf "%-16s %10.1f %9.3fs %9.3fs %7.2fx %9.2fx\n", kind, size / mo / 1e6, mo, mt, median(r, n), median(c, n)
        }' "$work/times"
done
echo "(ratio: unar wall time / tusse-rar wall time, cpu ratio the same for user + system seconds;"
echo " medians over $rounds paired rounds; load now: $(cut -d' ' -f1-3 /proc/loadavg))"
