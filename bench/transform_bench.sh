#!/usr/bin/env bash
# Builds the transformation benchmark, makes a large DXF file once and runs it.
#   bench/transform_bench.sh [SIZE_MB] [BUILD_DIR]     (defaults: 100, build-bench)
# The peak memory is also taken from /usr/bin/time -v when it is there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
size="${1:-100}"
build="${2:-$root/build-bench}"
file="${TMPDIR:-/tmp}/clinaxis_big_${size}.dxf"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target bench_transform_bench >/dev/null
[ -f "$file" ] || python3 "$root/bench/gen_big_dxf.py" "$file" "$size"

if [ -x /usr/bin/time ]; then
  /usr/bin/time -v "$build/bench/bench_transform_bench" "$file" 3 2>"$build/transform_bench.time"
  grep -E "Maximum resident set size" "$build/transform_bench.time" | sed 's/^[[:space:]]*/\/usr\/bin\/time: /'
else
  "$build/bench/bench_transform_bench" "$file" 3
fi
