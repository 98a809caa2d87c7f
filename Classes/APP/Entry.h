// The engine's entry sequence: command line, game and save folders, main archive, configuration,
// screen-saver modes, then the main window and its loop.
#pragma once

#include <string>

namespace velmora {

class CFileFactory;

// Makes `gameDir` the current directory and `GameDataPath`, chooses the main archive and reads
// system.ini through `files`. True when the folder cannot be entered.
[[nodiscard]] bool OpenGameFolder(const std::string& gameDir, const std::string& exePath, CFileFactory& files);

// Exit status: 0 when the game ended, 2 when it could not boot, 3 when -maxframes ran out.
int RunEntry(int argc, char** argv);

} // namespace velmora
