#!/usr/bin/env bash
# What the debug server costs a game in a real window (under a private Xvfb): the engine's CPU over
# SECONDS with the server idle, then with 64 idle connections held open; the difference is the
# server's share. A settled game (a click wait) keeps everything else at its floor.
#
#   bench/debug_server_window.sh [ENGINE]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
engine=${1:-$root/build/release/velmora}
seconds=${SECONDS_IDLE:-10}
port=${PORT:-39418}
source "$root/bench/window_common.sh"

game=$work/game
mkdir -p "$game"
printf '[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=utf-8\nDEBUG_SERVER=%s\n' "$port" > "$game/system.ini"
printf '*start\n[@]\n' > "$game/main.iet"
DISPLAY=$display "$engine" "$game" >/dev/null 2>&1 &
target_pid=$!
sleep 2

cpu_pct_over() { # the engine's CPU over $seconds, in % of one core
    local c0 c1
    c0=$(cpu_ns "$target_pid"); sleep "$seconds"; c1=$(cpu_ns "$target_pid")
    awk -v a="$c0" -v b="$c1" -v s="$seconds" 'BEGIN { printf "%.3f", (b - a) / (s * 1e7) }'
}

quiet=$(cpu_pct_over)
# 64 connections that say nothing, held open while the engine is measured again.
python3 - "$port" "$((seconds + 2))" <<'PY' &
import socket, sys, time
held = [socket.create_connection(("127.0.0.1", int(sys.argv[1]))) for _ in range(64)]
time.sleep(float(sys.argv[2]))
PY
holder=$!
sleep 1
busy=$(cpu_pct_over)
wait "$holder" || true
echo "debug server, settled window: ${quiet} % of a core idle, ${busy} % with 64 idle connections"
