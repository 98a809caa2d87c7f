#!/usr/bin/env bash
# Headless frames per second while the whole screen changes every frame: a 1280x720 game whose
# full-screen picture fades in and out for ever over an opaque background (one alpha tween). The
# engine runs -headless -maxframes N (N default 20000); the figure is N over the run's CPU time
# (user + system, so other work on a shared machine does not count), minus the start of the same
# game with -maxframes 1. Medians of RUNS runs (default 5); a run that ends before its frames fails.
#
#   make build-release && bench/tween_frames.sh [ENGINE]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
engine=${1:-$root/build/release/velmora}
frames=${HEADLESS_FRAMES:-20000}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

game=$work/game
mkdir -p "$game"
printf '[WINDOWS]\nWIDTH=1280\nHEIGHT=720\nCHARSET=utf-8\n' > "$game/system.ini"
# Two 1280x720 pictures: an opaque background and a half-transparent foreground.
python3 - "$game" <<'PY'
import struct, sys, zlib
def png(path, w, h, colour, alpha):
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            px = [(x * 3 + y) & 255, (y * 5 + colour) & 255, ((x ^ y) + colour) & 255]
            if alpha: px.append((x + y) & 255)
            rows.extend(px)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6 if alpha else 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(bytes(rows), 6)) + chunk(b'IEND', b''))
png(sys.argv[1] + '/bg.png', 1280, 720, 40, False)
png(sys.argv[1] + '/fg.png', 1280, 720, 90, True)
PY
cat > "$game/main.iet" <<'IET'
*start
[lyc id=bg file=bg.png]
[lyc id=fg file=fg.png]
[flip]
[lytween id=fg param=alpha from=0 to=255 msec=1000 yoyo=-1]
[@]
IET

cpu() { # user+system seconds of one headless run of $1 frames; fails unless all of them ran
    local TIMEFORMAT='%3U %3S' t status=0
    t=$({ time "$engine" "$game" -headless -maxframes "$1" >/dev/null 2>&1; } 2>&1) || status=$?
    # -maxframes ends the run with status 3; anything else means the game stopped early.
    if [ "$status" -ne 3 ]; then
        echo "tween_frames: the engine exited with status $status before $1 frames" >&2
        exit 1
    fi
    awk '{ printf "%.4f\n", $1 + $2 }' <<<"$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
starts=() runs_=()
for _ in $(seq "$runs"); do
    starts+=("$(cpu 1)")
    runs_+=("$(cpu "$frames")")
done
start=$(printf '%s\n' "${starts[@]}" | median)
run=$(printf '%s\n' "${runs_[@]}" | median)
awk -v n="$frames" -v s="$start" -v r="$run" -v k="$runs" 'BEGIN {
    printf "full-screen tween, headless: %.0f frames/s (%d frames in %.3f s CPU, start %.3f s CPU; medians of %d runs)\n",
           (n - 1) / (r - s), n, r, s, k }'
