#!/usr/bin/env bash
# Scripts the size of a whole game, measured on the whole engine process, headless:
#   start  — start → first frame → exit (`-maxframes 1`) of a LINES-line game (default 50 000; text,
#            tags with parameters, labels, macro calls) against a one-line game: CPU time and peak
#            resident memory;
#   var    — LINES `[var]` tags run to the end of the script;
#   tags   — LINES text-free tags run to the end of the script.
# The interpreter figures are blocks a second of CPU time beyond an empty script's run. Every figure
# is the median of RUNS runs (default 7); CPU time is user + system of the process.
#
#   bench/script_game.sh [ENGINE]         ENGINE defaults to build/release/velmora
#   LINES=50000 RUNS=7 bench/script_game.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
engine=${1:-$root/build/release/velmora}
generator=${GENERATOR:-$root/build/release/bench/bench_script}
lines=${LINES:-50000}
runs=${RUNS:-7}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for kind in empty oneline mixed var tags; do
    "$generator" generate "$work/$kind" "$kind" "$lines"
done

# measure KIND [SWITCHES...]: prints the median CPU seconds and the median peak RSS (KB) of RUNS runs
# (wait4's resource use: microsecond CPU times, unlike time(1)'s hundredths).
measure() {
    local kind=$1
    shift
    python3 - "$runs" "$work/$kind" "$engine" "$work/$kind" -headless "$@" <<'PY'
import os, statistics, subprocess, sys, glob
runs, game, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
cpu, rss = [], []
for _ in range(runs):
    for f in glob.glob(os.path.join(game, "*.dat")):
        os.remove(f)  # read flags and variables saved by the last run
    p = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(p.pid, 0)
    cpu.append(usage.ru_utime + usage.ru_stime)
    rss.append(usage.ru_maxrss)
print(f"{statistics.median(cpu):.4f} {int(statistics.median(rss))}")
PY
}

read -r cpu_one rss_one < <(measure oneline -maxframes 1)
read -r cpu_mixed rss_mixed < <(measure mixed -maxframes 1)
awk -v a="$cpu_mixed" -v b="$cpu_one" -v ra="$rss_mixed" -v rb="$rss_one" -v n="$lines" 'BEGIN {
    printf "start:  %d-line game %.0f ms CPU, peak %.1f MB; one-line game %.0f ms CPU, peak %.1f MB; ratio %.2fx\n",
        n, a * 1e3, ra / 1024, b * 1e3, rb / 1024, (b > 0 ? a / b : 0) }'

read -r cpu_empty _ < <(measure empty)
for kind in var tags; do
    read -r cpu _ < <(measure "$kind")
    awk -v k="$kind" -v c="$cpu" -v e="$cpu_empty" -v n="$lines" 'BEGIN {
        d = c - e; printf "%-7s %d blocks in %.0f ms CPU, empty script %.0f ms: %.2f M blocks/s\n",
            k ":", n, c * 1e3, e * 1e3, (d > 0 ? n / d / 1e6 : 0) }'
done
