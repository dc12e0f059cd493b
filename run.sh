#!/usr/bin/env bash
# Builds the workbench (release) and starts it.
#   ./run.sh              against the modem chosen in the port dialog
#   ./run.sh --simulated  against the simulated modem on a pseudo-terminal
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
medrana_install_deps "${MEDRANA_BUILD_DEPS[@]}"

build=build/release
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDRANA_TESTS=OFF
fi
cmake --build "$build"

exec "$build/bin/medrana" "$@"
