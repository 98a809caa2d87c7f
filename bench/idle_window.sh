#!/usr/bin/env bash
# Window and loop figures, measured by hand:
#   1. CPU used by an idle game window over 10 s (under a private Xvfb), from /proc/PID/task/*/schedstat;
#   2. start -> first frame -> exit time (bash's clock) and peak memory (/usr/bin/time -v), -maxframes 1; best of
#      STARTS runs, default 5, since a shared machine adds noise to single runs);
#   3. headless frames per second (a game that waits at once, -headless -maxframes N, N default
#      60000 so that start-up is a small part of the run).
#
#   bench/idle_window.sh [ENGINE [GAME]]
#
# ENGINE defaults to build/release/velmora. GAME defaults to a generated game whose script sits in a
# click wait at once (nothing to draw, nothing to run): the figures are then the engine's floor.
# Without a runnable engine, IDLE_CMD may name any command that opens a paced window and runs
# until killed, e.g. IDLE_CMD="build/release/bench/bench_window_loop --idle-window 60".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
engine=${1:-$root/build/release/velmora}
game=${2:-}
seconds=${SECONDS_IDLE:-10}
frames=${HEADLESS_FRAMES:-60000}
starts=${STARTS:-5}
source "$root/bench/window_common.sh"

if [ -z "$game" ]; then
    game=$work/game
    mkdir -p "$game"
    printf '[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=utf-8\n' > "$game/system.ini"
    printf '*start\n[@]\n' > "$game/main.iet"
fi

# ---- 1. idle CPU ------------------------------------------------------------------------------------
if [ -n "${IDLE_CMD:-}" ]; then
    DISPLAY=$display $IDLE_CMD >/dev/null 2>&1 &
else
    DISPLAY=$display "$engine" "$game" >/dev/null 2>&1 &
fi
target_pid=$!
measure_cpu "idle window" "$seconds"

# ---- 2. start -> first frame -> exit, peak memory ----------------------------------------------------
if [ -x "$engine" ] && [ -x /usr/bin/time ]; then
    for mode in window headless; do
        extra=-maxframes\ 1
        [ "$mode" = headless ] && extra="-headless -maxframes 1"
        best= runs=
        for _ in $(seq "$starts"); do
            # A second apart, as a player starts games: back to back, each start also waits for the
            # X server to finish tearing down the previous client (about 30 ms more here).
            sleep 1
            # Bash's own clock: spawning `date` or a timing wrapper would be counted too.
            set +e
            t0=$EPOCHREALTIME
            DISPLAY=$display "$engine" "$game" $extra >/dev/null 2>&1
            status=$?
            t1=$EPOCHREALTIME
            set -e
            ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%d", (b - a) * 1000 + 0.5 }')
            runs="$runs $ms"
            [ -z "$best" ] || [ "$ms" -lt "$best" ] && best=$ms
        done
        # Peak memory from one more run under /usr/bin/time.
        DISPLAY=$display /usr/bin/time -v "$engine" "$game" $extra >/dev/null 2>"$work/time.txt" || true
        rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
        echo "start -> first frame -> exit ($mode): best ${best} ms (runs:$runs ms), peak RSS ${rss} KiB, exit status $status"
    done

    # ---- 3. headless frames per second -----------------------------------------------------------
    start=$(date +%s.%N)
    set +e
    "$engine" "$game" -headless -maxframes "$frames" >/dev/null 2>&1
    status=$?
    set -e
    end=$(date +%s.%N)
    echo "headless: $(awk -v n="$frames" -v a="$start" -v b="$end" \
        'BEGIN { printf "%.0f frames/s (%d frames in %.2f s)", n / (b - a), n, b - a }'), exit status $status"
    [ "$status" = 3 ] || echo "  (exit status 3 expected: the game should still be running when the frames run out)"
else
    echo "no engine at $engine (or no /usr/bin/time): start-up and headless figures skipped"
fi
