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
source "$root/bench/window_common.sh"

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

for name in settled tween turning; do
    DISPLAY=$display "$engine" "$work/$name" "$@" >/dev/null 2>&1 &
    target_pid=$!
    measure_cpu "$name" "$seconds"
done
