#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer and the address and undefined
# behaviour sanitizers, then runs each for the given time.
#
#   fuzz/run.sh TARGET SECONDS [EXTRA LIBFUZZER OPTIONS...]
#
# TARGET is reading, fixed, dxf_transform or all (one after the other).
# Each run starts from the seeds in fuzz/corpus/TARGET (and, for
# dxf_transform, the drawings in tests/fixtures/dxf) and keeps what it finds
# in build-fuzz/corpus/TARGET (or under $FUZZ_OUT); a crash leaves its input
# in build-fuzz/crashes.
# The run's log is build-fuzz/TARGET.log; the script fails when a target fails.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: $0 reading|fixed|dxf_transform|all SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

# clang 14 with its fuzzer runtime, and GMP for the exact check of the fixed-point text.
packages=(clang-14 libclang-rt-14-dev libgmp-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq "${missing[@]}" </dev/null
fi
cxx=$(command -v clang++-14 || command -v clang++)

# Absolute: a target may change its working folder. FUZZ_OUT moves it, so
# that a long run and a short one do not share binaries, corpus or logs.
out="${FUZZ_OUT:-$PWD/build-fuzz}"
mkdir -p "$out/crashes"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -ffp-contract=off -fno-fast-math -frounding-math -Wno-unused-command-line-argument
  -Isrc -Ifuzz "-DCLINAXIS_VERSION=\"$(sed -n 's/^project(clinaxis VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)\"")

mapfile -t text_sources < <(ls src/text/*.cpp)
# The program without its entry point and command line (whose version comes from CMake).
mapfile -t program_sources < <(ls src/text/*.cpp src/console/*.cpp src/geometry/*.cpp src/solver/*.cpp src/dxf/*.cpp src/view/*.cpp src/points/*.cpp src/shapes/*.cpp src/hidden/*.cpp src/drawing/*.cpp src/picture/*.cpp | grep -vE '/(main|arguments)\.cpp$')

build() {
  local name=$1
  shift
  echo "building $name" >&2
  "$cxx" "${flags[@]}" -o "$out/${name}_fuzzer" "fuzz/${name}_fuzzer.cpp" "$@"
}

run() {
  local name=$1
  shift
  local corpus="$out/corpus/$name"
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$name"/* "$corpus"/ || true
  local options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=4096
    -artifact_prefix="$out/crashes/${name}-")
  case $name in
    dxf_transform)
      cp -n tests/fixtures/dxf/*.dxf tests/fixtures/dxf/generated/*.dxf "$corpus"/ || true
      # A stop jumps out past the working lines of TransformDxfFile, whose
      # memory the program never frees either: it ends there.
      options+=(-max_len=16384 -detect_leaks=0)
      ;;
    reading) options+=(-max_len=8192) ;;
    fixed) options+=(-max_len=14) ;;
  esac
  echo "running $name for $seconds s" >&2
  local environment=()
  [ "$name" = dxf_transform ] && environment=(ASAN_OPTIONS=detect_leaks=0)
  local status=0
  env "${environment[@]}" "$out/${name}_fuzzer" "${options[@]}" "$@" "$corpus" >"$out/$name.log" 2>&1 || status=$?
  grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::|transformations:|==[0-9]+==|fuzz check failed|SUMMARY)' \
    "$out/$name.log" || true
  if [ "$status" -ne 0 ]; then
    echo "$name failed with status $status; the log is $out/$name.log" >&2
    tail -n 40 "$out/$name.log" >&2
  fi
  return "$status"
}

build_and_run() {
  case $1 in
    reading) build reading "${text_sources[@]}" ;;
    fixed) build fixed "${text_sources[@]}" -lgmp ;;
    dxf_transform) build dxf_transform "${program_sources[@]}" ;;
    *) echo "unknown target $1" >&2; exit 2 ;;
  esac
  run "$@"
}

if [ "$target" = all ]; then
  for name in reading fixed dxf_transform; do build_and_run "$name" "$@"; done
else
  build_and_run "$target" "$@"
fi
