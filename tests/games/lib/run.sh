#!/bin/bash
# Plays the game in the current folder headless, once per line of its `runs` file:
#
#   NAME FRAMES STATUS INPUT     (INPUT: an -input file of the game, or - for none)
#
# and judges each run by
#   - the exit status (0 the script ended the game, 3 -maxframes ran out);
#   - NAME.vars: lines "name=value" that the -dumpvars file must hold, "!name" that it must not;
#   - NAME.log: lines the engine must print (fixed strings);
#   - golden/NAME.png: the last frame (-shot, software renderer), byte for byte. With
#     VELMORA_UPDATE_GOLDEN=1 the shot is written there instead.
# A run whose NAME.iet exists plays it as main.iet. The files of ../lib (images) are copied in too.
# Each run plays in its own copy under $VELMORA_TEST_OUT, where a failing run leaves its files.
set -u
game=$(pwd)
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${VELMORA_TEST_OUT:-$(mktemp -d)}
engine=${VELMORA:?the engine binary is named by VELMORA}
rm -rf "$out"
mkdir -p "$out"
failures=0

fail() {
    echo "FAIL [$name]: $*"
    failures=$((failures + 1))
}

while read -r name frames status input; do
    [ -z "${name:-}" ] && continue
    [ "${name:0:1}" = "#" ] && continue
    dir="$out/$name"
    mkdir -p "$dir"
    cp "$lib"/*.png "$dir"/
    cp -r "$game"/. "$dir"/
    [ -f "$game/$name.iet" ] && cp "$game/$name.iet" "$dir/main.iet"
    args=(-headless -renderer soft -dumpvars vars.txt -shot shot.png -maxframes "$frames")
    [ "$input" != "-" ] && args+=(-input "$input")
    # Relative paths: an absolute path to a file that does not exist yet reads as a switch.
    (cd "$dir" && "$engine" "$dir" "${args[@]}" > log.txt 2>&1)
    rc=$?
    [ "$rc" = "$status" ] || fail "exit status $rc, expected $status; log:
$(head -c 3000 "$dir/log.txt")"
    if [ -f "$game/$name.vars" ]; then
        while IFS= read -r want; do
            [ -z "$want" ] && continue
            if [ "${want:0:1}" = "!" ]; then
                grep -q "^${want:1}=" "$dir/vars.txt" && fail "${want:1} should not exist: $(grep "^${want:1}=" "$dir/vars.txt")"
            else
                grep -qxF -- "$want" "$dir/vars.txt" || fail "expected $want, got: $(grep "^${want%%=*}=" "$dir/vars.txt")"
            fi
        done < "$game/$name.vars"
    fi
    if [ -f "$game/$name.log" ]; then
        while IFS= read -r want; do
            [ -z "$want" ] && continue
            grep -qF -- "$want" "$dir/log.txt" || fail "the log lacks: $want"
        done < "$game/$name.log"
    fi
    golden="$game/golden/$name.png"
    if [ "${VELMORA_UPDATE_GOLDEN:-0}" = "1" ]; then
        mkdir -p "$game/golden"
        cp "$dir/shot.png" "$golden"
    elif [ -f "$golden" ]; then
        cmp -s "$golden" "$dir/shot.png" || fail "the frame differs from $golden (actual: $dir/shot.png)"
    fi
done < "$game/runs"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s); the runs are in $out"
    exit 1
fi
echo "all runs passed"
