#!/usr/bin/env bash
# Builds the workbench (release) and starts it.
#   ./run.sh              against the modem chosen in the port dialog
#   ./run.sh --simulated  against the simulated modem on a pseudo-terminal
# The program runs in its own working folder, $MEDRANA_WORKDIR or else
# ${XDG_DATA_HOME:-~/.local/share}/medrana, where it keeps Host.cfg; the
# checkout stays clean.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
medrana_install_deps "${MEDRANA_BUILD_DEPS[@]}"

build=build/release
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDRANA_TESTS=OFF
fi
cmake --build "$build"

program="$PWD/$build/bin/medrana"
workdir="${MEDRANA_WORKDIR:-${XDG_DATA_HOME:-$HOME/.local/share}/medrana}"
mkdir -p "$workdir"
cd "$workdir"
exec "$program" "$@"
