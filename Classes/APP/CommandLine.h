// The command line as the engine reads it: switches (`/key` or `-key`, each with an optional value)
// and positional items keyed "0", "1", ...
#pragma once

#include <map>
#include <string>

namespace velmora {

void ParseCommandLine(const std::string& text, std::map<std::string, std::string>& out);

// Joins argv items (without the program name) into one command line that ParseCommandLine reads
// back item for item: items with blanks (or empty ones) are quoted, and so are items starting with
// '/' that hold a second '/' or for which `pathExists` answers true, so that "/home/me/game" is a
// folder and "-shot /tmp/a.png" has its value, while "/fsr" stays a switch.
std::string JoinCommandLine(int argc, const char* const* argv,
                            bool (*pathExists)(const std::string&) = nullptr);

} // namespace velmora
