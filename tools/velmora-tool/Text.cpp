// velmora-tool text: renders a line of text with the engine's fonts and layout into a PNG with
// alpha, for title images and for checking how a face name resolves. The parameters are the font
// property words a message layer takes (face, size, style, color, outlinecolor, …).
#include <cstdio>
#include <string>

#include "TextPicture.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

int RunText(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: velmora-tool text OUT.png TEXT [name=value]...\n");
        return 1;
    }
    CSurface out;
    std::string error;
    if (RenderText(args[1], std::vector<std::string>(args.begin() + 2, args.end()), out, error)) {
        std::fprintf(stderr, "velmora-tool text: %s\n", error.c_str());
        return 1;
    }
    if (WritePng(out, args[0])) {
        std::fprintf(stderr, "velmora-tool text: %s: cannot write it\n", args[0].c_str());
        return 1;
    }
    return 0;
}

} // namespace tool
} // namespace velmora
