#!/bin/bash
# Developer mode: an error is shown in the window (a strip over the top of the frame that a click or
# Esc dismisses without advancing the story) and on standard error with the warnings; a run from a
# terminal prints errors without -dev; Shift+R (or a saved script under -watch) reloads the scripts
# and goes on at the same label and block, with the layers, the page and the music as they were.
set -u
here=$(cd "$(dirname "$0")" && pwd)
engine=${VELMORA:?the engine binary is named by VELMORA}
out=${VELMORA_TEST_OUT:-$(mktemp -d)}
rm -rf "$out"
mkdir -p "$out/strip" "$out/reload"
cp "$here"/system.ini "$here"/main.iet "$here"/bg.png "$out/strip/"
failures=0
fail() {
    echo "FAIL [$run]: $*"
    failures=$((failures + 1))
}

# play GAME NAME STATUS SWITCHES...: one headless run; standard error in NAME.err, the rest in NAME.log.
play() {
    local game=$1
    run=$2
    local want=$3
    shift 3
    (cd "$out/$game" && "$engine" "$out/$game" -headless -renderer soft -dumpvars "$run.vars" "$@" \
        > "$run.log" 2> "$run.err")
    local rc=$?
    [ "$rc" = "$want" ] || fail "exit status $rc, expected $want; stderr: $(head -c 2000 "$out/$game/$run.err")"
    cd "$out/$game"
}
has_var() { grep -qxF -- "$1" "$run.vars" || fail "expected $1, got: $(grep "^${1%%=*}=" "$run.vars")"; }
no_var() { ! grep -q "^$1=" "$run.vars" || fail "$1 should not exist: $(grep "^$1=" "$run.vars")"; }
has_err() { grep -qF -- "$1" "$run.err" || fail "standard error lacks: $1"; }
no_err() { ! grep -qF -- "$1" "$run.err" || fail "standard error should not have: $1"; }
# pixel FILE X Y: the "R G B" of a pixel of an 8-bit RGB or RGBA PNG the engine wrote.
pixel() {
    python3 - "$@" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
x, y = int(sys.argv[2]), int(sys.argv[3])
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        w, h, depth, colour = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
bpp = {2: 3, 6: 4}[colour]
raw = zlib.decompress(idat)
stride = w * bpp + 1
rows, prev = [], bytearray(w * bpp)
for r in range(h):
    f, line = raw[r * stride], bytearray(raw[r * stride + 1:(r + 1) * stride])
    for i in range(len(line)):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
print(*rows[y][x * bpp:x * bpp + 3])
PY
}
# bright_in FILE Y0 Y1: whether any pixel of rows Y0..Y1 is near white (the strip's text).
bright_in() {
    local y
    for ((y = $2; y <= $3; y += 2)); do
        for x in 10 14 18 22 26 30 34 38 42 46 50; do
            read -r r g b <<< "$(pixel "$1" "$x" "$y")"
            [ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -gt 200 ] && return 0
        done
    done
    return 1
}
background="40 90 160"
# is_band FILE X Y: whether the pixel has the strip's dark red (within the rounding of blending).
is_band() {
    local r g b
    read -r r g b <<< "$(pixel "$@")"
    [ $((r - 90)) -ge -2 ] && [ $((r - 90)) -le 2 ] && [ "$g" -le 22 ] && [ "$g" -ge 18 ] && [ "$b" -le 22 ] && [ "$b" -ge 18 ]
}
missing='main.iet(5): [lyc file="nothere.png"]'

# ---- the error strip and the terminal ------------------------------------------------------------
play strip plain 3 -maxframes 20 -shot plain.png
[ "$(pixel plain.png 2 2)" = "$background" ] || fail "without -dev the frame is covered: $(pixel plain.png 2 2)"
no_err "nothere.png"

play strip dev 3 -dev -maxframes 20 -shot dev.png
has_err "$missing"
has_err "the file was not found or its format is not supported"
has_err "warn2"
no_err "trace3"
has_var f.start=1
is_band dev.png 2 2 || fail "no error strip at the top of the frame: $(pixel dev.png 2 2)"
[ "$(pixel dev.png 2 200)" = "$background" ] || fail "the strip covers more than the top: $(pixel dev.png 2 200)"
bright_in dev.png 6 20 || fail "the strip shows no text"

# A click or Esc takes the strip away and is not the game's: the story waits at its line.
for how in "click 160 120" "key esc"; do
    printf '10 %s\n' "$how" > dismiss.txt
    play strip dismiss 3 -dev -maxframes 30 -input dismiss.txt -shot dismiss.png
    [ "$(pixel dismiss.png 2 2)" = "$background" ] || fail "$how left the strip: $(pixel dismiss.png 2 2)"
    no_var f.after
done
printf '10 click 160 120\n20 click 160 120\n' > twice.txt
play strip twice 0 -dev -maxframes 60 -input twice.txt
has_var f.after=1

# Started from a terminal without DEBUG_MODE, errors (and nothing less) are printed there.
run=tty
script -qec "'$engine' '$out/strip' -headless -renderer soft -maxframes 20" /dev/null > tty.err 2>&1
has_err "$missing"
no_err "warn2"

# ---- reload ----------------------------------------------------------------------------------------
cp "$here"/bg.png "$here"/../save_load/bgm.wav "$here"/reload/* "$out/reload/"
cd "$out/reload"
# reload NAME EDIT STATUS SWITCHES...: a fresh copy of the scene, which copies EDIT over itself once
# it stands at its first line.
reload() {
    cp "$here/reload/scene.iet" "$out/reload/scene.iet"
    printf '[var name=f.edit data="%s"]\n[return]\n' "$2" > "$out/reload/edit.iet"
    local name=$1 status=$3
    shift 3
    play reload "$name" "$status" "$@"
}
# The loudness of the last quarter second of a dump.
tail_rms() {
    python3 - "$1" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1])
q = w.getframerate() // 4
w.setpos(max(0, w.getnframes() - q))
raw = w.readframes(q)
s = struct.unpack('<%dh' % (len(raw) // 2), raw)
print(int((sum(x * x for x in s) / max(1, len(s))) ** 0.5))
PY
}

# Without a reload the running game keeps the text it read.
printf '60 click 160 120\n' > keys.txt
reload kept scene_edited.txt 3 -dev -maxframes 120 -input keys.txt
has_var f.line=old

# Shift+R: the edited line below the label is what comes next, though blocks were added above it.
printf '30 keydown shift\n31 key r\n32 keyup shift\n60 click 160 120\n' > keys.txt
reload reloaded scene_edited.txt 3 -dev -maxframes 120 -input keys.txt
has_var f.line=new
has_var f.seen=old
no_var f.intro
grep -q '^f.page.*新しい行' reloaded.vars || fail "the page does not show the new line: $(grep '^f.page' reloaded.vars)"
has_err "スクリプトを再読み込みしました"

# Just before the click, the reloaded game looks and sounds as the game before the reload.
printf '30 keydown shift\n31 key r\n32 keyup shift\n' > keys.txt
reload before scene_edited.txt 3 -dev -maxframes 50 -shot before.png -audiodump before.wav
reload after scene_edited.txt 3 -dev -maxframes 50 -input keys.txt -shot after.png -audiodump after.wav
cmp -s before.png after.png || fail "the reloaded frame differs from the frame before the reload"
before_rms=$(tail_rms before.wav)
after_rms=$(tail_rms after.wav)
[ "$before_rms" -gt 500 ] || fail "the music is silent before the reload (rms $before_rms)"
[ $((after_rms * 10)) -gt $((before_rms * 8)) ] || fail "the music stopped with the reload (rms $after_rms, before $before_rms)"

# The label the game stood after is gone: said on screen and on standard error, and the game stays.
reload gone scene_nolabel.txt 3 -dev -maxframes 50 -input keys.txt -shot gone.png
has_err "scene.iet(6): ラベル *start が見つからない"
is_band gone.png 2 2 || fail "the missing label is not shown on screen: $(pixel gone.png 2 2)"
printf '30 keydown shift\n31 key r\n32 keyup shift\n60 click 160 120\n70 click 160 120\n' > keys.txt
reload gone scene_nolabel.txt 3 -dev -maxframes 120 -input keys.txt
has_var f.line=old
has_var f.seen=old

# -watch: the scene saved on disk is reload enough.
printf '60 click 160 120\n' > keys.txt
reload watched scene_edited.txt 3 -dev -watch -maxframes 120 -input keys.txt
has_var f.line=new
has_err "スクリプトを再読み込みしました"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
