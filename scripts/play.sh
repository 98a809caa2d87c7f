#!/usr/bin/env bash
# Packs a game folder into root.pfs with velmora-tool and starts it with the release build:
#   scripts/play.sh BUILD_DIR GAME_DIR [engine switches]
# The game then runs from its archive, as a shipped game does.
set -euo pipefail
build=$1; game=$2; shift 2
name=$(basename "$(cd "$game" && pwd)")
out="$build/games/$name"
mkdir -p "$out"
"$build/velmora-tool" pack "$game" "$out/root.pfs" >/dev/null
exec "$build/velmora" "$out" "$@"
