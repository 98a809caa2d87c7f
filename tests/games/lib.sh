# Shared by the end-to-end games: tests/games/NAME/test.sh sources this, plays its game folder with
# the real engine headless and checks the variable dump and the log.
#
#   play GAME_DIR MAXFRAMES [INPUT_FILE] [SWITCHES...]   copies the game to $OUT/GAME and runs it
#       there (INPUT_FILE is a file of the game folder, "" for none); sets $STATUS, $LOG and $VARS
#   expect_status N
#   expect_var NAME VALUE        the dump has NAME=VALUE
#   expect_no_var NAME
#   expect_log TEXT [COUNT]      the log has TEXT (exactly COUNT times when given)
#   expect_no_log TEXT
#   finish                       exit status 1 when anything failed
set -u
: "${VELMORA:?the engine binary}"
OUT=${VELMORA_TEST_OUT:-$(mktemp -d)}
FAILURES=0

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

play() {
    local game=$1 frames=$2 input=${3:-}
    shift $(($# < 3 ? $# : 3))
    local dir="$OUT/$(basename "$game")"
    rm -rf "$dir"
    mkdir -p "$dir"
    cp -r "$game"/. "$dir"/
    local args=("$dir" -headless -dumpvars vars.txt -maxframes "$frames" "$@")
    if [ -n "$input" ]; then args+=(-input "$input"); fi
    STATUS=0
    (cd "$dir" && "$VELMORA" "${args[@]}") >"$dir/log.txt" 2>&1 || STATUS=$?
    LOG="$dir/log.txt"
    VARS="$dir/vars.txt"
    echo "---- $game (status $STATUS) ----"
    cat "$LOG"
}

expect_status() { [ "$STATUS" = "$1" ] || fail "exit status $STATUS, expected $1"; }

expect_var() {
    grep -q -F -x -- "$1=$2" "$VARS" 2>/dev/null || fail "$1=$2 not in the dump (has: $(grep -F "$1=" "$VARS" 2>/dev/null | head -3))"
}

expect_no_var() { ! cut -d= -f1 "$VARS" | grep -q -x -F -- "$1" || fail "$1 should not exist"; }

expect_log() {
    local count
    count=$(grep -c -F -- "$1" "$LOG" || true)
    if [ $# -ge 2 ]; then
        [ "$count" = "$2" ] || fail "log has \"$1\" $count times, expected $2"
    else
        [ "$count" -ge 1 ] || fail "log lacks \"$1\""
    fi
}

expect_no_log() { ! grep -q -F -- "$1" "$LOG" || fail "log should not have \"$1\""; }

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
