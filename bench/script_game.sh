#!/usr/bin/env bash
# Scripts the size of a whole game, measured on the whole engine process, headless:
#   start  — start → first frame → exit (`-maxframes 1`) of a LINES-line game (default 50 000; text,
#            tags with parameters, labels, macro calls) against a one-line game: CPU time and peak
#            resident memory;
#   var    — LINES `[var]` tags run to the end of the script;
#   tags   — LINES text-free tags run to the end of the script.
# The interpreter figures are blocks a second of CPU time beyond an empty script's run. Every figure
# is the median of RUNS runs (default 7), the configurations taking turns; CPU time is user + system
# of the process.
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

# Every configuration is run RUNS times, the five taking turns, so that a change in the machine's
# load falls on all of them alike; prints the median CPU seconds and the median peak RSS (KB) of
# each, one line per configuration in the order given (wait4's resource use: microsecond CPU
# times, unlike time(1)'s hundredths).
results=$(python3 - "$runs" "$engine" "$work" <<'PY'
import os, statistics, subprocess, sys, glob
runs, engine, work = int(sys.argv[1]), sys.argv[2], sys.argv[3]
configs = [("oneline", ["-maxframes", "1"]), ("mixed", ["-maxframes", "1"]), ("empty", []), ("var", []), ("tags", [])]
cpu = {k: [] for k, _ in configs}
rss = {k: [] for k, _ in configs}
for _ in range(runs):
    for kind, switches in configs:
        game = os.path.join(work, kind)
        for f in glob.glob(os.path.join(game, "*.dat")):
            os.remove(f)  # read flags and variables saved by the last run
        p = subprocess.Popen([engine, game, "-headless"] + switches, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(p.pid, 0)
        cpu[kind].append(usage.ru_utime + usage.ru_stime)
        rss[kind].append(usage.ru_maxrss)
for kind, _ in configs:
    print(f"{statistics.median(cpu[kind]):.5f} {int(statistics.median(rss[kind]))}")
PY
)
{
    read -r cpu_one rss_one
    read -r cpu_mixed rss_mixed
    read -r cpu_empty _
    read -r cpu_var _
    read -r cpu_tags _
} <<<"$results"

awk -v a="$cpu_mixed" -v b="$cpu_one" -v ra="$rss_mixed" -v rb="$rss_one" -v n="$lines" 'BEGIN {
    printf "start:  %d-line game %.1f ms CPU, peak %.1f MB; one-line game %.1f ms CPU, peak %.1f MB; ratio %.2fx\n",
        n, a * 1e3, ra / 1024, b * 1e3, rb / 1024, (b > 0 ? a / b : 0) }'

for kind in var tags; do
    cpu=$cpu_var
    [ "$kind" = tags ] && cpu=$cpu_tags
    awk -v k="$kind" -v c="$cpu" -v e="$cpu_empty" -v n="$lines" 'BEGIN {
        d = c - e; printf "%-7s %d blocks in %.1f ms CPU, empty script %.1f ms: %.2f M blocks/s\n",
            k ":", n, c * 1e3, e * 1e3, (d > 0 ? n / d / 1e6 : 0) }'
done
