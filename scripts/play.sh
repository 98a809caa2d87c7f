#!/usr/bin/env bash
# Starts a game folder with the release build: `scripts/play.sh BUILD_DIR GAME_DIR [engine switches]`.
set -euo pipefail
build=$1; game=$2; shift 2
exec "$build/velmora" "$game" "$@"
