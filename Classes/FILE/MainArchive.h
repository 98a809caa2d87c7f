// Which archive is the game's main archive on Linux, where the engine binary does not sit in the
// game folder beside the game's own files.
#pragma once

#include <string>

namespace velmora {

// In order: NAME.pfs when the game folder holds exactly one pair of NAME.pfs and a launcher NAME.exe
// (a folder made for Windows), NAME or NAME.sh (a Linux launcher), or the engine's executable itself
// is named NAME; else root.pfs in the game folder; else the one Windows .exe in the folder that has
// an archive appended; else the engine's own executable (a game shipped as one file, its archive
// appended to the ELF binary). Names in the folder match in any letter case. The result is ready for
// CPackFile::SetMainArchivePath.
std::string ChooseMainArchive(const std::string& executablePath, const std::string& gameDataPath);

} // namespace velmora
