#include <cstdio>

#include "ToolCommands.h"

namespace velmora {
namespace tool {

int RunParse(const std::vector<std::string>& args) {
    std::fprintf(stderr, "velmora-tool parse: not available yet\n");
    return 1;
}

} // namespace tool
} // namespace velmora
