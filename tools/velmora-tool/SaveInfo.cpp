// velmora-tool saveinfo FILE [-game DIR]: what a save file holds. For a game state: the version, where
// the script stands (file, block, the label before it, the wait it is in) with the call stack, the
// recorded layers and the images they show, the page text of each message layer, the music and
// looping effects, and the slot's variables. With -game, each position is checked against the
// game's scripts as they are now, so an author sees which saves an edited script still fits.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "APP/CSaveData.h"
#include "FILE/CFile.h"
#include "SAVE/CSaveFile.h"
#include "SAVE/CSerializer.h"
#include "SCRIPT/CVelmoraParser.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CharsetKind.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "velmora-tool saveinfo: %s\n", message.c_str());
    return 1;
}

// Indexes 0 to 12 map to names; state 10 has no name and prints as "10", and anything outside the
// range is "unknown".
const char* StateName(int32_t state) {
    static const char* const kNames[] = {
        "running",    "click wait", "transition wait", "stopped", "condition wait", "hidden", "backlog",
        "video wait", "HTTP wait",  "dialog",          "10",      "loading",        "exit"};
    return state >= 0 && state <= 12 ? kNames[state] : "unknown";
}

// A missing key and an empty value both give an empty string, so callers treat them the same.
std::string Param(const CScriptBlock& b, const char* key) {
    auto it = b.parameters.find(key);
    return it == b.parameters.end() ? std::string() : it->second;
}

// The game's character set as its system.ini names it.
int32_t GameCharset(const std::string& game) {
    // A missing system.ini reads as empty text and so falls back to Shift_JIS.
    std::ifstream in(game + "/system.ini", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Lower-casing ASCII and dropping spaces lets "Charset = UTF-8" match; the text is searched
    // anywhere in the file, not by key.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text.find("charset=utf-8") != std::string::npos ? CHARSET_UTF8 : CHARSET_SJIS;
}

// One line about a position; with a game folder, whether the script there still has it.
std::string DescribeCaret(const CVelmora::CCaret& caret, const std::string& game, bool& fits) {
    // fits is only ever set to false here, so the caller starts it at true and shares it across
    // the position and every call-stack entry: one bad entry marks the whole save.
    std::string line = caret.file + " block " + std::to_string(caret.index) + ", " + StateName(caret.state);
    if (game.empty()) return line;
    // The name comes from the save, which may come from anyone: it is never followed out of the game.
    if (!IsInsideFolder(caret.file)) {
        fits = false;
        return line + " -- not a script of the game (the name leaves the game folder)";
    }
    std::string name = caret.file;
    std::string path = game + "/" + name;
    // The name is tried as stored first, then with ".iet" added.
    if (!std::filesystem::is_regular_file(path) && std::filesystem::is_regular_file(path + ".iet"))
        path += ".iet";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fits = false;
        return line + " -- the script is not in the game any more";
    }
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int32_t kind = GameCharset(game);
    CFileFactory files;
    // The script is parsed with the game's charset and tag table, the same way Parse.cpp does, so
    // block indexes match the engine's.
    CVelmoraParser parser(files, kind, game + "/tag.ini");
    parser.Init(source, kind);
    parser.Parse();
    const auto& blocks = parser.GetBlocks();
    // An index equal to the block count is accepted: the caret stands at the end of the script
    // with no next block.
    if (caret.index < 0 || static_cast<size_t>(caret.index) > blocks.size()) {
        fits = false;
        return line + " -- past the end of the script (" + std::to_string(blocks.size()) + " blocks)";
    }
    std::string label;
    // Walks back from the block just before the caret to the nearest label; for index 5 it checks
    // blocks 4, 3, 2, 1, 0.
    for (int32_t i = std::min<int32_t>(caret.index, static_cast<int32_t>(blocks.size())) - 1; i >= 0; --i)
        if (blocks[static_cast<size_t>(i)].type == ScriptBlockType::Label) {
            label = blocks[static_cast<size_t>(i)].command;
            break;
        }
    const size_t at = static_cast<size_t>(caret.index);
    line += label.empty() ? ", before any label" : ", after label *" + label;
    // The next block is shown only when the caret is not at the end.
    if (at < blocks.size())
        line += ", next: line " + std::to_string(blocks[at].line) + " " + blocks[at].ToText(kind);
    return line;
}

void PrintVariables(const std::map<std::string, std::string>& vars) {
    std::printf("variables (%zu):\n", vars.size());
    for (const auto& [name, value] : vars)
        std::printf("  %s=%s\n", name.c_str(), value.c_str());
}

} // namespace

int RunSaveInfo(const std::vector<std::string>& args) {
    std::string path, game;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-game" && i + 1 < args.size())
            game = args[++i];
        else if (args[i].size() > 1 && args[i][0] == '-')
            return Fail("unknown option \"" + args[i] + "\"");
        else if (path.empty())
            path = args[i];
        else
            return Fail("unexpected argument \"" + args[i] + "\"");
    }
    if (path.empty()) return Fail("usage: velmora-tool saveinfo FILE [-game DIR]");

    std::vector<uint8_t> bytes;
    CSaveFile::Problem problem = CSaveFile::Read(path, bytes);
    char kind = 0;
    int32_t version = 0;
    if (problem == CSaveFile::Problem::None) problem = CSaveFile::Parse(bytes, kind, version);
    if (problem != CSaveFile::Problem::None) return Fail(path + ": " + CSaveFile::Describe(problem));
    CSerializer s;
    // The serializer reads the bytes after the first eight.
    s.Load(bytes.data() + 8, static_cast<uint32_t>(bytes.size() - 8));
    std::printf("version: %d\n", version);
    std::printf("written: %s\n", CSaveData::FileDate(path, "", CHARSET_UTF8).c_str());

    CVelmoraVariables vars;
    std::map<std::string, std::string> dump;
    if (kind == CSaveFile::KIND_GLOBAL || kind == CSaveFile::KIND_SYSTEM) {
        std::printf("kind: %s\n",
                    kind == CSaveFile::KIND_GLOBAL ? "global data (saveg.dat)" : "system data (system.dat)");
        // The second argument differs by kind: 2 for global data, 1 for system data.
        vars.LoadInto(s, kind == CSaveFile::KIND_GLOBAL ? 2 : 1);
        vars.DumpAll(dump);
        PrintVariables(dump);
        // Damage is reported only after the variables read so far have been printed.
        return s.HasFailed() ? Fail(path + ": the data is damaged") : 0;
    }
    if (kind != CSaveFile::KIND_GAME) {
        // An unknown kind is not an error: the command reports it and exits with 0.
        std::printf("kind: unknown ('%c'): nothing is read from it\n", kind);
        return 0;
    }
    std::printf("kind: game state\n");
    CSaveData::RegisterExtensions();
    CSaveData::CGameState g;
    CSaveData::ReadGameState(s, g);
    (void)s.ReadObject(vars, 30);
    if (s.HasFailed()) return Fail(path + ": the data is damaged; the engine refuses to load it");

    bool fits = true;
    std::printf("position: %s\n", DescribeCaret(g.engine.caret, game, fits).c_str());
    // Walks the call stack from its last entry to its first.
    for (auto it = g.engine.callStack.rbegin(); it != g.engine.callStack.rend(); ++it)
        std::printf("  called from: %s\n", DescribeCaret(*it, game, fits).c_str());
    std::printf("autosave mode: %d\n", g.engine.autosaveMode);

    std::printf("layers:\n");
    // Layers that have a font stack are message layers and are listed in the next section instead.
    for (const auto& [id, blocks] : g.tagLogs) {
        if (g.fontStacks.count(id)) continue;
        std::string files;
        for (const CScriptBlock& b : blocks)
            if (b.command == "lyc" || b.command == "anime" || b.command == "video")
                if (!Param(b, "file").empty()) files += " " + Param(b, "file");
        std::printf("  %s:%s (%zu tags)\n", id.c_str(), files.c_str(), blocks.size());
    }
    std::printf("message layers (current \"%s\"):\n", g.currentLayer.c_str());
    for (const auto& [name, stack] : g.fontStacks) {
        std::string text;
        auto log = g.tagLogs.find(name);
        if (log != g.tagLogs.end())
            for (const CScriptBlock& b : log->second)
                if (b.type == ScriptBlockType::Text) text += b.command;
        std::printf("  \"%s\": %s\n", name.c_str(), text.c_str());
    }
    std::printf("music: %s\n", g.bgmRemembered ? Param(g.bgmTag, "file").c_str() : "none");
    for (const auto& [id, block] : g.loopingEffects)
        std::printf("looping effect %s: %s\n", id.c_str(), Param(block, "file").c_str());
    vars.DumpAll(dump);
    PrintVariables(dump);
    // Exit code 2 tells a save that no longer fits the scripts apart from errors, which return 1.
    // Without -game, fits stays true because DescribeCaret returns before any check.
    if (!fits) {
        std::fprintf(stderr, "velmora-tool saveinfo: %s: does not fit the scripts of %s\n", path.c_str(),
                     game.c_str());
        return 2;
    }
    return 0;
}

} // namespace tool
} // namespace velmora
