#!/usr/bin/env bash
# Starts a game folder as it is with the release build:
#   scripts/play.sh BUILD_DIR GAME_DIR [engine switches]
# It runs in developer mode (-dev): warnings on the terminal, errors in the window, Shift+R reloads.
# A loose folder is not packed first: archive entry names are exact, so a folder written on Windows
# (names in any letter case) that runs loose could fail once packed. `velmora-tool pack` is for shipping.
set -euo pipefail
build=$1; game=$2; shift 2
exec "$build/velmora" "$(cd "$game" && pwd)" -dev "$@"
