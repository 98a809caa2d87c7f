// velmora-tool: the authoring tool. Each command lives in its own file and registers here.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ToolCommands.h"

namespace {

// One row of the command table: the word typed after velmora-tool, the function that gets the
// remaining arguments, and the line printed for help.
struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    const char* usage;
};

// The order here is the order of the usage listing.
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
    {"new", velmora::tool::RunNew,
     "new DIR [-title T] [-size 1280x720]   write a small complete game to build on: title, save, load and "
     "options screens, a message window with a quick menu, a backlog and a first scene"},
};

// Prints every command's usage line. Help asked for on stdout succeeds with 0; usage shown after
// an error goes to stderr and gives 1.
int Usage(FILE* out) {
    std::fprintf(out, "usage: velmora-tool COMMAND ...\n");
    for (const Command& c : kCommands) std::fprintf(out, "  velmora-tool %s\n", c.usage);
    return out == stdout ? 0 : 1;
}

// Linear search by exact, case-sensitive name. It returns null for an unknown word so that main
// can report it.
const Command* Find(const char* name) {
    for (const Command& c : kCommands)
        if (!std::strcmp(name, c.name)) return &c;
    return nullptr;
}

bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    // Everything after the command word; it is empty when only the command was given.
    std::vector<std::string> args(argv + 2, argv + argc);
    const bool helpWord = !std::strcmp(argv[1], "help");
    // A bare help with no command after it, or -h or --help as the first word, lists every command
    // on stdout.
    if (IsHelp(argv[1]) || (helpWord && args.empty())) return Usage(stdout);
    // After help, the next word is the command to look up, so velmora-tool help ls finds ls.
    const Command* c = Find(helpWord ? args[0].c_str() : argv[1]);
    if (!c) {
        std::fprintf(stderr, "velmora-tool: unknown command \"%s\"\n", helpWord ? args[0].c_str() : argv[1]);
        return Usage(stderr);
    }
    // `velmora-tool help run` and `velmora-tool run --help` print that command's usage. "--help" is
    // looked for anywhere, "-h" only first, where no command takes a value.
    if (helpWord || (!args.empty() && IsHelp(args[0])) ||
        std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::printf("usage: velmora-tool %s\n", c->usage);
        return 0;
    }
    // The command sees only its own arguments: for velmora-tool ls a.pfs, args holds just a.pfs.
    // Its return value becomes the exit status.
    return c->run(args);
}
