#!/usr/bin/env bash
# The author's reload (Shift+R in developer mode) of a game of LINES script lines (default 50 000:
# a scene file of text, tags with parameters and a label every 50 lines, with images and music on
# screen), the game standing at a click wait in the middle of the scene: the time from the key to
# the game back at its wait, as the engine reports it ("スクリプトを再読み込みしました（N ms）"),
# median and worst of RUNS runs (default 7).
#
#   bench/reload_game.sh [ENGINE]          ENGINE defaults to build/release/velmora
#   LINES=50000 RUNS=7 bench/reload_game.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
engine=${1:-$root/build/release/velmora}
lines=${LINES:-50000}
runs=${RUNS:-7}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
game=$work/game
mkdir -p "$game"
cp "$root/tests/games/dev_mode/bg.png" "$root/tests/games/save_load/bgm.wav" "$game/"
python3 - "$game" "$lines" <<'PY'
import os, sys
game, lines = sys.argv[1], int(sys.argv[2])
open(os.path.join(game, "system.ini"), "w").write("[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n")
open(os.path.join(game, "main.iet"), "w").write(
    "[&linetag allow=0]\n[font left=12 top=150 width=296 height=80 size=20]\n"
    "[lyc id=bg file=bg.png]\n[lyc id=bg.a file=bg.png left=10 alpha=128]\n[flip]\n"
    "[splay file=bgm.wav loop=1]\n[jump file=scene.iet label=l%d]\n" % (lines // 100))
out = ["[&linetag allow=0]"]
n = 0
while len(out) < lines:
    if n % 50 == 0:
        out.append("*l%d" % (n // 50))
        if n // 50 == lines // 100:
            out.append("「ここで待つ」@")
    kind = n % 5
    if kind == 0:
        out.append("「台詞 %d です。ここは場面の途中の一行。」" % n)
    elif kind == 1:
        out.append("[var name=t.v%d data=%d]" % (n % 97, n))
    elif kind == 2:
        out.append("[lyprop id=bg.a left=%d top=%d alpha=%d]" % (n % 300, n % 200, n % 255))
    elif kind == 3:
        out.append("[if estimate=$t.v1==%d][var name=t.hit data=1][/if]" % n)
    else:
        out.append("[rt]")
    n += 1
out.append("[exit]")
open(os.path.join(game, "scene.iet"), "w").write("\n".join(out) + "\n")
PY
printf '30 keydown shift\n31 key r\n32 keyup shift\n' > "$work/keys.txt"

times=()
for ((i = 0; i < runs; i++)); do
    rm -f "$game"/*.dat
    err=$("$engine" "$game" -headless -dev -maxframes 40 -input "$work/keys.txt" 2>&1 >/dev/null || true)
    [ -n "${VERBOSE:-}" ] && echo "$err"
    ms=$(grep -o 'スクリプトを再読み込みしました（[0-9]* ms）' <<<"$err" | grep -o '[0-9]\+' | tail -1)
    [ -n "$ms" ] || { echo "no reload reported:"; echo "$err" | head -20; exit 1; }
    times+=("$ms")
done
python3 - "${times[@]}" <<'PY'
import statistics, sys
t = [int(x) for x in sys.argv[1:]]
print(f"reload back at its wait: median {statistics.median(t):.0f} ms, worst {max(t)} ms over {len(t)} runs")
PY
