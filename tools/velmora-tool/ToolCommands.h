// The commands of velmora-tool. Each returns the process exit status (0 success) and prints its
// errors as "velmora-tool COMMAND: FILE: reason" on standard error.
#pragma once

#include <string>
#include <vector>

namespace velmora {
namespace tool {

int RunParse(const std::vector<std::string>& args);
int RunPack(const std::vector<std::string>& args);
int RunList(const std::vector<std::string>& args);
int RunRun(const std::vector<std::string>& args);
int RunUnpack(const std::vector<std::string>& args);
int RunEval(const std::vector<std::string>& args);
int RunText(const std::vector<std::string>& args);

} // namespace tool
} // namespace velmora
