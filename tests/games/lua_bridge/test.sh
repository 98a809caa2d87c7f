#!/usr/bin/env bash
# The Lua bridge end to end: lua blocks at load, calllua through dotted paths, Lua setting variables
# through the bridge's tag method, the tag filter, the frame and click-wait handlers, the script
# stack, include from the game folder and from an archive, and Lua errors of every kind reported
# without stopping the game.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"

play "$here/calllua" 10
expect_status 0
expect_var t.who Ann
expect_var t.fn menu.items.pick
expect_var t.next 42
expect_var t.half 2.5
expect_log "main.iet(12): [Lua] [string \"x = = 1\"]:1: unexpected symbol near '='"
expect_log "main.iet(15): [Lua] 指定されたメソッドが見つかりません"
expect_log "main.iet(16): [Lua] [string \"...\"]:9: broken on purpose"
expect_log "main.iet(17): [Lua] isDownメソッドの引数が不正です"

play "$here/filter" 10
expect_status 0
expect_var t.fontsize1 20
expect_var t.fontsize2 30
expect_no_var t.fontsize3
expect_var t.shout 'hey!'
expect_var t.shout2 plain
expect_no_log "[font"
expect_log "[Lua] TagFilter debugprint: [string \"...\"]:14: filter broke"
expect_log "main.iet(27): debugprint still-runs"
expect_var t.framebefore 0
expect_var t.frameafter 1
expect_no_log "[skipframe]"
expect_log "main.iet(31): [looker] 未知のタグ、または未定義のマクロです。"

# The failing handler names the next one before it fails: only the failing one is dropped.
play "$here/frame" 120 input.txt
expect_status 0
expect_var t.frames 3
expect_log "[Lua] OnEnterFrame onFrame: [string \"...\"]:8: third frame fails" 1
expect_var t.pressed 30,40
expect_var t.nowok 1
expect_var t.held 6 # from frame 20 to frame 25, where the release arrives
expect_var t.released 1
expect_var t.in 1
expect_var t.out 1
expect_var t.afterclick 1

play "$here/stack" 10
expect_status 0
expect_var t.out.size 1
expect_var t.out.0.file main.iet
expect_var t.out.0.index 2
expect_var t.in.size 2
expect_var t.in.0.file main.iet
expect_var t.in.0.index 3
expect_var t.in.1.file sub.iet
expect_var t.in.1.index 1
expect_no_var t.notreached
expect_log "sub.iet: 実行位置はこのファイルにありません（ブロック 999、ブロック数 3）"
expect_var t.block.command calllua
expect_var t.block.line 23
expect_var t.block.type 2
expect_var t.block.prefix t.out
expect_var t.status 0

# packed.lua is only in the archive, root.pfs of the game folder.
staged="$OUT/staging/include"
rm -rf "$staged"
mkdir -p "$staged"
cp -r "$here/include"/. "$staged"/
"$VELMORA_TOOL" pack "$staged/packsrc" "$staged/root.pfs" >/dev/null || fail "the archive cannot be packed"
rm -rf "$staged/packsrc"
play "$staged" 10
expect_status 0
expect_var t.helper "plain file"
expect_var t.packed "from the archive"
expect_log "main.iet(16): [Lua] includeメソッドで対象のファイルが見つかりません"
expect_log "main.iet(17): [Lua] garbage.lua:1:"
expect_log "main.iet(18): [Lua] includeメソッドの引数が不正です"
expect_log "stack overflow"
expect_log "main.iet(21): [Lua] コンパイル済みの Lua チャンクは読み込めません"
expect_var t.end 1

finish
