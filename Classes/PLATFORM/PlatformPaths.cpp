// Executable path, environment and the special folders, mapped onto the XDG base directories.
#include "PLATFORM/Platform.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace velmora {
namespace Platform {

std::string GetEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string GetExecutablePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

namespace {

std::string Home() { return GetEnv("HOME"); }

std::string XdgDir(const char* var, const char* fallbackBelowHome) {
    std::string v = GetEnv(var);
    if (!v.empty() && v[0] == '/') return v;
    std::string home = Home();
    return home.empty() ? std::string() : home + "/" + fallbackBelowHome;
}

} // namespace

std::string GetSpecialFolderPath(int csidl) {
    switch (csidl) {
    case 0x00: // CSIDL_DESKTOP
    case 0x10: // CSIDL_DESKTOPDIRECTORY
    case 0x19: // CSIDL_COMMON_DESKTOPDIRECTORY
        return Home().empty() ? std::string() : Home() + "/Desktop";
    case 0x05: // CSIDL_PERSONAL (My Documents)
    case 0x28: // CSIDL_PROFILE
    case 0x2e: // CSIDL_COMMON_DOCUMENTS
        return Home();
    case 0x0d: // CSIDL_MYMUSIC
        return Home().empty() ? std::string() : Home() + "/Music";
    case 0x0e: // CSIDL_MYVIDEO
        return Home().empty() ? std::string() : Home() + "/Videos";
    case 0x27: // CSIDL_MYPICTURES
        return Home().empty() ? std::string() : Home() + "/Pictures";
    case 0x1a: // CSIDL_APPDATA
    case 0x1c: // CSIDL_LOCAL_APPDATA
    case 0x23: // CSIDL_COMMON_APPDATA: per-user here, since shared data folders are not writable
        return XdgDir("XDG_DATA_HOME", ".local/share");
    case 0x20: // CSIDL_INTERNET_CACHE
        return XdgDir("XDG_CACHE_HOME", ".cache");
    default:
        return std::string();
    }
}

} // namespace Platform
} // namespace velmora
