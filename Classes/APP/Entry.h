// The engine's entry sequence: command line, game and save folders, main archive, configuration,
// screen-saver modes, then the main window and its loop.
#pragma once

#include <string>

#include "APP/CEngineClient.h"

namespace velmora {

class CFileFactory;
struct CRunOptions;

// Makes `gameDir` the current directory and `GameDataPath`, chooses the main archive and reads
// system.ini through `files`. True when the folder cannot be entered.
[[nodiscard]] bool OpenGameFolder(const std::string& gameDir, const std::string& exePath, CFileFactory& files);

// After OpenGameFolder: creates the save folder, then the main window (which boots the engine) and
// runs its loop, exactly as the engine binary does. Returns the exit status, or -1 when the game
// cannot start, with what failed in `error`.
int RunGame(const CRunOptions& options, CFileFactory& files, const CEngineClient::ExitOutputs& outputs,
            std::string& error);
// Lets go of the process-wide objects a run made (configuration, input, video).
void EndRun();

// Exit status: 0 when the game ended, 2 when it could not boot, 3 when -maxframes ran out.
int RunEntry(int argc, char** argv);

} // namespace velmora
