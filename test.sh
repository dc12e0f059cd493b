#!/usr/bin/env bash
# Builds the test build and runs every test.
#   ./test.sh         AddressSanitizer + UndefinedBehaviorSanitizer, all tests
#   ./test.sh --tsan  ThreadSanitizer, the threaded tests
# Extra arguments after the flags go to ctest (for example -R Frame).
# A compiler warning in our own code fails the build (MEDRANA_WERROR).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
medrana_install_deps "${MEDRANA_BUILD_DEPS[@]}" "${MEDRANA_TEST_DEPS[@]}"

mode=address
build=build/test
labels=()
if [ "${1:-}" = "--tsan" ]; then
  shift
  mode=thread
  build=build/tsan
  labels=(-L '^(platform|link|sim|ui|app|config|netlayer|firmware|tools)$')
fi

# The benchmarks are no tests: bench/run.sh and CI's release build build them.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDRANA_SANITIZE="$mode" -DMEDRANA_WERROR=ON \
    -DMEDRANA_BENCH=OFF
fi
cmake --build "$build"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# Most tests spend most of their time waiting (for a modem's answer or
# time-out, for the X server): twice as many tests as cores keep the cores
# busy. A test on the X display counts for two (its PROCESSORS).
cd "$build"
ctest --output-on-failure --no-tests=error -j "$(( $(nproc) * 2 ))" "${labels[@]}" "$@"
