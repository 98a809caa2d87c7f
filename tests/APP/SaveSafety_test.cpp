// Saves are shared between players and downloaded from servers, so a save is outside data: loading
// one must never run a tag that does more than restore the screen and the sound, never follow a
// name out of the game folder, and never cost more than its own size can justify.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "APP/CSaveData.h"
#include "SAVE/CSaveFile.h"
#include "SAVE/CSerializer.h"
#include "SCRIPT/CReadBlocks.h"
#include "SCRIPT/CVelmora.h"
#include "support/ScriptBlocks.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

using test::Tag;

// A save file of `kind` whose members `write` puts into the serializer.
std::string SaveFile(char kind, const std::function<void(CSerializer&)>& write) {
    CSerializer s;
    write(s);
    const CMemoryInfo& blob = s.Finish();
    const std::vector<uint8_t> bytes = CSaveFile::Encode(kind, blob.GetData(), blob.GetSize());
    return std::string(bytes.begin(), bytes.end());
}

void WriteBlockMap(CSerializer& s, uint32_t id, const std::map<std::string, std::vector<CScriptBlock>>& map) {
    s.MarkMember(id);
    s.WriteInt(static_cast<int32_t>(map.size()));
    for (const auto& [key, blocks] : map) {
        s.WriteString(key);
        s.WriteInt(static_cast<int32_t>(blocks.size()));
        for (const CScriptBlock& b : blocks)
            s.WriteObject(b);
    }
}

// A game folder whose boot script loads `slot` and, when the load worked, resumes at *resume.
struct Game {
    test::TempDir dir;
    std::string output;
    int status = -1;
    std::map<std::string, std::string> vars;

    Game() {
        dir.Write("system.ini",
                  "[WINDOWS]\nWIDTH=64\nHEIGHT=64\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
        dir.Write("main.iet", "[load file=slot1.dat]\n[var name=t.notloaded data=1]\n[exit]\n*resume\n"
                              "[var name=t.resumed data=1]\n[exit]\n");
    }
    void Play() {
        status = test::RunCommand("cd '" + dir.Path() + "' && '" + test::EngineBinary() + "' '" + dir.Path() +
                                      "' -headless -maxframes 60 -dumpvars vars.txt 2>&1",
                                  &output);
        vars = test::ReadVariableDump(dir / "vars.txt");
    }
    // Block 3 is the label *resume: the game goes on after it.
    static CVelmora::CCaret Resume() {
        CVelmora::CCaret caret;
        caret.file = "main.iet";
        caret.index = 3;
        return caret;
    }
};

CScriptBlock Delete(const std::string& target) {
    return Tag("file", {{"command", "delete"}, {"target", target}});
}
// The C library by its full path (a bare name is looked for in the game folder), and its `system`.
std::string CLibrary() {
    for (const char* path : {"/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                             "/lib/aarch64-linux-gnu/libc.so.6", "/lib64/libc.so.6"})
        if (std::ifstream(path).good()) return path;
    return "libc.so.6";
}
CScriptBlock Touch(const std::string& name) {
    return Tag("callnative", {{"module", CLibrary()}, {"method", "system"}, {"param", "touch " + name}});
}

TEST(SaveSafety, CommandsPlantedInASaveNeverRun) {
    Game game;
    const char* const places[] = {"taglog", "page", "pending", "settings", "bgm", "effect"};
    for (const char* place : places)
        game.dir.Write(std::string("victim_") + place, "keep me");
    game.dir.Write("slot1.dat", SaveFile(CSaveFile::KIND_GAME, [](CSerializer& s) {
                       CVelmora::CCaret caret = Game::Resume();
                       caret.pending = {Touch("pwned_pending"), Delete("victim_pending")};
                       s.WriteObject(caret, 3);
                       WriteBlockMap(s, 24, {{"", {Delete("victim_settings")}}});
                       WriteBlockMap(
                           s, 26,
                           {{"bg", {Touch("pwned_taglog"), Delete("victim_taglog")}},
                            {"", {CScriptBlock(ScriptBlockType::Text, 1, "hi"), Delete("victim_page")}}});
                       s.MarkMember(53); // a map of single blocks
                       s.WriteInt(1);
                       s.WriteString("rain");
                       s.WriteObject(Delete("victim_effect"));
                       s.WriteBool(true, 28);
                       s.WriteObject(Delete("victim_bgm"), 29);
                   }));
    game.Play();
    EXPECT_EQ(game.status, 0) << game.output;
    EXPECT_EQ(game.vars["t.resumed"], "1") << "the rest of the save loads:\n" << game.output;
    EXPECT_EQ(game.vars.count("t.notloaded"), 0u);
    for (const char* place : places)
        EXPECT_EQ(test::ReadFileBytes(game.dir / (std::string("victim_") + place)), "keep me") << place;
    for (const char* pwned : {"pwned_pending", "pwned_taglog"})
        EXPECT_FALSE(std::ifstream(game.dir / pwned).good())
            << pwned << " was made by a command from the save";
    // Said once, naming the save.
    const std::string said = "[load file=\"slot1.dat\"] セーブデータが記録するはずのないブロックを 8 個";
    EXPECT_NE(game.output.find(said), std::string::npos) << game.output;
    EXPECT_EQ(game.output.find(said, game.output.find(said) + 1), std::string::npos) << game.output;
}

TEST(SaveSafety, ASaveNamingScriptsOutsideTheGameIsRefused) {
    struct Case {
        const char* what;
        std::function<void(CSerializer&)> write;
    } cases[] = {
        {"caret",
         [](CSerializer& s) {
             CVelmora::CCaret caret = Game::Resume();
             caret.file = "../../../../etc/passwd";
             s.WriteObject(caret, 3);
         }},
        {"macro files",
         [](CSerializer& s) {
             s.WriteStringList({"macro.iet", "../outside/macro.iet"}, 36);
             s.WriteObject(Game::Resume(), 3);
         }},
        {"right-click file",
         [](CSerializer& s) {
             s.WriteObject(Game::Resume(), 3);
             s.WriteString("/tmp/rclick.iet", 51);
         }},
    };
    for (const Case& c : cases) {
        Game game;
        game.dir.Write("slot1.dat", SaveFile(CSaveFile::KIND_GAME, c.write));
        game.Play();
        EXPECT_EQ(game.vars["t.notloaded"], "1") << c.what << "\n" << game.output;
        EXPECT_NE(game.output.find("ゲームフォルダの外のファイル"), std::string::npos)
            << c.what << game.output;
    }
}

// ---- bombs ------------------------------------------------------------------------------------------

// Global data whose read-block list names `scripts` scripts, each with its last possible block read.
std::string RegistryBomb(int scripts) {
    return SaveFile(CSaveFile::KIND_GLOBAL, [scripts](CSerializer& s) {
        s.MarkMember(1);
        s.WriteInt(scripts);
        for (int i = 0; i < scripts; ++i) {
            s.WriteString("s" + std::to_string(i) + ".iet");
            s.WriteInt(1);
            s.WriteInt((1 << 24) - 1);
        }
        s.WriteStringMap({{"g.level", "7"}}, 2);
    });
}

std::string Le32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

// `count` empty nested blocks (a length and an empty id table), as a list's items.
std::string EmptyBlocks(uint32_t count) {
    std::string out = Le32(count);
    const std::string empty = Le32(4) + Le32(0);
    out.reserve(out.size() + count * empty.size());
    for (uint32_t i = 0; i < count; ++i)
        out += empty;
    return out;
}

// A blob holding one member, `id`, right after its id table.
std::string OneMember(uint32_t id, const std::string& member) {
    return Le32(1) + Le32(id) + Le32(12) + member;
}

// 16 MB game states of empty nested blocks: in a tag log, and one level deeper, in the pending
// blocks of a caret of the call stack.
std::string EmptyBlocksBomb(bool deep) {
    const uint32_t blocks = 2 << 20;
    std::string blob;
    if (deep) {
        const std::string caret = OneMember(6, EmptyBlocks(blocks));
        blob = OneMember(4, Le32(1) + Le32(static_cast<uint32_t>(caret.size())) + caret);
    } else {
        blob = OneMember(26, Le32(1) + Le32(1) + "x" + EmptyBlocks(blocks));
    }
    return "BOW" + std::string(1, CSaveFile::KIND_GAME) + Le32(1000) + blob;
}

TEST(SaveSafety, BombsCostWhatTheFileHoldsNotWhatItSays) {
    CSaveData::RegisterExtensions();
    struct Case {
        const char* what;
        std::string file;
        bool damaged;
    } cases[] = {{"read-flag list", RegistryBomb(5000), false},
                 {"empty nested blocks", EmptyBlocksBomb(false), true},
                 {"deeper empty nested blocks", EmptyBlocksBomb(true), true}};
    for (const Case& c : cases) {
        const long grew = test::PeakMemoryGrowthKb(
            [&c] {
                CSerializer s;
                s.Load(c.file.data() + 8, static_cast<uint32_t>(c.file.size() - 8));
                bool damaged;
                if (c.file[3] == CSaveFile::KIND_GLOBAL) {
                    CReadBlocks registry;
                    damaged = CSaveData::ReadRegistry(s, registry);
                    if (!registry.IsRead("s4999.iet", (1 << 24) - 1)) return false;
                } else {
                    CSaveData::CGameState state;
                    CSaveData::ReadGameState(s, state);
                    damaged = s.HasFailed();
                }
                return damaged == c.damaged;
            },
            128 * 1024);
        EXPECT_GE(grew, 0) << c.what << ": read wrongly";
        EXPECT_LT(grew, 128 * 1024) << c.what;
    }

    // The whole engine: the global data loads (its variable is there), the slot is refused, play goes on.
    Game game;
    game.dir.Write("saveg.dat", RegistryBomb(5000));
    game.dir.Write("slot1.dat", EmptyBlocksBomb(true));
    game.Play();
    EXPECT_EQ(game.status, 0) << game.output;
    EXPECT_EQ(game.vars["g.level"], "7");
    EXPECT_EQ(game.vars["t.notloaded"], "1");
    EXPECT_NE(game.output.find("データが壊れています"), std::string::npos) << game.output;
}

// ---- the save inspector -------------------------------------------------------------------------------

TEST(SaveSafety, SaveInfoDoesNotFollowAPositionOutOfTheGame) {
    test::TempDir game;
    game.Write("system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
    game.Write("main.iet", "[exit]\n");
    const std::string save = game.Write("slot1.dat", SaveFile(CSaveFile::KIND_GAME, [](CSerializer& s) {
                                            CVelmora::CCaret caret;
                                            caret.file = "../../../../../../../../etc/passwd";
                                            s.WriteObject(caret, 3);
                                        }));
    std::string out;
    const int status = test::RunCommand(
        "'" + test::ToolBinary() + "' saveinfo '" + save + "' -game '" + game.Path() + "' 2>&1", &out);
    EXPECT_NE(status, 0) << out;
    EXPECT_EQ(out.find("root:"), std::string::npos) << out;
    EXPECT_NE(out.find("leaves the game folder"), std::string::npos) << out;
}

} // namespace
