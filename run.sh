#!/usr/bin/env bash
# Builds the workbench (release) and starts it.
#   ./run.sh                         against the modem chosen in the port dialog
#   ./run.sh --simulated[=novar]     against a simulated modem (kavel, mirot or
#                                    novar; mirot when none is named)
#   ./run.sh --help                  every option
# The build shows one progress line; its whole output goes to
# build/release/build.log, which is shown when the build fails.
# The program runs in its own working folder, $MEDRANA_WORKDIR or else
# ${XDG_DATA_HOME:-~/.local/share}/medrana, where it keeps Host.cfg; the
# checkout stays clean.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
medrana_install_deps "${MEDRANA_BUILD_DEPS[@]}"

build=build/release
log="$build/build.log"
mkdir -p "$build"
: >"$log"

# Each line of the build goes to the log; on a terminal the newest "[n/N]"
# step shows as one line that updates in place.
progress() {
  local line shown=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [ -t 1 ] && [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      printf '\r\033[KBuilding medrana: step %s of %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
      shown=1
    fi
  done
  if [ "$shown" = 1 ]; then printf '\r\033[K'; fi
}

fail() {
  echo "The build failed. Its output ($log):" >&2
  cat "$log" >&2
  exit 1
}

[ -t 1 ] || echo "Building medrana (output in $log) ..."
if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDRANA_TESTS=OFF -DMEDRANA_BENCH=OFF \
    "${launcher[@]}" 2>&1 | progress || fail
fi
cmake --build "$build" 2>&1 | progress || fail
warnings=$(grep -c 'warning:' "$log" || true)
if [ "$warnings" != 0 ]; then echo "The build gave $warnings compiler warnings; see $log." >&2; fi

program="$PWD/$build/bin/medrana"
workdir="${MEDRANA_WORKDIR:-${XDG_DATA_HOME:-$HOME/.local/share}/medrana}"
mkdir -p "$workdir"
cd "$workdir"
exec "$program" "$@"
