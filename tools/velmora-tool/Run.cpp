// velmora-tool run: boots a game without a window and runs it until its script ends or first waits,
// so authors can check a script's flow and messages from a terminal.
#include <cstdio>
#include <cstdlib>

#include "APP/CDynamicVariables.h"
#include "APP/Entry.h"
#include "FILE/CPackFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

int RunRun(const std::vector<std::string>& args) {
    std::string game, dumpPath;
    int level = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-debuglevel" && i + 1 < args.size()) {
            level = std::atoi(args[++i].c_str());
        } else if (args[i] == "-dumpvars" && i + 1 < args.size()) {
            dumpPath = args[++i];
            if (!dumpPath.empty() && dumpPath[0] != '/') dumpPath = Platform::GetCurrentDirectory() + "/" + dumpPath;
        } else if (!args[i].empty() && args[i][0] == '-') {
            std::fprintf(stderr, "velmora-tool run: unknown option \"%s\"\n", args[i].c_str());
            return 1;
        } else if (game.empty()) {
            game = args[i];
        } else {
            std::fprintf(stderr, "velmora-tool run: more than one game folder given\n");
            return 1;
        }
    }
    if (game.empty()) {
        std::fprintf(stderr, "usage: velmora-tool run GAME_DIR [-debuglevel N] [-dumpvars FILE]\n");
        return 1;
    }
    Platform::SetHeadless(true);
    CVelmoraPackFileFactory files;
    if (OpenGameFolder(game, Platform::GetExecutablePath(), files)) {
        std::fprintf(stderr, "velmora-tool run: %s: not a game folder\n", game.c_str());
        return 1;
    }
    int status = 0;
    {
        CVelmora engine(files);
        if (engine.Init()) {
            std::fprintf(stderr, "velmora-tool run: %s: the boot script \"%s\" cannot be loaded\n", game.c_str(),
                         CDynamicVariables::GetInstance()->GetString("ini.Boot").c_str());
            status = 2;
        } else {
            engine.SetLogSink([](int, const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout); });
            if (level >= 0) engine.SetDiagnostics(1, level);
            engine.Step(0);
            if (!engine.IsExit()) {
                const CVelmora::CCaret& caret = engine.Caret();
                std::fprintf(stderr, "velmora-tool run: waiting in state %d at %s, block %d\n", caret.state,
                             caret.file.c_str(), caret.index);
            }
            if (!dumpPath.empty() && engine.DumpVariables(dumpPath)) {
                std::fprintf(stderr, "velmora-tool run: %s: cannot be written\n", dumpPath.c_str());
                status = 1;
            }
        }
    }
    CDynamicVariables::DestroyInstance();
    return status;
}

} // namespace tool
} // namespace velmora
