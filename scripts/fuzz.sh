#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and
# runs one of them.
#   scripts/fuzz.sh [runs] [target] [extra libFuzzer flags...]
#   runs    number of inputs (default 1000000)
#   target  fuzz target (default fuzz_frame), or "all" for each in turn:
#           fuzz_frame (host frames, received-packet readers) and the readers
#           of outside files: fuzz_settings, fuzz_hostcfg, fuzz_versions_ini,
#           fuzz_lmxt, fuzz_lmxm, fuzz_hex, fuzz_payload_text, fuzz_cwrejratio,
#           fuzz_a30, fuzz_bandimage, fuzz_lst, fuzz_remote_image,
#           fuzz_local_image, fuzz_script, fuzz_packet_log, fuzz_zva,
#           fuzz_noise_table, fuzz_subband_table
# Each target's longest input fits its format (max_len below): a little past
# the largest file the reader takes, so that the oversize refusal is reached.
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

# Longest input of a target, in bytes.
max_len() {
  case "$1" in
    fuzz_lmxm) echo 17300 ;;             # a table is 17208 bytes
    fuzz_lmxt) echo 2300 ;;              # settings are 2184 bytes
    fuzz_hostcfg) echo 200 ;;            # 133 bytes
    fuzz_zva) echo 2400 ;;               # 2300 bytes
    fuzz_remote_image) echo 229400 ;;    # up to 229375 bytes
    fuzz_local_image) echo 262200 ;;     # the largest flash area is 262144 bytes
    fuzz_bandimage) echo 65600 ;;        # up to 65536 bytes
    fuzz_a30 | fuzz_hex | fuzz_script | fuzz_packet_log) echo 65536 ;;  # text files
    fuzz_noise_table) echo 33300 ;;      # 64 slots x 130 carriers of 4 bytes
    *) echo 4200 ;;                      # frames, payload texts, small tables
  esac
}

run_target() {
  local target="$1"
  shift
  cmake --build "$build" --target "$target"
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/artifacts"
  local seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
  "$build/bin/$target" -runs="$runs" -max_len="$(max_len "$target")" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" "$@" "$corpus" "${seeds[@]}"
}

if [ "$target" = all ]; then
  for source in fuzz/fuzz_*.cpp; do
    run_target "$(basename "$source" .cpp)" "$@"
  done
else
  run_target "$target" "$@"
fi
