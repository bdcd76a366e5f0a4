#!/usr/bin/env bash
# The benchmark of the program: every figure with its anchor, in one run.
#
#   bench/run.sh [SIZE_MB] [BUILD_DIR]        (defaults: 100, build-bench)
#
# Environment: ROUNDS (5) rounds of each timing, best taken; BIG_GB (1) size
# of the large distinct file, 0 skips it; RUNS (41) whole runs of each program
# for the medians of section 7; PEER (1) runs the ezdxf peer when Debian's
# python3-ezdxf is there, 0 skips it; STDOUT_ROUNDS (21) pairs of runs for the
# medians of standard output against a named file; SHAPES (1) runs section 8,
# 0 skips it; PEER_MB (10) size of the drawing of shapes that ezdxf transforms
# in section 8 (ezdxf takes about 4 s and 35 MB a MB of it).
#
# Prints, in order:
#   1. the load of the machine (before and after: the cores are shared);
#   2. the cost of each operation per point (Google Benchmark, median of 3);
#   3. TransformDxfFile on the generated file and on its variant in which no
#      point comes again, each beside `cat FILE > OUT` on the same disk, with
#      the sequential pass and with one worker;
#   4. the targets, each from whole runs of the program with a scripted
#      dialogue beside `cat FILE > OUT` in the same round: the mesh, the
#      distinct file and the BIG_GB distinct file against cat; the peak
#      memory (max RSS) on each file with 2 cores, 4 cores and every core;
#      standard output redirected to a file against a named output file;
#      one worker (two cores: one reads and writes, one transforms) on the
#      distinct file against the program as it was before the transformation
#      was shared among threads (commit b87c85a, built here in a scratch
#      folder); every output's checksum against that program's;
#   5. the ezdxf peer on the same file with the same sheet matrix;
#   6. the whole run from the dialogue to "clinaxis.dxf" for five pictures,
#      each program run RUNS times in turn with the earlier one: medians and
#      their ratio;
#   7. 200 random pictures: how many the search alone fits within 0.01 %,
#      the worst fitting error once the exact configuration steps in, the
#      time the step after the search adds, and the side each drawing is
#      seen from (n . d, X' left or right of Z') by who fits the picture;
#   8. the transformation with --shapes: on the mesh against the point
#      transformation of the same file, on a SIZE_MB drawing of circles,
#      arcs, texts, bulged polylines and inserts (bench/gen_shapes_dxf.py)
#      against `cat FILE > OUT`, the writing of its output alone (`cat` of
#      the output beside `cat` of the input: the floor of any program that
#      writes those bytes), its peak memory on 1, 4 and every core with
#      its outputs' checksums, and the ezdxf transformation that draws the
#      same shapes (tools/ezdxf_faithful.py) on a PEER_MB drawing of shapes
#      beside the program on the same file;
#   9. the hidden-line engine alone (bench_hidden_bench) on the mesh's faces,
#      lines and points read from the generated file, beside the whole
#      program with --shapes on that file in the same section, and on the
#      mesh of a BIG_GB file made in memory beside it (the faces per second
#      of each). HIDDEN (1) runs it, 0 skips it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
size="${1:-100}"
build="${2:-$root/build-bench}"
rounds="${ROUNDS:-5}"
big_gb="${BIG_GB:-1}"
runs="${RUNS:-41}"
peer="${PEER:-1}"
shapes="${SHAPES:-1}"
hidden="${HIDDEN:-1}"
peer_mb="${PEER_MB:-10}"
earlier_commit=b87c85a
tmp="${TMPDIR:-/tmp}"
file="$tmp/clinaxis_big_${size}.dxf"
distinct="$tmp/clinaxis_big_${size}_distinct.dxf"
work="$(mktemp -d "$tmp/clinaxis_run_XXXXXX")"
trap 'rm -rf "$work"' EXIT

load() { echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) ($1)"; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target clinaxis bench_transform_bench bench_kernel_bench bench_whole_run_bench \
  bench_exact_bench bench_hidden_bench >/dev/null
[ -f "$file" ] || python3 "$root/bench/gen_big_dxf.py" "$file" "$size"
[ -f "$distinct" ] || python3 "$root/bench/gen_big_dxf.py" "$distinct" "$size" --distinct
cat "$file" "$distinct" >/dev/null  # into the page cache

# The program as it was before its transformation was shared among threads,
# built from git in a scratch folder for the figures beside it.
earlier="$work/earlier"
mkdir -p "$earlier/src"
git -C "$root" archive "$earlier_commit" | tar -x -C "$earlier/src"
cmake -S "$earlier/src" -B "$earlier/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLINAXIS_BENCH=OFF >/dev/null
cmake --build "$earlier/build" -j2 --target clinaxis >/dev/null
earlier_binary="$earlier/build/clinaxis"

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
"$build/bench/bench_transform_bench" "$distinct" "$rounds" | grep -E "^(workers|cat FILE > OUT|TransformDxfFile)"
echo "-- the distinct file, the sequential pass"
"$build/bench/bench_transform_bench" "$distinct" "$rounds" --workers 0 | grep -E "^(workers|TransformDxfFile to OUT)"
echo "-- the distinct file, one worker"
"$build/bench/bench_transform_bench" "$distinct" "$rounds" --workers 1 | grep -E "^(workers|TransformDxfFile to OUT)"

# Wall time, max RSS and output checksum of one whole run of binary in the
# work folder, transforming $2 into $3 (empty: standard output, to
# $work/stdout.dxf), with the command-line arguments $5 (none by default).
whole_run() {
  local binary="$1" input="$2" output="$3" cores="$4" arguments="${5:-}"
  printf '120\n120\n1\n1\n1\nN\n%s\n%s\n' "$input" "$output" >"$work/dialogue.txt"
  local target="$work/stdout.dxf" console="$work/stdout.dxf"
  if [ -n "$output" ]; then target="$output" console=/dev/null; fi
  # The wall time to the nanosecond: time's own has hundredths, a tenth of these runs.
  local start end
  start=$(date +%s%N)
  # shellcheck disable=SC2086
  (cd "$work" && /usr/bin/time -f "%M" -o time.txt taskset -c "$cores" "$binary" $arguments <dialogue.txt >"$console" 2>/dev/null)
  end=$(date +%s%N)
  wall=$(echo "scale=6; ($end - $start) / 1000000000" | bc)
  read -r rss <"$work/time.txt"
  sum="$(md5sum <"$target" | cut -d' ' -f1)"
}

# Best of ROUNDS: the program (on the given cores, with the arguments $4) and,
# in the same round, `cat input > OUT`.
best_against_cat() {
  local binary="$1" input="$2" cores="$3" arguments="${4:-}"
  best=999999 best_cat=999999 peak=0
  for _ in $(seq "$rounds"); do
    local start end
    start=$(date +%s.%N); cat "$input" >"$work/cat.out"; end=$(date +%s.%N)
    best_cat=$(echo "if ($end - $start < $best_cat) $end - $start else $best_cat" | bc)
    rm -f "$work/cat.out"
    whole_run "$binary" "$input" "$work/out.dxf" "$cores" "$arguments"
    best=$(echo "if ($wall < $best) $wall else $best" | bc)
    [ "$rss" -gt "$peak" ] && peak=$rss
    rm -f "$work/out.dxf"
  done
}

all_cores="0-$(($(nproc) - 1))"
echo
echo "== 4. targets (whole runs of the program, isometric picture, output on the same disk)"
echo "machine: $(nproc) cores available"
printf "%-44s %10s %10s %9s %10s\n" "work" "program s" "cat s" "ratio" "target"
big_distinct=""
if [ "$big_gb" != 0 ]; then
  big_distinct="$tmp/clinaxis_big_${big_gb}gb_distinct.dxf"
  need_kb=$((big_gb * 3300000))
  free_kb="$(df -Pk "$tmp" | awk 'NR == 2 {print $4}')"
  if [ "$free_kb" -gt "$need_kb" ]; then
    [ -f "$big_distinct" ] || python3 "$root/bench/gen_big_dxf.py" "$big_distinct" "$((big_gb * 1000))" --distinct >/dev/null
    cat "$big_distinct" >/dev/null
  else
    echo "the ${big_gb} GB file is skipped: $((free_kb / 1000)) MB free in $tmp, $((need_kb / 1000)) MB needed"
    big_distinct=""
  fi
fi
for input in "$file" "$distinct" $big_distinct; do
  best_against_cat "$build/clinaxis" "$input" "$all_cores"
  printf "%-44s %10.3f %10.3f %8.2fx %10s\n" "$(basename "$input")" "$best" "$best_cat" \
    "$(echo "$best / $best_cat" | bc -l)" "<= 2 x"
done

echo "-- peak memory (max RSS of the program; target <= 64 MB at any size and number of threads)"
for input in "$file" "$distinct" $big_distinct; do
  whole_run "$earlier_binary" "$input" "$work/earlier.dxf" "$all_cores"
  earlier_sum="$sum"
  rm -f "$work/earlier.dxf"
  for cores in 0 0-1 0-3 "$all_cores"; do
    whole_run "$build/clinaxis" "$input" "$work/out.dxf" "$cores"
    same=$([ "$sum" = "$earlier_sum" ] && echo "output the same as $earlier_commit's" || echo "OUTPUT DIFFERS from $earlier_commit's")
    printf "%-44s cores %-6s max RSS %7d kB   %s\n" "$(basename "$input")" "$cores" "$rss" "$same"
    rm -f "$work/out.dxf"
  done
done

echo "-- standard output redirected to a file against a named output file (target <= 1.2 x)"
# Runs of a tenth of a second on shared cores scatter by a third: STDOUT_ROUNDS
# pairs in turn, each output a new file in the same folder, and the medians.
stdout_rounds="${STDOUT_ROUNDS:-21}"
named_times="" redirected_times=""
for _ in $(seq "$stdout_rounds"); do
  rm -f "$work/out.dxf" "$work/stdout.dxf"
  whole_run "$build/clinaxis" "$file" "$work/out.dxf" "$all_cores"
  named_times="$named_times $wall"
  whole_run "$build/clinaxis" "$file" "" "$all_cores"
  redirected_times="$redirected_times $wall"
done
rm -f "$work/out.dxf" "$work/stdout.dxf"
median() { printf '%s\n' $1 | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
lowest() { printf '%s\n' $1 | sort -g | head -1; }
named="$(median "$named_times")" redirected="$(median "$redirected_times")"
printf "%-44s medians of %s: named %.3f s, redirected %.3f s: %.2f x (best %.3f s and %.3f s)\n" \
  "$(basename "$file")" "$stdout_rounds" "$named" "$redirected" "$(echo "$redirected / $named" | bc -l)" \
  "$(lowest "$named_times")" "$(lowest "$redirected_times")"

echo "-- one worker on the distinct file against $earlier_commit (target >= 1.5 x its speed)"
one=999999 before=999999
for _ in $(seq "$rounds"); do
  whole_run "$build/clinaxis" "$distinct" "$work/out.dxf" 0-1
  one=$(echo "if ($wall < $one) $wall else $one" | bc)
  whole_run "$earlier_binary" "$distinct" "$work/out.dxf" 0-1
  before=$(echo "if ($wall < $before) $wall else $before" | bc)
  rm -f "$work/out.dxf"
done
size_mb=$(echo "$(stat -c %s "$distinct") / 1000000" | bc -l)
printf "%-44s one worker %.3f s (%.0f MB/s), %s %.3f s (%.0f MB/s): %.2f x its speed\n" "$(basename "$distinct")" \
  "$one" "$(echo "$size_mb / $one" | bc -l)" "$earlier_commit" "$before" "$(echo "$size_mb / $before" | bc -l)" \
  "$(echo "$before / $one" | bc -l)"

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
echo "== 6. whole run from the dialogue to clinaxis.dxf, no DXF to transform, beside $earlier_commit (target <= 0.6 x)"
"$build/bench/bench_whole_run_bench" "$build/clinaxis" "$runs" "$earlier_binary"

echo
echo "== 7. the exact configuration where the search ends above 0.01 %"
"$build/bench/bench_exact_bench" 200

echo
echo "== 8. the transformation with --shapes"
if [ "$shapes" = 0 ]; then
  echo "skipped (SHAPES=0)"
elif ! "$build/clinaxis" --help | grep -q -- "--shapes"; then
  echo "skipped: this program has no --shapes"
else
  shapes_file="$tmp/clinaxis_shapes_${size}.dxf"
  [ -f "$shapes_file" ] || python3 "$root/bench/gen_shapes_dxf.py" "$shapes_file" "$size"
  cat "$file" "$shapes_file" >/dev/null
  printf "%-44s %10s %10s %9s %10s\n" "work" "shapes s" "anchor s" "ratio" "target"
  # The mesh holds only kinds that --shapes draws as the point rule does: the
  # entities section comes out the same (the header's extents may not).
  entities_sum() { sed -n '/^ENTITIES\r\{0,1\}$/,$p' "$1" | md5sum | cut -d' ' -f1; }
  points=999999 shaped=999999
  for _ in $(seq "$rounds"); do
    whole_run "$build/clinaxis" "$file" "$work/out.dxf" "$all_cores"
    points=$(echo "if ($wall < $points) $wall else $points" | bc)
    points_sum="$(entities_sum "$work/out.dxf")"
    rm -f "$work/out.dxf"
    whole_run "$build/clinaxis" "$file" "$work/out.dxf" "$all_cores" --shapes
    shaped=$(echo "if ($wall < $shaped) $wall else $shaped" | bc)
    shaped_sum="$(entities_sum "$work/out.dxf")"
    rm -f "$work/out.dxf"
  done
  same=$([ "$shaped_sum" = "$points_sum" ] && echo "the same entities" ||
    echo "OTHER ENTITIES than the point transformation's")
  printf "%-44s %10.3f %10.3f %8.2fx %10s   (anchor: without --shapes; %s)\n" "$(basename "$file")" "$shaped" \
    "$points" "$(echo "$shaped / $points" | bc -l)" "<= 1.3 x" "$same"
  best_against_cat "$build/clinaxis" "$shapes_file" "$all_cores" --shapes
  printf "%-44s %10.3f %10.3f %8.2fx %10s   (anchor: cat FILE > OUT)\n" "$(basename "$shapes_file")" "$best" \
    "$best_cat" "$(echo "$best / $best_cat" | bc -l)" "<= 3 x"
  whole_run "$build/clinaxis" "$shapes_file" "$work/out.dxf" "$all_cores" --shapes
  printf "%-44s output %d MB from %d MB\n" "$(basename "$shapes_file")" "$(($(stat -c %s "$work/out.dxf") / 1000000))" \
    "$(($(stat -c %s "$shapes_file") / 1000000))"
  # What writing the output's bytes alone takes: the floor of any program
  # that writes them, beside cat of the input in the same round.
  floor=999999 floor_cat=999999
  for _ in $(seq "$rounds"); do
    start=$(date +%s.%N); cat "$shapes_file" >"$work/cat.out"; end=$(date +%s.%N)
    floor_cat=$(echo "if ($end - $start < $floor_cat) $end - $start else $floor_cat" | bc)
    rm -f "$work/cat.out"
    start=$(date +%s.%N); cat "$work/out.dxf" >"$work/cat.out"; end=$(date +%s.%N)
    floor=$(echo "if ($end - $start < $floor) $end - $start else $floor" | bc)
    rm -f "$work/cat.out"
  done
  printf "%-44s %10.3f %10.3f %8.2fx %10s   (cat OUT > COPY beside cat FILE > OUT: the writing alone)\n" \
    "$(basename "$shapes_file") output" "$floor" "$floor_cat" "$(echo "$floor / $floor_cat" | bc -l)" ""
  rm -f "$work/out.dxf"

  # The block definitions, which the pass may hold whole: the bytes of the BLOCKS section.
  block_bytes() {
    awk 'BEGIN {RS = "\n"} {sub(/\r$/, "")} /^BLOCKS$/ && !inside {inside = 1} inside {bytes += length($0) + 2}
         inside && /^ENDSEC$/ {print bytes; exit} END {if (!inside) print 0}' "$1"
  }
  echo "-- peak memory with --shapes (max RSS; target <= 64 MB plus the block definitions)"
  for input in "$file" "$shapes_file"; do
    blocks_kb=$(($(block_bytes "$input") / 1000))
    first_sum=""
    for cores in 0 0-3 "$all_cores"; do
      whole_run "$build/clinaxis" "$input" "$work/out.dxf" "$cores" --shapes
      [ -n "$first_sum" ] || first_sum="$sum"
      same=$([ "$sum" = "$first_sum" ] && echo "output the same as on one core" || echo "OUTPUT DIFFERS from one core's")
      printf "%-44s cores %-6s max RSS %7d kB   target <= %d kB   %s\n" "$(basename "$input")" "$cores" "$rss" \
        $((64000 + blocks_kb)) "$same"
      rm -f "$work/out.dxf"
    done
  done

  echo "-- ezdxf drawing the same shapes (tools/ezdxf_faithful.py), on a ${peer_mb} MB drawing of shapes"
  if [ "$peer" = 0 ]; then
    echo "skipped (PEER=0)"
  elif /usr/bin/python3 -c "import ezdxf, numpy" 2>/dev/null; then
    peer_file="$tmp/clinaxis_shapes_${peer_mb}.dxf"
    [ -f "$peer_file" ] || python3 "$root/bench/gen_shapes_dxf.py" "$peer_file" "$peer_mb" >/dev/null
    printf '120\n120\n1\n1\n1\nN\nin.dxf\nout.dxf\n' >"$work/peer_answers.txt"
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/peer_time.txt" /usr/bin/python3 "$root/tools/ezdxf_faithful.py" "$peer_file" \
      "$work/peer.dxf" --answers "$work/peer_answers.txt" --exe "$build/clinaxis" 2>/dev/null
    end=$(date +%s%N)
    peer_wall=$(echo "scale=3; ($end - $start) / 1000000000" | bc)
    read -r peer_rss <"$work/peer_time.txt"
    rm -f "$work/peer.dxf"
    best_against_cat "$build/clinaxis" "$peer_file" "$all_cores" --shapes
    printf "%-44s ezdxf %.1f s, max RSS %d MB; the program %.3f s, max RSS %d MB: ezdxf takes %.0f x its time\n" \
      "$(basename "$peer_file")" "$peer_wall" $((peer_rss / 1000)) "$best" $((peak / 1000)) \
      "$(echo "$peer_wall / $best" | bc -l)"
  else
    echo "ezdxf and numpy are not installed for /usr/bin/python3: the peer is skipped"
  fi
fi

echo
echo "== 9. the hidden-line engine alone, beside the transformation with --shapes"
if [ "$hidden" = 0 ]; then
  echo "skipped (HIDDEN=0)"
else
  shaped=999999
  for _ in $(seq "$rounds"); do
    whole_run "$build/clinaxis" "$file" "$work/out.dxf" "$all_cores" --shapes
    shaped=$(echo "if ($wall < $shaped) $wall else $shaped" | bc)
    rm -f "$work/out.dxf"
  done
  "$build/bench/bench_hidden_bench" --file "$file" --rounds "$rounds" | tee "$work/hidden.txt"
  engine=$(sed -n 's/^whole pass, *[0-9]* workers: *\([0-9.]*\) s.*/\1/p' "$work/hidden.txt")
  printf "%-44s %10.3f %10.3f %8.2fx %10s   (the engine alone against the whole program with --shapes)\n" \
    "$(basename "$file")" "$engine" "$shaped" "$(echo "$engine / $shaped" | bc -l)" "< 4 x"
  if [ "$big_gb" != 0 ]; then
    # The mesh of a BIG_GB file: 436 x 436 cells make 100 MB, and N grows with the square root.
    n=$(echo "scale=6; x = 436 * sqrt(10 * $big_gb); scale=0; x / 1" | bc -l)
    n=$((n + n % 2))
    "$build/bench/bench_hidden_bench" --n "$n" --rounds 1 | tee "$work/hidden_big.txt"
    big=$(sed -n 's/^whole pass, *[0-9]* workers: *\([0-9.]*\) s.*/\1/p' "$work/hidden_big.txt")
    printf "%-44s %10.3f %10.3f %8.2fx %10s   (the engine on the mesh of a %s GB file against this one's)\n" \
      "mesh N = $n" "$big" "$engine" "$(echo "$big / $engine" | bc -l)" "<= 12 x" "$big_gb"
  fi
fi

echo
load "end"
