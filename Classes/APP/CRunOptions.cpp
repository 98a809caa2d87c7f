#include "APP/CRunOptions.h"

#include <cerrno>
#include <cstdlib>

#include "APP/CDynamicVariables.h"
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformGl.h"

namespace velmora {

CRunOptions CRunOptions::FromArguments(const std::map<std::string, std::string>& args,
                                       std::vector<std::string>* warnings) {
    CRunOptions o;
    auto has = [&](const char* key) { return args.count(key) != 0; };
    auto value = [&](const char* key) { return args.at(key); };
    auto warn = [&](const std::string& text) {
        if (warnings) warnings->push_back(text);
    };
    o.headless = has("headless");
    o.autoClick = has("autoclick");
    o.forceSoftware = has("fsr");
    if (has("renderer")) o.renderer = value("renderer");
    if (has("maxframes")) {
        const std::string& v = value("maxframes");
        char* end = nullptr;
        errno = 0;
        unsigned long long n = std::strtoull(v.c_str(), &end, 10);
        if (v.empty() || v[0] == '-' || *end != '\0' || errno == ERANGE || n == 0)
            warn("-maxframes needs a positive number of frames, not \"" + v + "\"");
        else
            o.maxFrames = n;
    }
    if (has("input")) {
        std::string path = value("input");
        if (path.empty())
            warn("-input needs a file name");
        else if (path[0] != '/')
            path = Platform::GetCurrentDirectory() + "/" + path;
        o.inputFile = path;
    }
    if (has("audiodump")) {
        std::string path = value("audiodump");
        if (path.empty())
            warn("-audiodump needs a file name");
        else if (!o.headless)
            // A real sound card keeps its own time; only the fixed clock gives the same samples each run.
            warn("-audiodump works only with -headless; no sound is written");
        else
            o.audioDump = path[0] == '/' ? path : Platform::GetCurrentDirectory() + "/" + path;
    }
    return o;
}

bool CRunOptions::WantsOpenGL() const {
    if (forceSoftware || renderer == "soft") return false;
    if (CDynamicVariables::GetInstance()->GetBool("ini.ForceSoftwareRender")) return false;
    if (renderer == "gl") return true;
    // Without a GPU, OpenGL would be a CPU rasteriser: the engine's own CPU path draws layers faster.
    return !headless && Platform::HasGpuDevice();
}

} // namespace velmora
