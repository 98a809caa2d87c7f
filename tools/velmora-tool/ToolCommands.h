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
int RunDebug(const std::vector<std::string>& args);
int RunSaveInfo(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);
int RunTags(const std::vector<std::string>& args);
// The markdown tag reference that `tags` prints.
std::string TagReference();
int RunNew(const std::vector<std::string>& args);

// Names every volume the last mount had to leave out ("velmora-tool COMMAND: VOLUME: ..."); true
// when there was one, so the command can end with a failure status after doing what it could.
bool WarnAboutVolumes(const char* command);

} // namespace tool
} // namespace velmora
