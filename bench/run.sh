#!/usr/bin/env bash
# Builds the link benchmarks (Release, build/bench) and runs them one after
# the other, then prints every figure beside the reference measured in the
# same run and their ratio, so that one run on one machine gives numbers that
# compare.
#
#   bench/run.sh                 all seven benchmarks
#   bench/run.sh bench_parser    only the ones named
# HTX_PACKETS (2000) and IREC_COUNT (200000) set the size of the transmit and
# reception runs, PARSER_MB (1024) the size of the generated packet log.
#
# The figures (all against the simulated modem):
#   host-command round trips  HCmd::SendAndWait parameter reads over a
#                             pseudo-terminal; reference: a bare loop that
#                             writes the same frames and reads the replies
#                             itself, without threads or queues
#   transmit packets          a transmit session of data requests; reference:
#                             a bare loop of the same host commands
#   local firmware upload     image bytes/s written through the boot-strap
#                             channel to the simulated loader at 921600 baud;
#                             reference: the line rate (10 bits a byte)
#   reception intake          indications taken in by the command layer and the
#                             reception engine, per feed; reference: the engine
#                             alone, fed on one thread with no port and no
#                             command layer (for the paced feeds: the pace)
#   report list               a 10,000 x 13 report list filled row by row,
#                             then updated at 1,000 rows/s from a worker,
#                             through the Qt renderer (offscreen); the GUI
#                             thread's CPU time, the thread sleeping until
#                             an event comes as a program's does; reference:
#                             the same on a plain Qt tree widget (built with
#                             the GUI in build/bench-gui; UI_SECONDS (3) long)
#   remote download       a 200 KiB image written to one node of the
#                             simulated network, 0 % and 5 % of the chunks
#                             lost: chunks sent against the image's chunks
#                             (resends per lost chunk should stay near one)
#   sniffer-log parse         MB/s of the parser on a generated packet log;
#                             reference: `wc -l` on the same file (best of 3
#                             runs each, in wall time and in CPU time: the
#                             parser's CPU time is that of all its threads),
#                             with the parser's peak resident memory
# Ratios are figure / reference: 1.00 means the layers cost nothing.
# The packages the build needs are installed first (scripts/deps.sh, as
# run.sh does); ccache speeds the build up when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
medrana_install_deps "${MEDRANA_BUILD_DEPS[@]}"

build=build/bench
htx_packets=${HTX_PACKETS:-2000}
irec_count=${IREC_COUNT:-200000}
parser_mb=${PARSER_MB:-1024}

all=(bench_hcmd bench_htx bench_irec bench_ui_lists bench_parser bench_localupload bench_rdl)
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${all[@]}")
wanted() { [[ " ${selected[*]} " == *" $1 "* ]]; }

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
configure() {
  [ -f "$1/build.ninja" ] || cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDRANA_TESTS=OFF \
    -DMEDRANA_GUI="$2" -DMEDRANA_SANITIZE= "${launcher[@]}" >/dev/null
}
gui_build=build/bench-gui
ui_seconds=${UI_SECONDS:-3}
if wanted bench_ui_lists; then
  configure "$gui_build" ON
  cmake --build "$gui_build" --target bench_ui_lists
fi
targets=()
for name in "${selected[@]}"; do [ "$name" = bench_ui_lists ] || targets+=("$name"); done
if [ ${#targets[@]} -gt 0 ]; then
  configure "$build" OFF
  cmake --build "$build" --target "${targets[@]}"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

load_before=$(cut -d' ' -f1 /proc/loadavg)
status=0
run() {
  local name=$1
  shift
  : >"$out/$name.txt"
  wanted "$name" || return 0
  echo "== $name $*"
  local dir=$build
  case $name in bench_ui_*) dir=$gui_build ;; esac
  if ! QT_QPA_PLATFORM=offscreen "$dir/bin/$name" "$@" >"$out/$name.txt" 2>"$out/$name.err"; then
    echo "$name failed" >&2
    status=1
  fi
  cat "$out/$name.txt" "$out/$name.err"
}
run bench_hcmd
run bench_htx "$htx_packets"
run bench_irec --count "$irec_count"
run bench_ui_lists --seconds "$ui_seconds"
run bench_parser "$parser_mb"
run bench_localupload
run bench_rdl
load_after=$(cut -d' ' -f1 /proc/loadavg)

# One row: name, figure, reference, unit, note.
row() {
  awk -v name="$1" -v fig="$2" -v ref="$3" -v unit="$4" -v note="$5" 'BEGIN {
    if (fig == "" || ref == "" || ref + 0 == 0) {
      printf "%-44s %12s %12s %-9s %6s  %s\n", name, (fig == "" ? "-" : fig), (ref == "" ? "-" : ref), unit, "-", note
    } else {
      printf "%-44s %12.0f %12.0f %-9s %6.2f  %s\n", name, fig, ref, unit, fig / ref, note
    }
  }'
}

hcmd_line=$(grep -m1 'round trips/s' "$out/bench_hcmd.txt" || true)
hcmd_fig=$(sed -n 's/.*round trips\/s: *\([0-9.]*\).*/\1/p' <<<"$hcmd_line")
hcmd_ref=$(sed -n 's/.*bare loop: *\([0-9.]*\).*/\1/p' <<<"$hcmd_line")

# The number in front of `unit` on the first line of `file` that matches `pattern`.
figure() {
  awk -v pattern="$2" -v unit="$3" '$0 ~ pattern {
    for (i = 2; i <= NF; ++i) if ($i == unit) { print $(i-1); exit }
  }' "$1"
}

htx_ref=$(figure "$out/bench_htx.txt" 'bare loop of host commands' packets/s)
htx_fig=$(figure "$out/bench_htx.txt" 'single session, no pause' packets/s)
htx_paced=$(figure "$out/bench_htx.txt" 'single session, 2 ms pause' packets/s)

irec_ref=$(figure "$out/bench_irec.txt" '^engine alone' ind/s)

echo
echo "Summary (load average $load_before before, $load_after after, on $(nproc) CPUs)"
printf "%-44s %12s %12s %-9s %6s  %s\n" "benchmark" "figure" "reference" "unit" "ratio" "note"
row "host-command round trips (HCmd)" "$hcmd_fig" "$hcmd_ref" "/s" "reference: bare loop on the terminal"
row "transmit packets, session without pause" "$htx_fig" "$htx_ref" "packets/s" "reference: bare loop of host commands"
row "transmit packets, session with 2 ms pause" "$htx_paced" "$htx_ref" "packets/s" ""
while read -r port feed; do
  fig=$(figure "$out/bench_irec.txt" "^$port +$feed " ind/s)
  lost=$(figure "$out/bench_irec.txt" "^$port +$feed " lost)
  if [ "$feed" = paced ]; then
    # The modem sends at a set pace: the reference is that pace.
    pace=$(sed -n "s/^$port *paced \([0-9]*\)\/s.*/\1/p" "$out/bench_irec.txt" | head -n1)
    row "reception intake, $port feed, paced" "$fig" "$pace" "ind/s" "lost ${lost:--}; reference: the modem's pace"
  else
    row "reception intake, $port feed, $feed" "$fig" "$irec_ref" "ind/s" "lost ${lost:--}; reference: engine alone"
  fi
done <<'LIST'
pty burst
pty paced
pty windowed
fake burst
fake paced
fake windowed
LIST
read -r ui_fill ui_fill_ref < <(sed -n 's/^fill renderer: *\([0-9.]*\) ms plain: *\([0-9.]*\) ms.*/\1 \2/p' "$out/bench_ui_lists.txt") || true
read -r ui_upd ui_upd_ref < <(sed -n 's/^update renderer: *\([0-9.]*\) cpu-ms\/s plain: *\([0-9.]*\) cpu-ms\/s.*/\1 \2/p' "$out/bench_ui_lists.txt") || true
ui_wait=$(sed -n 's/^longest queue wait renderer: *\([0-9.]*\) ms.*/\1/p' "$out/bench_ui_lists.txt")
row "report list 10,000 x 13, fill row by row" "${ui_fill:-}" "${ui_fill_ref:-}" "ms" "reference: plain Qt tree widget"
row "report list, 1,000 row updates/s" "${ui_upd:-}" "${ui_upd_ref:-}" "cpu-ms/s" "GUI thread; longest queue wait ${ui_wait:--} ms"
parse_fig=$(sed -n 's/^parse_mb_per_s //p' "$out/bench_parser.txt")
parse_ref=$(sed -n 's/^wc_mb_per_s //p' "$out/bench_parser.txt")
parse_rss=$(sed -n 's/^peak_rss_mb //p' "$out/bench_parser.txt")
parse_cpu_fig=$(sed -n 's/^parse_cpu_mb_per_s //p' "$out/bench_parser.txt")
parse_cpu_ref=$(sed -n 's/^wc_cpu_mb_per_s //p' "$out/bench_parser.txt")
row "sniffer-log parse, wall time" "$parse_fig" "$parse_ref" "MB/s" "peak RSS ${parse_rss:--} MB; reference: wc -l"
row "sniffer-log parse, CPU time" "$parse_cpu_fig" "$parse_cpu_ref" "MB/s" "user and system time; reference: wc -l"
upload_line=$(grep -m1 'write phase' "$out/bench_localupload.txt" || true)
upload_fig=$(sed -n 's/.*write phase: *\([0-9.]*\).*/\1/p' <<<"$upload_line")
upload_ref=$(sed -n 's/.*line rate: *\([0-9.]*\).*/\1/p' <<<"$upload_line")
whole_line=$(grep -m1 'whole' "$out/bench_localupload.txt" || true)
whole_fig=$(sed -n 's/.*read-back): *\([0-9.]*\).*/\1/p' <<<"$whole_line")
row "local firmware upload, write phase" "$upload_fig" "$upload_ref" "bytes/s" "reference: 921600 baud line rate"
row "local firmware upload, erase+write+read-back" "$whole_fig" "$upload_ref" "bytes/s" ""
for loss in 0 5; do
  rdl_line=$(grep -m1 "^loss *$loss%" "$out/bench_rdl.txt" || true)
  rdl_sent=$(sed -n 's/.*chunks sent: *\([0-9]*\).*/\1/p' <<<"$rdl_line")
  rdl_chunks=$(sed -n 's/.*image chunks: *\([0-9]*\).*/\1/p' <<<"$rdl_line")
  rdl_ms=$(sed -n 's/.*, *\([0-9]*\) ms,.*/\1/p' <<<"$rdl_line")
  rdl_per=$(sed -n 's/.*resends per lost chunk: *\([0-9.]*\).*/\1/p' <<<"$rdl_line")
  row "remote download 200 KiB, $loss % loss" "$rdl_sent" "$rdl_chunks" "chunks" "${rdl_ms:--} ms; resends per lost chunk ${rdl_per:--}; reference: the image's chunks"
done
if awk -v l="$load_before" -v n="$(nproc)" 'BEGIN { exit !(l > n / 2) }'; then
  echo "note: the machine was busy (load $load_before on $(nproc) CPUs); the figures are noisy"
fi
exit "$status"
