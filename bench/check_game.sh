#!/usr/bin/env bash
# `velmora-tool check` on a game the size of a whole one: LINES script lines (default 50 000) over
# FILES files (default 20; text, tags with parameters, labels, jumps and calls between the files,
# macro calls) with ASSETS references to images and sounds (default 2 000), each present as a loose
# file. Prints the median wall time of RUNS runs (default 7); the target is under a second.
#
#   bench/check_game.sh [TOOL]         TOOL defaults to build/release/velmora-tool
#   LINES=50000 ASSETS=2000 RUNS=7 bench/check_game.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/release/velmora-tool}
lines=${LINES:-50000}
files=${FILES:-20}
assets=${ASSETS:-2000}
runs=${RUNS:-7}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/game" "$lines" "$files" "$assets" <<'PY'
import os, sys
game, lines, files, assets = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
os.makedirs(game + "/image")
os.makedirs(game + "/sound")
for a in range(assets):
    open(f"{game}/image/bg{a}.png" if a % 2 == 0 else f"{game}/sound/se{a}.ogg", "wb").write(b"x")
with open(game + "/system.ini", "w") as f:
    f.write("[WINDOWS]\nCHARSET=utf-8\n")
with open(game + "/macro.iet", "w") as f:
    f.write("*say\n[font size=$size]\n[return]\n")
per_file = lines // files
asset = 0
for n in range(files):
    name = "main.iet" if n == 0 else f"s{n}.iet"
    out = []
    for i in range(per_file):
        k = i % 10
        if i % 25 == 0:
            out.append(f"*l{i}")
        elif k == 1 and asset < assets:
            if asset % 2 == 0:
                out.append(f"[lyc id=bg file=image\\\\bg{asset} left=0 top=0 alpha=255]")
            else:
                out.append(f"[seplay id=1 file=sound\\\\se{asset} loop=0]")
            asset += 1
        elif k == 2:
            out.append(f"[jump file=s{(n + 1) % files or 1} label=l{25 * (i // 250)}]" if i % 100 == 2 else "[rt]")
        elif k == 3:
            out.append("[say size=20]")
        elif k == 4:
            out.append("[var name=t.x data=$t.x+1][if estimate=$t.x>3][wait time=100][/if]")
        else:
            out.append("「これは検査のための文章です。」と彼女は言った。@")
    open(f"{game}/{name}", "w").write("\n".join(out) + "\n")
PY

"$tool" check "$work/game" | tail -3
python3 - "$runs" "$tool" "$work/game" "$lines" "$assets" <<'PY'
import statistics, subprocess, sys, time
runs, tool, game = int(sys.argv[1]), sys.argv[2], sys.argv[3]
times = []
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run([tool, "check", game], stdout=subprocess.DEVNULL, check=False)
    times.append(time.perf_counter() - start)
print(f"check: {sys.argv[4]} lines, {sys.argv[5]} asset references: median {statistics.median(times) * 1000:.0f} ms "
      f"(best {min(times) * 1000:.0f} ms) over {runs} runs")
PY
