// velmora-tool run: boots a game without a window and runs it until its script ends or first waits,
// so authors can check a script's flow and messages from a terminal.
#include <cstdio>
#include <cstdlib>

#include "APP/CDynamicVariables.h"
#include "APP/CEngineClient.h"
#include "APP/CRunOptions.h"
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
    // The engine's own set-up, headless: window and graphics tags, save folder, key roles, one
    // frame. Whatever this reports, the game reports too.
    Platform::SetHeadless(true);
    CVelmoraPackFileFactory files;
    if (OpenGameFolder(game, Platform::GetExecutablePath(), files)) {
        std::fprintf(stderr, "velmora-tool run: %s: not a game folder\n", game.c_str());
        EndRun();
        return 1;
    }
    if (level >= 0) {
        CDynamicVariables* vars = CDynamicVariables::GetInstance();
        vars->SetInt("ini.DebugMode", 1);
        vars->SetInt("ini.DebugLevel", level);
    }
    CRunOptions options;
    options.headless = true;
    options.maxFrames = 1; // the first frame runs the script until it first waits
    CEngineClient::ExitOutputs outputs;
    outputs.dumpPath = dumpPath;
    outputs.report = [](CVelmora& engine) {
        engine.FlushLog();
        if (engine.IsExit()) return;
        const CVelmora::CCaret& caret = engine.Caret();
        std::fprintf(stderr, "velmora-tool run: waiting in state %d at %s, block %d\n", caret.state,
                     caret.file.c_str(), caret.index);
    };
    std::string error;
    int status = RunGame(options, files, outputs, error);
    if (status < 0) {
        std::fprintf(stderr, "velmora-tool run: %s: %s\n", game.c_str(), error.c_str());
        status = 2;
    } else {
        status = 0;
    }
    EndRun();
    return status;
}

} // namespace tool
} // namespace velmora
