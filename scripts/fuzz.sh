#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and
# runs one of them.
#   scripts/fuzz.sh [runs] [target] [extra libFuzzer flags...]
#   runs    number of inputs (default 1000000)
#   target  fuzz target (default fuzz_frame), or "all" for each in turn:
#           fuzz_frame (host frames, received-packet readers) and the readers
#           of outside files: fuzz_settings, fuzz_hostcfg, fuzz_versions_ini,
#           fuzz_lmxt, fuzz_lmxm, fuzz_hex, fuzz_payload_text, fuzz_cwrejratio
# The seed corpus is fuzz/corpus/<target>/; new inputs go to
# build/fuzz/corpus/<target>/, crashes to build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
medrana_install_deps clang libclang-rt-dev cmake ninja-build

runs="${1:-1000000}"
target="${2:-fuzz_frame}"
shift $(( $# < 2 ? $# : 2 ))
build=build/fuzz

if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMEDRANA_FUZZ=ON -DMEDRANA_TESTS=OFF -DMEDRANA_GUI=OFF -DMEDRANA_BENCH=OFF \
    -DMEDRANA_SANITIZE=address -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
  local target="$1"
  shift
  cmake --build "$build" --target "$target"
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/artifacts"
  local seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
  "$build/bin/$target" -runs="$runs" -max_len=4200 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" "$@" "$corpus" "${seeds[@]}"
}

if [ "$target" = all ]; then
  for source in fuzz/fuzz_*.cpp; do
    run_target "$(basename "$source" .cpp)" "$@"
  done
else
  run_target "$target" "$@"
fi
