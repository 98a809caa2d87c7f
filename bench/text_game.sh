#!/usr/bin/env bash
# Text on screen, measured by hand on the whole engine process:
#   skip-headless — skipping LINES lines of text (default 5000), each followed by "@" and a page turn
#                   every fourth line, headless: lines per second of the whole run;
#   skip-window   — the same in a window under a private Xvfb with the software renderer;
#   first-line    — start → the first line of text drawn in a window → exit, with a system font:
#                   wall time and peak resident memory;
#   settled       — CPU of a message window sitting in a click wait;
#   settled-music — the same with the demo's music streaming (introduction, then a loop);
#   appearing     — CPU while text appears character by character without end.
# The CPU figures are the process's thread time over SECONDS_IDLE seconds (default 10) after a
# two-second start (see window_common.sh).
#
#   bench/text_game.sh [ENGINE]            ENGINE defaults to build/release/velmora
#   LINES=5000 bench/text_game.sh          the generated game's length
#   bench/text_game.sh --generate DIR      only write the skip game into DIR
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
lines=${LINES:-5000}

# The skip game: every line has been read or may be skipped unread, so skipping runs to the end.
make_skip_game() { # DIR
    local game=$1 i
    mkdir -p "$game"
    printf '[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=utf-8\n' > "$game/system.ini"
    {
        echo "[&linetag allow=0][skip allow=1 unread=1]"
        echo '[scetween mode=add type=in param=alpha diff=-255 msec=300 delay=30]'
        echo '[font left=40 top=430 width=720 height=150 size=24]'
        echo '[exec command=skip]'
        for ((i = 1; i <= lines; i++)); do
            echo "Line $i: the quick brown fox jumps over the lazy dog, again and again.@"
            if ((i % 4 == 0)); then echo '[rp]'; else echo '[rt]'; fi
        done
        echo '[exit]'
    } > "$game/main.iet"
}

if [ "${1:-}" = "--generate" ]; then
    make_skip_game "${2:?a folder for the game}"
    exit 0
fi

engine=${1:-$root/build/release/velmora}
seconds=${SECONDS_IDLE:-10}
source "$root/bench/window_common.sh"

make_skip_game "$work/skip"

run_timed() { # LABEL COMMAND...: prints wall seconds, peak RSS (KB) and CPU seconds of the whole process
    local label=$1
    shift
    /usr/bin/time -o "$work/time.txt" -f '%e %M %U %S' "$@" >/dev/null 2>&1 || true
    echo "$label $(tail -1 "$work/time.txt")"
}

# On a shared machine the wall time counts the waits for a core too; the CPU time does not.
rate() { awk -v n="$lines" -v s="$1" 'BEGIN { printf "%.0f", n / (s > 0 ? s : 0.001) }'; }
read -r _ secs rss user sys < <(run_timed skip "$engine" "$work/skip" -headless)
cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
echo "skip-headless: $lines lines in $secs s = $(rate "$secs") lines/s; CPU $cpu s = $(rate "$cpu") lines/s (peak $((rss / 1024)) MB)"
read -r _ secs rss user sys < <(DISPLAY=$display run_timed skip "$engine" "$work/skip" -renderer soft)
cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
echo "skip-window:   $lines lines in $secs s = $(rate "$secs") lines/s; CPU $cpu s = $(rate "$cpu") lines/s (peak $((rss / 1024)) MB)"

mkdir -p "$work/first"
printf '[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=utf-8\n' > "$work/first/system.ini"
printf '[font left=40 top=430 width=720 height=150 size=24]\nこんにちは、Velmora。This is the first line.\n[wait time=1]\n[exit]\n' \
    > "$work/first/main.iet"
best=
for _ in 1 2 3 4 5; do
    read -r _ secs rss user sys < <(DISPLAY=$display run_timed first "$engine" "$work/first" -renderer soft)
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then
        best=$secs
        bestcpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
    fi
done
echo "first-line:    best of 5 runs $best s wall, $bestcpu s CPU (start, first line drawn, exit), peak $((rss / 1024)) MB"

mkdir -p "$work/settled" "$work/settled-music" "$work/appearing"
cp "$work/first/system.ini" "$work/settled/"
cp "$work/first/system.ini" "$root"/examples/demo/bgm_a.ogg "$root"/examples/demo/bgm_b.ogg "$work/settled-music/"
cp "$work/first/system.ini" "$work/appearing/"
printf '[&linetag allow=0][font left=40 top=430 width=720 height=150 size=24]\nA settled message window waits for a click.@\n' > "$work/settled/main.iet"
printf '[&linetag allow=0][splay file=bgm_a.ogg]\n[font left=40 top=430 width=720 height=150 size=24]\nA settled message window waits for a click.@\n' > "$work/settled-music/main.iet"
cat > "$work/appearing/main.iet" <<'SCRIPT'
[&linetag allow=0][scetween mode=add type=in param=alpha diff=-255 msec=300 delay=40]
[font left=40 top=430 width=720 height=150 size=24]
*top
Text appears character by character, one every forty milliseconds, without end.
[wait scenario=1]
[rp]
[jump label=top]
SCRIPT
for name in settled settled-music appearing; do
    DISPLAY=$display "$engine" "$work/$name" -renderer soft >/dev/null 2>&1 &
    target_pid=$!
    measure_cpu "$name" "$seconds"
done
