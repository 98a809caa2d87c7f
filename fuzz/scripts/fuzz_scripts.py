#!/usr/bin/env python3
"""Script-level fuzzing of the engine: plausible random games played headless by the sanitizer build.

  fuzz_scripts.py run --engine BIN [--seconds N] [--out DIR] [--corpus DIR] [--seed N]
      generates games until N seconds have passed; a game that fails is cut down to its smallest
      form and written to the corpus (one folder per finding).
  fuzz_scripts.py replay --engine BIN --corpus DIR
      plays every game of the corpus; exit status 1 when any of them still fails.
  fuzz_scripts.py minimise --engine BIN GAME_DIR
      cuts one failing game folder down in place.

A game fails when the engine does not end by itself within the time a run may take (it must end at
-maxframes at the latest: a minute and two seconds a frame), ends with a status other than 0 or 3, prints a sanitizer report, or
peaks above the memory bound. Games stay inside their own folder: file names are plain names in
it, network addresses are 127.0.0.1, and no game names a native library or a browser.
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# How long a run may take: a script that never waits runs 100 000 blocks a frame, about a second a
# frame with the sanitizers on a busy machine; a run that takes longer than this did not end.
def run_seconds(frames):
    return 60 + 2 * frames
MEMORY_BOUND_KB = 1200 * 1024
# Tags a generated game never uses: they reach outside the game (native code, the browser, a
# remote server). `tag` and the values below never spell them either.
FORBIDDEN = ("callnative", "openbrowser", "unison")
SCRIPT_FILES = ("main.iet", "macro.iet", "sub.iet", "rclick.iet")

# ---- the tag table, as the engine's sources give it --------------------------------------------------


def read_tag_table():
    """Tag names from the engine's tag table, with the parameter names the files handling them read."""
    source = open(os.path.join(ROOT, "Classes/SCRIPT/TagTable.cpp"), encoding="utf-8").read()
    events_at = source.index("#define VELMORA_EVENTS(X)")
    events = re.findall(r'X\("([^"]+)"\)', source[events_at:source.index("const TagInfo kTags[]")])
    body = source[source.index("const TagInfo kTags[]"):]
    body = body[:body.index("};")]
    names = re.findall(r'VELMORA_(?:TAG|BARE)\("([^"]+)"', body)
    names += ["seton" + e for e in events] + ["delon" + e for e in events]
    param_re = re.compile(r'(?:Param|Has|IsFlagOn|FlagOn|IntParam|Get|Flag|has)\((?:\s*\w+\s*,)?\s*"([a-z_0-9]+)"'
                          r'|parameters\.(?:find|count)\("([a-z_0-9]+)"\)'
                          r'|\{"([a-z_0-9]+)", &CTextProperty::')
    # The parameters a tag may take: those read anywhere in the folder of the file that names it.
    texts, by_folder = {}, {}
    for folder, _, files in os.walk(os.path.join(ROOT, "Classes")):
        for f in files:
            if f.endswith(".cpp"):
                text = open(os.path.join(folder, f), encoding="utf-8", errors="replace").read()
                texts[text] = folder
                by_folder.setdefault(folder, set()).update(a or b or c for a, b, c in param_re.findall(text))
    everything = set().union(*by_folder.values())
    table = {}
    for name in names:
        if name in FORBIDDEN:
            continue
        quoted = '"%s"' % name
        params = set()
        for text, folder in texts.items():
            if quoted in text and not folder.endswith("SCRIPT"):
                params |= by_folder[folder]
        table[name] = sorted(params or everything)
    return table, sorted(everything)


# ---- values ---------------------------------------------------------------------------------------------

NUMBERS = ["0", "1", "-1", "2", "3", "10", "100", "255", "256", "1000", "65535", "1000000", "2147483647",
           "2147483648", "-2147483648", "-2147483649", "99999999999", "0x10", "1e3", " 7", "12abc"]
WORDS = ["normal", "add", "multiply", "screen", "left", "center", "right", "equalize", "in", "out", "show", "hide",
         "init", "add", "end", "easeout_cubic", "easein_back", "none", "alpha", "left", "top", "xscale", "rotate",
         "entireleft", "backlog_down_in", "fullscreen", "hide", "backlog", "shadow,bold", "outline", "decide"]
FILES = ["main.iet", "sub.iet", "macro.iet", "img.png", "img2.png", "broken.png", "snd.wav", "broken.wav",
         "missing.png", "nosuch.iet", "sub", "img", "snd", "dir/img.png", "DIR\\\\IMG.PNG", "s.dat", "slots/1.dat",
         "", "rule.png"]
LABELS = ["a", "b", "c", "sub1", "m1", "zz", "", "nosuch"]
IDS = ["x", "y", "x.c", "x.c.d", "y.z", "~msg", "!", "", "msg", "bg"]
URLS = ["http://127.0.0.1:9/", "http://127.0.0.1:1/x?a=b", "http://localhost:9/", "notaurl", ""]
LUA_FUNCTIONS = ["f", "g", "nosuch", "t.h", "string.len", ""]
EXPRESSIONS = ["$t.x", "$t.x+1", "$'a'+t.y", "$(1", "$1/0", "$f.zz", "$t.x*2147483647", "$-2147483648",
               "$s.overflowed", "$t.s+'ab'"]
TEXTS = ["あいうえお", "「こんにちは」", "漢字", "Hello world", "、。", "ーーー", "x" * 300, "ab cd ef"]
# Shift_JIS bytes in a UTF-8 script (surrogate escapes stand for raw bytes): a character, a lone
# lead byte, characters whose trail byte is a backslash (表, 能) and a lead byte at the end.
SJIS = ["\udc82\udca0", "\udc81", "\udc95\\", "\udc94\\[", "\udc82"]

KEY_POOLS = {
    "file": FILES, "target": FILES, "storage": FILES, "rule": FILES, "voice": FILES, "image": FILES,
    "label": LABELS, "target_label": LABELS, "id": IDS, "layer": IDS, "rplayer": IDS, "url": URLS,
    "function": LUA_FUNCTIONS, "handler": ["", "@", "rp", "jump", "var"], "command": WORDS + ["delete", "copy"],
    "name": ["t.x", "t.y", "s.z", "f.a", "g.b", "t.s", "", "t.x.y"], "estimate": EXPRESSIONS + NUMBERS,
}


def value_for(rng, key):
    roll = rng.random()
    if roll < 0.55 and key in KEY_POOLS:
        return rng.choice(KEY_POOLS[key])
    if roll < 0.75:
        return rng.choice(NUMBERS)
    if roll < 0.83:
        return rng.choice(WORDS)
    if roll < 0.88:
        return rng.choice(EXPRESSIONS)
    if roll < 0.93:
        return rng.choice(TEXTS)
    if roll < 0.96:
        return rng.choice(SJIS)
    return rng.choice(FILES + IDS + LABELS)


def quote(value):
    if value == "" or re.search(r'[\s\]"=]', value):
        return '"%s"' % value.replace('"', '')
    return value


def make_tag(rng, table, all_params):
    name = rng.choice(list(table))
    params = table[name]
    parts = [name]
    for _ in range(rng.randint(0, 5)):
        key = rng.choice(params if rng.random() < 0.9 else all_params)
        if key == "url":
            continue  # only the fixed local addresses below
        parts.append("%s=%s" % (key, quote(value_for(rng, key))))
    # Any other word would be looked up as a host name: requests go to this machine only.
    parts.append("url=%s" % quote(rng.choice(URLS)))
    return "[" + " ".join(parts) + "]"


LUA_SNIPPETS = [
    'function f() error("boom") end',
    "function g(x) local t = nil; return t.x end",
    "function f( end",
    "return 1 +",
    "t = {h = function() return string.rep('x', 3) end}",
    "local m = setmetatable({}, {__index = function(t, k) return t[k] end}); function g() return m.x end",
    "error({})",
]


def make_line(rng, table, all_params):
    roll = rng.random()
    if roll < 0.55:
        return make_tag(rng, table, all_params)
    if roll < 0.75:
        return rng.choice(TEXTS + SJIS + ["「" + rng.choice(TEXTS) + "」"])
    if roll < 0.83:
        return "*" + rng.choice(LABELS[:5])
    if roll < 0.88:
        return rng.choice(["@", "[@]", "[rp]", "[r]", "[return]", "[/if]", "[/loop]", "[else]", "[/ruby]", "[/link]"])
    if roll < 0.92:
        return "[lua]\n%s\n[/lua]" % rng.choice(LUA_SNIPPETS)
    if roll < 0.95:
        return "[calllua function=%s]" % rng.choice(LUA_FUNCTIONS)
    if roll < 0.97:
        return rng.choice(["// comment", "; comment", "/* open comment", "*/"])
    return rng.choice(["[", "[font", "[lyc id=", "]", "[[]]", "[var name=t.x data=\"unclosed]"])


def make_script(rng, table, all_params, lines):
    out = ["[&linetag allow=0]"] if rng.random() < 0.9 else []
    out += [make_line(rng, table, all_params) for _ in range(lines)]
    return "\n".join(out) + "\n"


def make_macros(rng, table, all_params):
    out = ["[&linetag allow=0]"]
    for name in ("m1", "a", "greet"):
        out.append("*" + name)
        out += [make_line(rng, table, all_params) for _ in range(rng.randint(0, 6))]
        out.append("[return]")
    return "\n".join(out) + "\n"


KEYS = ["enter", "esc", "space", "ctrl", "shift", "alt", "a", "f5", "f4", "up", "down", "1", "13", "999"]


def make_input(rng, frames):
    # Holding Ctrl skips: text and waits go by as fast as the engine can turn pages.
    lines = ["%d keydown ctrl" % rng.randint(0, 5)] if rng.random() < 0.25 else []
    for _ in range(rng.randint(0, 25)):
        f = rng.randint(0, frames)
        kind = rng.random()
        if kind < 0.35:
            lines.append("%d click %d %d%s" % (f, rng.randint(-5, 700), rng.randint(-5, 500),
                                               rng.choice(["", " right", " left"])))
        elif kind < 0.55:
            lines.append("%d key %s" % (f, rng.choice(KEYS)))
        elif kind < 0.65:
            lines.append("%d %s %s" % (f, rng.choice(["keydown", "keyup"]), rng.choice(KEYS)))
        elif kind < 0.75:
            lines.append("%d wheel %s" % (f, rng.choice(["up", "down"])))
        elif kind < 0.85:
            lines.append("%d move %d %d" % (f, rng.randint(0, 640), rng.randint(0, 480)))
        elif kind < 0.92:
            lines.append("%d text %s" % (f, rng.choice(TEXTS)))
        else:
            lines.append(rng.choice(["x click", "%d click" % f, "%d key" % f, "%d nonsense 1 2" % f, "#c"]))
    lines.sort(key=lambda l: int(l.split()[0]) if l.split() and l.split()[0].isdigit() else 0)
    return "\n".join(lines) + "\n"


# ---- fixtures: small files the games name ---------------------------------------------------------------


def png(width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def wav(samples):
    data = b"".join(struct.pack("<h", int(3000 * ((i // 20) % 2 * 2 - 1))) for i in range(samples))
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, 22050, 44100, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)


FIXTURES = {
    "img.png": png(16, 8, (255, 0, 0, 255)),
    "img2.png": png(3, 5, (0, 255, 0, 128)),
    "rule.png": png(8, 8, (128, 128, 128, 255)),
    "dir/img.png": png(2, 2, (0, 0, 255, 255)),
    "snd.wav": wav(2205),
    "broken.png": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR",
    "broken.wav": b"RIFF\xff\xff\xff\xffWAVEfmt ",
}


def generate(rng, table, all_params, directory):
    """Writes one random game into `directory`; returns its run settings."""
    frames = rng.choice([10, 20, 30, 40])
    charset = "CHARSET=utf-8\n" if rng.random() < 0.85 else ""
    size = rng.choice([(320, 240), (640, 480), (100, 50)])
    files = {
        "system.ini": "[WINDOWS]\nWIDTH=%d\nHEIGHT=%d\n%sDEBUG_MODE=1\nDEBUG_LEVEL=1\nSAVEPATH=save\n"
                      % (size[0], size[1], charset),
        "main.iet": make_script(rng, table, all_params, rng.randint(10, 150)),
        "sub.iet": make_script(rng, table, all_params, rng.randint(0, 30)),
        "macro.iet": make_macros(rng, table, all_params),
    }
    if rng.random() < 0.3:
        files["rclick.iet"] = make_script(rng, table, all_params, rng.randint(1, 6)) + "[return]\n"
    if rng.random() < 0.7:
        files["input.txt"] = make_input(rng, frames)
    for name, text in files.items():
        write(directory, name, text.encode("utf-8", "surrogateescape"))
    for name, data in FIXTURES.items():
        write(directory, name, data)
    settings = {"frames": frames, "autoclick": rng.random() < 0.75, "input": "input.txt" in files}
    write(directory, "run.txt", settings_text(settings).encode())
    return settings


def write(directory, name, data):
    path = os.path.join(directory, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def settings_text(s):
    return "frames=%d\nautoclick=%d\ninput=%d\n" % (s["frames"], s["autoclick"], s["input"])


def read_settings(directory):
    s = {"frames": 60, "autoclick": False, "input": False}
    path = os.path.join(directory, "run.txt")
    if os.path.exists(path):
        for line in open(path):
            key, _, value = line.strip().partition("=")
            if key == "frames":
                s["frames"] = int(value)
            elif key in ("autoclick", "input"):
                s[key] = value == "1"
    return s


def safe(directory):
    """True when nothing in the game names what must stay out of it."""
    for name in SCRIPT_FILES:
        path = os.path.join(directory, name)
        if os.path.exists(path):
            text = open(path, "rb").read().decode("utf-8", "replace")
            if any(word in text for word in FORBIDDEN) or "os." in text or "io." in text or ".." in text:
                return False
    return True


# ---- playing and judging --------------------------------------------------------------------------------


PLAYING = []  # the engine process running now, ended with the fuzzer


def stop_playing(signum, frame):
    for pid in PLAYING:
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    sys.exit(128 + signum)


def play(engine, directory):
    """Plays the game in a scratch copy; returns (signature or None, log text)."""
    settings = read_settings(directory)
    scratch = tempfile.mkdtemp(prefix="play-", dir=os.environ.get("FUZZ_SCRATCH"))
    try:
        game = os.path.join(scratch, "game")
        shutil.copytree(directory, game)
        args = [engine, game, "-headless", "-maxframes", str(settings["frames"])]
        if settings["autoclick"]:
            args.append("-autoclick")
        if settings["input"]:
            args += ["-input", "input.txt"]
        env = dict(os.environ, HOME=scratch, XDG_DATA_HOME=os.path.join(scratch, "data"),
                   XDG_CONFIG_HOME=os.path.join(scratch, "config"), SDL_AUDIODRIVER="dummy", LANG="C.UTF-8")
        log_path = os.path.join(scratch, "log.txt")
        started = time.time()
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(args, cwd=game, stdout=log, stderr=subprocess.STDOUT, env=env,
                                    start_new_session=True)
            PLAYING[:] = [proc.pid]
            timed_out = False
            while True:
                pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
                if pid == proc.pid:
                    break
                if time.time() - started > run_seconds(settings["frames"]):
                    timed_out = True
                    os.killpg(proc.pid, signal.SIGKILL)
                    pid, status, usage = os.wait4(proc.pid, 0)
                    break
                time.sleep(0.02)
        PLAYING[:] = []
        text = open(log_path, "rb").read().decode("utf-8", "replace")
        return judge(timed_out, status, usage.ru_maxrss, text), text
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def judge(timed_out, status, max_rss_kb, text):
    sanitizer = re.search(r"runtime error: ([^\n]*)", text)
    if sanitizer:
        where = re.search(r"(\w+\.(?:cpp|h)):(\d+)", text[:sanitizer.end()].rsplit("\n", 1)[-1] + sanitizer.group(0))
        return "ubsan:" + (where.group(1) if where else sanitizer.group(1)[:40])
    asan = re.search(r"ERROR: (AddressSanitizer|LeakSanitizer): ([\w-]+)", text)
    if asan:
        return "asan:" + asan.group(2)
    if timed_out:
        return "timeout"
    if os.WIFSIGNALED(status):
        return "signal:%d" % os.WTERMSIG(status)
    code = os.WEXITSTATUS(status)
    if code not in (0, 3):
        return "status:%d" % code
    if max_rss_kb > MEMORY_BOUND_KB:
        return "memory"
    return None


# ---- minimising -----------------------------------------------------------------------------------------


def minimise(engine, directory, signature, budget_seconds=900):
    """Removes lines of the scripts and the input while the game still fails the same way."""
    deadline = time.time() + budget_seconds
    for name in SCRIPT_FILES + ("input.txt",):
        path = os.path.join(directory, name)
        if not os.path.exists(path):
            continue
        lines = open(path, "rb").read().split(b"\n")
        chunk = max(1, len(lines) // 2)
        while chunk >= 1 and time.time() < deadline:
            at, removed_any = 0, False
            while at < len(lines) and time.time() < deadline:
                trial = lines[:at] + lines[at + chunk:]
                write(directory, name, b"\n".join(trial))
                if play(engine, directory)[0] == signature:
                    lines, removed_any = trial, True
                else:
                    at += chunk
            write(directory, name, b"\n".join(lines))
            if not removed_any:
                chunk //= 2
        # A file that is no longer needed at all goes.
        if name != "main.iet" and time.time() < deadline:
            keep = open(path, "rb").read()
            os.remove(path)
            if play(engine, directory)[0] != signature:
                write(directory, name, keep)
    for name in list(FIXTURES) + ["dir"]:
        path = os.path.join(directory, name)
        if os.path.isfile(path) and time.time() < deadline:
            keep = open(path, "rb").read()
            os.remove(path)
            if play(engine, directory)[0] != signature:
                write(directory, name, keep)
    folder = os.path.join(directory, "dir")
    if os.path.isdir(folder) and not os.listdir(folder):
        os.rmdir(folder)


# ---- commands -------------------------------------------------------------------------------------------


def command_run(args):
    table, all_params = read_tag_table()
    seconds = args.seconds
    rng_seed = args.seed if args.seed is not None else int(time.time())
    work = os.path.abspath(args.out)
    os.makedirs(work, exist_ok=True)
    corpus = os.path.abspath(args.corpus)
    started = time.time()
    games, findings = 0, {}
    print("fuzz-scripts: %d tags, %d parameter names; seed %d; %ds" % (len(table), len(all_params), rng_seed, seconds))
    while time.time() - started < seconds:
        rng = random.Random("%d-%d" % (rng_seed, games))
        game = os.path.join(work, "current")
        shutil.rmtree(game, ignore_errors=True)
        os.makedirs(game)
        generate(rng, table, all_params, game)
        if not safe(game):
            continue
        games += 1
        if games % 50 == 0:
            print("fuzz-scripts: %d games, %ds" % (games, time.time() - started), flush=True)
        signature, log = play(args.engine, game)
        if signature is None:
            continue
        print("fuzz-scripts: game %d failed: %s" % (games, signature), flush=True)
        if signature in findings:
            continue
        found = os.path.join(work, "found-%d" % games)
        shutil.copytree(game, found)
        write(found, "log.txt", log.encode())
        findings[signature] = found
    print("fuzz-scripts: %d games in %ds, %d distinct failures" % (games, time.time() - started, len(findings)),
          flush=True)
    # Cut down after the run, so that a slow failure (a timeout takes minutes a try) does not eat it.
    for signature, found in list(findings.items()):
        minimise(args.engine, found, signature, args.minimise_seconds)
        digest = hashlib.sha1(signature.encode()).hexdigest()[:8]
        target = os.path.join(corpus, "%s-%s" % (re.sub(r"[^a-z0-9]+", "-", signature.lower()), digest))
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(found, target, ignore=shutil.ignore_patterns("log.txt"))
        findings[signature] = target
        print("fuzz-scripts: minimised reproducer in %s" % target, flush=True)
    for signature, target in findings.items():
        print("  %s: %s" % (signature, target))
    return 1 if findings else 0


def command_replay(args):
    failed = 0
    names = sorted(n for n in os.listdir(args.corpus) if os.path.isdir(os.path.join(args.corpus, n)))
    for name in names:
        signature, log = play(args.engine, os.path.join(args.corpus, name))
        print("%s: %s" % (name, signature or "ok"))
        if signature:
            failed += 1
            print(log[-3000:])
    print("%d games replayed, %d failed" % (len(names), failed))
    return 1 if failed else 0


def command_minimise(args):
    signature, _ = play(args.engine, args.game)
    if signature is None:
        print("the game does not fail")
        return 1
    minimise(args.engine, args.game, signature)
    print("minimised (%s)" % signature)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run")
    run.add_argument("--engine", required=True)
    run.add_argument("--seconds", type=int, default=60)
    run.add_argument("--out", default="build/fuzz-scripts")
    run.add_argument("--corpus", default=os.path.join(ROOT, "fuzz/scripts/corpus"))
    run.add_argument("--seed", type=int)
    run.add_argument("--minimise-seconds", type=int, default=900, help="for each distinct failure")
    replay = sub.add_parser("replay")
    replay.add_argument("--engine", required=True)
    replay.add_argument("--corpus", default=os.path.join(ROOT, "fuzz/scripts/corpus"))
    mini = sub.add_parser("minimise")
    mini.add_argument("--engine", required=True)
    mini.add_argument("game")
    args = parser.parse_args()
    args.engine = os.path.abspath(args.engine)
    signal.signal(signal.SIGTERM, stop_playing)
    signal.signal(signal.SIGINT, stop_playing)
    return {"run": command_run, "replay": command_replay, "minimise": command_minimise}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
