#!/usr/bin/env bash
# Start-up, footprint and idle of whole engine processes, measured by hand the way a player meets them:
#   floor    — bench/startup_floor.c: a bare SDL2 program that opens a 1280x720 window without OpenGL,
#              fills and shows one frame, waits 10 ms and exits (built here with the system's SDL2);
#   window   — the engine in a window on a private Xvfb: start → a picture and one line of text → exit;
#   headless — the same game with -headless;
#   empty    — a game whose script only exits, -headless.
# Each is run RUNS times (default 15), the four taking turns so that a machine whose speed drifts
# slows them alike; the medians of wall time, CPU time (user + system) and peak resident memory are
# printed, and the window start's ratios to the floor (the median of the run-by-run ratios).
#
# Then the settled idle: the game waits for a click in a window while a busy loop keeps one core
# occupied; after SETTLE seconds (default 3) the CPU of every live thread (/proc/PID/task/*/schedstat)
# is summed over IDLE seconds (default 10). It is measured three times: started from a shell (the engine
# alone, measured after a sleep), started by a script that waits for the window with
# `xdotool search --sync`, as test scripts do, and with a sound device open.
#
#   bench/startup.sh [ENGINE]        ENGINE defaults to build/release/velmora
#   RUNS=15 SETTLE=3 IDLE=10 bench/startup.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
engine=${1:-$root/build/release/velmora}
runs=${RUNS:-15}
settle=${SETTLE:-3}
idle=${IDLE:-10}
[ -x "$engine" ] || { echo "no engine at $engine (make build-release)" >&2; exit 1; }

busy_pid=
source "$root/bench/window_common.sh"
# window_common.sh's cleanup, plus the busy loop.
trap '[ -n "$busy_pid" ] && kill "$busy_pid" 2>/dev/null; cleanup' EXIT

floor=$work/floor runner=$work/run
# shellcheck disable=SC2046
cc -O2 -o "$floor" "$root/bench/startup_floor.c" $(pkg-config --cflags --libs sdl2)
cc -O2 -o "$runner" "$root/bench/startup_run.c"

game=$work/game
mkdir -p "$game" "$work/empty" "$work/idle"
printf '[WINDOWS]\nWIDTH=1280\nHEIGHT=720\nCHARSET=utf-8\n' > "$game/system.ini"
cp "$root/examples/demo/bg.png" "$game/"
printf '[lyc id=bg file=bg.png]\n[font left=40 top=560 width=1200 height=150 size=24]\nこんにちは、Velmora。This is the first line.\n[wait time=1]\n[exit]\n' \
    > "$game/main.iet"
cp "$game/system.ini" "$work/empty/"
printf '[exit]\n' > "$work/empty/main.iet"
cp "$game/system.ini" "$game/bg.png" "$work/idle/"
printf '[&linetag allow=0][lyc id=bg file=bg.png]\n[font left=40 top=560 width=1200 height=150 size=24]\nA settled message window waits for a click.@\n' \
    > "$work/idle/main.iet"

names=(floor window headless empty)
run_one() { # NAME: appends "wall cpu rss_kb" to $work/NAME.txt
    local name=$1 cmd
    case $name in
        floor) cmd=("$floor") ;;
        window) cmd=("$engine" "$game") ;;
        headless) cmd=("$engine" "$game" -headless) ;;
        empty) cmd=("$engine" "$work/empty" -headless) ;;
    esac
    DISPLAY=$display "$runner" "${cmd[@]}" >>"$work/$name.txt"
}

median() { # FILE COLUMN
    awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each, taking turns"
for name in "${names[@]}"; do run_one "$name"; : > "$work/$name.txt"; done # warm the page cache
for _ in $(seq "$runs"); do
    for name in "${names[@]}"; do run_one "$name"; done
done
for name in "${names[@]}"; do
    printf '%-9s wall %6.3f s   CPU %6.4f s   peak RSS %6.1f MB\n' "$name" "$(median "$work/$name.txt" 1)" \
        "$(median "$work/$name.txt" 2)" "$(awk -v k="$(median "$work/$name.txt" 3)" 'BEGIN { print k / 1024 }')"
done
paste -d' ' "$work/window.txt" "$work/floor.txt" | awk '{ print ($4 > 0 ? $1 / $4 : 0), ($5 > 0 ? $2 / $5 : 0) }' > "$work/ratio.txt"
printf 'window / floor, run by run: wall %.2fx, CPU %.2fx (medians)\n' "$(median "$work/ratio.txt" 1)" "$(median "$work/ratio.txt" 2)"

# ---- settled idle, one core kept busy -----------------------------------------------------------
sh -c 'while :; do :; done' &
busy_pid=$!
idle_measure() { # LABEL: measures $target_pid
    local label=$1 t0 t1 threads
    sleep "$settle"
    if ! kill -0 "$target_pid" 2>/dev/null; then
        echo "idle ($label): the game ended before it could be measured"
        return
    fi
    t0=$(cpu_ns "$target_pid")
    sleep "$idle"
    t1=$(cpu_ns "$target_pid")
    threads=$(ls /proc/"$target_pid"/task | wc -l)
    echo "idle ($label): $(awk -v d=$((t1 - t0)) -v s="$idle" 'BEGIN { printf "%.2f%% of one core (%.1f ms in %d s)", d / (1e7 * s), d / 1e6, s }'), $threads thread(s): $(cat /proc/"$target_pid"/task/*/comm | tr '\n' ' ')"
    kill "$target_pid" 2>/dev/null || true
    wait "$target_pid" 2>/dev/null || true
    target_pid=
}
DISPLAY=$display "$engine" "$work/idle" >/dev/null 2>&1 &
target_pid=$!
idle_measure "started from a shell"
DISPLAY=$display "$engine" "$work/idle" </dev/null >/dev/null 2>&1 &
target_pid=$!
DISPLAY=$display xdotool search --sync --onlyvisible --class velmora >/dev/null 2>&1 || true
idle_measure "started by a script waiting with xdotool search --sync"
# Where a sound device opens (a card, a sound server, or SDL's dummy driver as scripts on machines
# without one often ask for), SDL's audio thread is the second thread.
SDL_AUDIODRIVER=dummy DISPLAY=$display "$engine" "$work/idle" >/dev/null 2>&1 &
target_pid=$!
idle_measure "with a sound device open (SDL_AUDIODRIVER=dummy)"
kill "$busy_pid" 2>/dev/null || true
wait "$busy_pid" 2>/dev/null || true
busy_pid=
