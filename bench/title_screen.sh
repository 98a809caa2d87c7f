#!/usr/bin/env bash
# CPU of the demo's title screen in a window under a private Xvfb, measured by hand:
#   settled — background, logo and the looping star animation, nothing else moving (the star
#             changes frame four times a second);
#   tween   — the same with the logo fading and bobbing without end, as the title's own tweens
#             do (a tween on every frame, no resampling);
#   turning — the logo turning without end (resampled on the CPU every frame).
# Each figure is the CPU time of its threads (/proc/PID/task/*/schedstat) over SECONDS_IDLE seconds (default 10) after a
# two-second start.
#
#   bench/title_screen.sh [ENGINE] [ENGINE SWITCHES...]
#
# ENGINE defaults to build/release/velmora; "-renderer gl" measures the OpenGL path (under Xvfb that
# is Mesa's CPU rasteriser, so that figure is for reference only).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
engine=${1:-$root/build/release/velmora}
shift || true
seconds=${SECONDS_IDLE:-10}
work=$(mktemp -d)
xvfb_pid=
target_pid=
cleanup() {
    [ -n "$target_pid" ] && kill "$target_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

make_game() { # NAME EXTRA-SCRIPT-LINE
    local game=$work/$1
    mkdir -p "$game"
    cp "$root"/examples/demo/*.png "$game/"
    printf '[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=utf-8\n' > "$game/system.ini"
    cat > "$game/main.iet" <<SCRIPT
[lyc id=bg file=bg.png]
[lyc id=logo file=logo.png left=200 top=120]
[anime id=star mode=init file=star1.png left=368 top=420]
[anime id=star mode=add file=star2.png left=368 top=420 time=250]
[anime id=star mode=add file=star3.png left=368 top=420 time=500]
[anime id=star mode=end time=750]
[flip]
$2
*idle
[wait input=1]
[@]
SCRIPT
}
make_game settled ''
make_game tween '[lytween id=logo param=alpha from=64 to=255 msec=1000 yoyo=-1 ease=easeinout_sine][lytween id=logo param=top from=120 to=180 msec=900 yoyo=-1 ease=easeout_bounce]'
make_game turning '[lytween id=logo param=rotate from=0 to=360 msec=3000 loop=-1]'

cpu_ns() { # CPU time of a process's live threads in nanoseconds (schedstat: exact, unlike ticks)
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f", n }'
}
ticks() { # utime + stime in clock ticks (/proc/PID/stat: coarse, sampled at the tick)
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

display=
for n in $(seq $((100 + $$ % 100)) 399); do
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
    Xvfb :$n -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    if [ -e /tmp/.X11-unix/X$n ]; then display=:$n; break; fi
    kill $xvfb_pid 2>/dev/null || true
    xvfb_pid=
done
[ -n "$display" ] || { echo "no Xvfb display could be started" >&2; exit 1; }

for name in settled tween turning; do
    DISPLAY=$display "$engine" "$work/$name" "$@" >/dev/null 2>&1 &
    target_pid=$!
    sleep 2
    if ! kill -0 "$target_pid" 2>/dev/null; then
        echo "$name: the engine ended before it could be measured"
        target_pid=
        continue
    fi
    t0=$(cpu_ns "$target_pid") k0=$(ticks "$target_pid")
    sleep "$seconds"
    t1=$(cpu_ns "$target_pid") k1=$(ticks "$target_pid")
    echo "$name: $(awk -v d=$((t1 - t0)) -v k=$((k1 - k0)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
        'BEGIN { printf "%.2f%% of one core (%.1f ms of CPU in %d s; by ticks %.2f%%)", d / (1e7 * s), d / 1e6, s, 100 * k / (hz * s) }')"
    kill "$target_pid" 2>/dev/null || true
    wait "$target_pid" 2>/dev/null || true
    target_pid=
done
