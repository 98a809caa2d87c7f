#include <cstdio>

#include "ToolCommands.h"

namespace velmora {
namespace tool {

int RunList(const std::vector<std::string>& args) {
    std::fprintf(stderr, "velmora-tool ls: not available yet\n");
    return 1;
}

} // namespace tool
} // namespace velmora
