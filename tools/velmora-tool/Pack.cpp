#include <cstdio>

#include "ToolCommands.h"

namespace velmora {
namespace tool {

int RunPack(const std::vector<std::string>& args) {
    std::fprintf(stderr, "velmora-tool pack: not available yet\n");
    return 1;
}

} // namespace tool
} // namespace velmora
