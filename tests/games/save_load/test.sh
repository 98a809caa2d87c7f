#!/bin/bash
# Saving in one run and loading in the next: the layers (the same frame, byte for byte), the page
# text, the music and looping effect (-audiodump), the variables and the caret's state come back; a
# damaged, outdated or missing save is refused with a message while the game goes on.
set -u
here=$(cd "$(dirname "$0")" && pwd)
engine=${VELMORA:?the engine binary is named by VELMORA}
out=${VELMORA_TEST_OUT:-$(mktemp -d)}
rm -rf "$out"
mkdir -p "$out"
cp "$here"/../lib/*.png "$here"/*.iet "$here"/*.wav "$here"/system.ini "$out"/
cd "$out"
failures=0
fail() {
    echo "FAIL [$run]: $*"
    failures=$((failures + 1))
}

# play NAME SLOT STATUS SWITCHES...: one run of the game that loads SLOT (a name as the script writes it).
play() {
    run=$1
    printf '[var name=f.slot data="%s"]\n[return]\n' "$2" > slot.iet
    local want=$3
    shift 3
    "$engine" "$out" -headless -renderer soft -dumpvars "$run.vars" "$@" > "$run.log" 2>&1
    local rc=$?
    [ "$rc" = "$want" ] || fail "exit status $rc, expected $want; log: $(head -c 2000 "$run.log")"
}
has_var() { grep -qxF -- "$1" "$run.vars" || fail "expected $1, got: $(grep "^${1%%=*}=" "$run.vars")"; }
no_var() { ! grep -q "^$1=" "$run.vars" || fail "$1 should not exist: $(grep "^$1=" "$run.vars")"; }
has_log() { grep -qF -- "$1" "$run.log" || fail "the log lacks: $1"; }
same_frame() { cmp -s first.png "$1" || fail "the frame differs from the saved game's (first.png, $1)"; }
# The loudness of the last quarter second of a dump, as a whole number.
tail_rms() {
    python3 - "$1" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1])
n = w.getnframes()
q = w.getframerate() // 4
w.setpos(max(0, n - q))
raw = w.readframes(q)
s = struct.unpack('<%dh' % (len(raw) // 2), raw)
print(int((sum(x * x for x in s) / max(1, len(s))) ** 0.5))
PY
}

play first none 3 -maxframes 40 -shot first.png -audiodump first.wav
[ -f save/slots/slot1.dat ] || fail "slots/slot1.dat was not written into the save folder (SAVEPATH=save)"
for f in autosave.dat saveg.dat system.dat; do [ -f "save/$f" ] || fail "save/$f was not written"; done
ls save | grep -q '\.tmp$' && fail "a temporary file was left behind: $(ls save)"

# The autosave of the click wait: a click wait again, with the same screen and sound.
play auto autosave.dat 3 -maxframes 40 -shot auto.png -audiodump auto.wav
has_var f.score=42
has_var f.name=ヴェルモラ
has_var g.played=1
has_var s.current_message_layer=
no_var f.after
no_var f.loadfailed
same_frame auto.png
first_rms=$(tail_rms first.wav)
auto_rms=$(tail_rms auto.wav)
[ "$first_rms" -gt 500 ] || fail "the first run is silent at its end (rms $first_rms)"
# The music and the looping rain play again; the effect played once does not.
[ $((auto_rms * 10)) -gt $((first_rms * 8)) ] && [ $((auto_rms * 10)) -lt $((first_rms * 12)) ] ||
    fail "the loaded game's sound (rms $auto_rms) is not the saved game's (rms $first_rms)"

# A click goes on from the restored wait.
play resumed autosave.dat 0 -maxframes 120 -autoclick
has_var f.after=1
has_var f.score=42

# The slot written by `save`: the caret was running, so it goes on to the next click wait.
play slot 'slots/slot1.dat' 3 -maxframes 40 -shot slot.png
has_var f.score=42
no_var f.after
same_frame slot.png

# Saves an earlier build of the engine wrote for this game load and play on the same (the format
# does not change): the same screen, variables and wait.
cp "$here"/written-by-1000/slot1.dat save/old-slot1.dat
cp "$here"/written-by-1000/autosave.dat save/old-autosave.dat
play old-slot old-slot1.dat 3 -maxframes 40 -shot old-slot.png
has_var f.score=42
has_var f.name=ヴェルモラ
no_var f.after
same_frame old-slot.png
play old-auto old-autosave.dat 0 -maxframes 120 -autoclick
has_var f.after=1
has_var f.score=42

# Bad saves are refused whole; the running game goes on (the script sets f.loadfailed).
head -c 120 save/slots/slot1.dat > save/short.dat
python3 - <<'PY'
data = bytearray(open('save/slots/slot1.dat', 'rb').read())
for name, version in (('v1100.dat', 1100), ('v999.dat', 999), ('v1050.dat', 1050)):
    d = bytearray(data)
    d[4:8] = version.to_bytes(4, 'little')
    open('save/' + name, 'wb').write(d)
bad = bytearray(data)
bad[8:12] = (1 << 30).to_bytes(4, 'little') # an id table said to be a billion entries long
open('save/table.dat', 'wb').write(bad)
PY
for slot in short v1100 v999 table none; do
    play "bad-$slot" "$slot.dat" 0 -maxframes 40
    has_var f.loadfailed=1
    has_log "セーブデータを読み込めません"
    no_var f.score
done
play version1050 v1050.dat 3 -maxframes 40
has_var f.score=42

# The script was cut short after the save was made: the saved position is past its end.
cp main.iet main.full
sed -n '1,8p' main.full > main.iet
play shortened 'slots/slot1.dat' 0 -maxframes 40
has_var f.loadfailed=1
has_log "実行位置（ブロック"
no_var f.score
mv main.full main.iet

# A game state where the global data belongs is refused at start-up (not loaded from inside the
# engine's own start): the game starts afresh.
cp save/slots/slot1.dat save/saveg.dat
play wrongkind none 3 -maxframes 40
has_log "別の種類のセーブデータです"
has_var f.score=42
no_var f.loadfailed

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s); the runs are in $out"
    exit 1
fi
echo "all runs passed"
