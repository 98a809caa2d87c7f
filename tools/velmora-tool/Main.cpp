// velmora-tool: the authoring tool. Each command lives in its own file and registers here.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ToolCommands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    const char* usage;
};

const Command kCommands[] = {
    {"parse", velmora::tool::RunParse, "parse FILE [-charset utf-8|sjis]   print the blocks of a script"},
    {"pack", velmora::tool::RunPack,
     "pack DIR OUT.pfs [-format pf0|pf1|pf2|pf3] [-names sjis] [-volume-size N]   build an archive"},
    {"ls", velmora::tool::RunList, "ls ARCHIVE [-names sjis]   list entry names and sizes"},
    {"run", velmora::tool::RunRun,
     "run GAME_DIR [-debuglevel N] [-dumpvars FILE]   run a game without a window until it ends or waits"},
    {"unpack", velmora::tool::RunUnpack, "unpack ARCHIVE DIR [-names sjis]   extract every entry"},
    {"eval", velmora::tool::RunEval,
     "eval EXPR [-set name=value]... [-charset utf-8|sjis]   print what a $ reference to EXPR gives"},
    {"text", velmora::tool::RunText,
     "text OUT.png TEXT [face=F size=N style=outline,shadow color=0xRRGGBB ...]   render text to a PNG"},
    {"debug", velmora::tool::RunDebug,
     "debug log [NAME] [-seconds N] | var PORT NAME | vars PORT | trace PORT | lua PORT FUNCTION FILE   "
     "read a running game's log (DEBUG_MODE=2) or ask its debug server (DEBUG_SERVER=PORT)"},
    {"check", velmora::tool::RunCheck,
     "check GAME_DIR   report script mistakes (file:line: error|warning: message) without running the game"},
    {"tags", velmora::tool::RunTags, "tags   print the tag reference (markdown) from the engine's tag table"},
    {"saveinfo", velmora::tool::RunSaveInfo,
     "saveinfo FILE [-game DIR]   print what a save holds; with -game, whether the game's scripts still fit "
     "it"},
};

int Usage(FILE* out) {
    std::fprintf(out, "usage: velmora-tool COMMAND ...\n");
    for (const Command& c : kCommands) std::fprintf(out, "  velmora-tool %s\n", c.usage);
    return out == stdout ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    if (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help"))
        return Usage(stdout);
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands)
        if (!std::strcmp(argv[1], c.name)) return c.run(args);
    std::fprintf(stderr, "velmora-tool: unknown command \"%s\"\n", argv[1]);
    return Usage(stderr);
}
