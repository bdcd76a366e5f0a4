#!/usr/bin/env bash
# The benchmark of the program: every figure with its anchor, in one run.
#
#   bench/run.sh [SIZE_MB] [BUILD_DIR]        (defaults: 100, build-bench)
#
# Environment: ROUNDS (5) rounds of the transformation, best taken;
# BIG_GB (1) size of the second file for the peak memory, 0 skips it;
# PEER (1) runs the ezdxf peer when Debian's python3-ezdxf is there, 0 skips it.
#
# Prints, in order:
#   1. the load of the machine (before and after: the cores are shared);
#   2. the cost of each operation per point (Google Benchmark, median of 3);
#   3. TransformDxfFile on the generated file, best of ROUNDS, beside
#      `cat FILE > OUT` on the same disk: MB/s and the ratio to cat; then the
#      same on a variant of the file in which no point comes again (the
#      transformation keeps the texts of recent points, so a mesh whose
#      vertices repeat costs less than a cloud of distinct points);
#   4. the program run on the file and on a BIG_GB file: wall time, max RSS,
#      and the checksum of the output (the same before and after any change);
#   5. the ezdxf peer on the same file with the same sheet matrix, and how
#      many times slower it is than TransformDxfFile;
#   6. the whole run from the dialogue to "clinaxis.dxf" for five pictures,
#      best wall time of 20 runs, with the FittingError calls of each;
#   7. 200 random pictures: how many the search alone fits within 0.01 %,
#      the worst fitting error once the exact configuration steps in, and
#      the time the step after the search adds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
size="${1:-100}"
build="${2:-$root/build-bench}"
rounds="${ROUNDS:-5}"
big_gb="${BIG_GB:-1}"
peer="${PEER:-1}"
tmp="${TMPDIR:-/tmp}"
file="$tmp/clinaxis_big_${size}.dxf"
distinct="$tmp/clinaxis_big_${size}_distinct.dxf"
work="$(mktemp -d "$tmp/clinaxis_run_XXXXXX")"
trap 'rm -rf "$work"' EXIT

load() { echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) ($1)"; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target clinaxis bench_transform_bench bench_kernel_bench bench_whole_run_bench \
  bench_exact_bench >/dev/null
[ -f "$file" ] || python3 "$root/bench/gen_big_dxf.py" "$file" "$size"
[ -f "$distinct" ] || python3 "$root/bench/gen_big_dxf.py" "$distinct" "$size" --distinct
cat "$file" "$distinct" >/dev/null  # into the page cache

echo "== 1. machine"
load "start"

echo
echo "== 2. cost of each operation (median of 3)"
"$build/bench/bench_kernel_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.3 2>/dev/null | grep -E "_median" | sed 's/_median//' | awk '{printf "%-32s %8s %s\n", $1, $2, $3}'

echo
echo "== 3. TransformDxfFile"
"$build/bench/bench_transform_bench" "$file" "$rounds" | tee "$work/transform.txt"
transform_seconds="$(awk '/^TransformDxfFile to OUT/ {print $4}' "$work/transform.txt")"
echo "-- the same with no point coming again ($(basename "$distinct"))"
"$build/bench/bench_transform_bench" "$distinct" "$rounds" | grep -E "^(input|cat FILE > OUT|TransformDxfFile)"

# One whole run of the program with a scripted dialogue that transforms $1 into $2.
program_run() {
  local input="$1" output="$2" label="$3"
  (cd "$work" && printf '120\n120\n1\n1\n1\nN\n%s\n%s\n' "$input" "$output" >dialogue.txt &&
    /usr/bin/time -f "%e %M" -o time.txt "$build/clinaxis" <dialogue.txt >/dev/null)
  read -r wall rss <"$work/time.txt"
  printf "%-26s %8s s wall  max RSS %6s kB  (target <= 8192 kB)  md5 %s\n" "$label" "$wall" "$rss" \
    "$(md5sum <"$output" | cut -d' ' -f1)"
}

echo
echo "== 4. the program on the file (isometric picture, output on the same disk)"
program_run "$file" "$work/out.dxf" "$(basename "$file")"
rm -f "$work/out.dxf"
if [ "$big_gb" != 0 ]; then
  bigfile="$tmp/clinaxis_big_${big_gb}gb.dxf"
  need_kb=$((big_gb * 2200000))
  free_kb="$(df -Pk "$tmp" | awk 'NR == 2 {print $4}')"
  if [ "$free_kb" -gt "$need_kb" ]; then
    python3 "$root/bench/gen_big_dxf.py" "$bigfile" "$((big_gb * 1000))" >/dev/null
    program_run "$bigfile" "$work/out.dxf" "$(basename "$bigfile")"
    rm -f "$bigfile" "$work/out.dxf"
  else
    echo "the ${big_gb} GB file is skipped: $((free_kb / 1000)) MB free in $tmp, $((need_kb / 1000)) MB needed"
  fi
fi

echo
echo "== 5. peer: ezdxf reads, transforms every entity with the sheet matrix, saves"
if [ "$peer" = 0 ]; then
  echo "skipped (PEER=0)"
elif /usr/bin/python3 -c "import ezdxf" 2>/dev/null; then
  # shellcheck disable=SC2046
  /usr/bin/python3 "$root/bench/ezdxf_peer.py" "$file" "$work/peer.dxf" \
    $("$build/bench/bench_transform_bench" --matrix) | tee "$work/peer.txt"
  rm -f "$work/peer.dxf"
  peer_seconds="$(sed -n 's/.*total \([0-9.]*\) s.*/\1/p' "$work/peer.txt")"
  awk -v p="$peer_seconds" -v t="$transform_seconds" \
    'BEGIN {printf "ezdxf / TransformDxfFile     %.0f x   (target >= 100 x)\n", p / t}'
else
  echo "ezdxf is not installed for /usr/bin/python3 (Debian's python3-ezdxf): the peer is skipped"
fi

echo
echo "== 6. whole run from the dialogue to clinaxis.dxf, no DXF to transform (target <= 20 ms)"
"$build/bench/bench_whole_run_bench" "$build/clinaxis" 20

echo
echo "== 7. the exact configuration where the search ends above 0.01 %"
"$build/bench/bench_exact_bench" 200

echo
load "end"
