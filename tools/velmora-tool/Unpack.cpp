#include <cstdio>

#include "ToolCommands.h"

namespace velmora {
namespace tool {

int RunUnpack(const std::vector<std::string>& args) {
    std::fprintf(stderr, "velmora-tool unpack: not available yet\n");
    return 1;
}

} // namespace tool
} // namespace velmora
