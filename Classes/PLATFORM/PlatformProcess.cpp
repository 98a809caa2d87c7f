// Native libraries and the desktop's URL opener.
#include "PLATFORM/Platform.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace velmora {
namespace Platform {

NativeLibrary::~NativeLibrary() {
    if (m_handle) dlclose(m_handle);
}

bool NativeLibrary::Open(const std::string& name) {
    // Games name Windows libraries; "name.dll" also finds "name.so" and "libname.so" here.
    std::vector<std::string> candidates = {name};
    std::string base = name;
    if (base.size() > 4 && (base.compare(base.size() - 4, 4, ".dll") == 0 || base.compare(base.size() - 4, 4, ".DLL") == 0))
        base.resize(base.size() - 4);
    candidates.push_back(base + ".so");
    size_t slash = base.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? base : base.substr(slash + 1);
    candidates.push_back(dir + "lib" + file + ".so");
    for (const std::string& c : candidates) {
        // A bare name would search the system library path; names are taken relative to the game.
        std::string path = c.find('/') == std::string::npos ? "./" + c : c;
        if ((m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))) return false;
    }
    return true;
}

bool NativeLibrary::OpenInstalled(const std::string& fileName, std::string& error) {
    if ((m_handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL))) return false;
    const char* why = dlerror();
    error = why ? why : fileName + ": cannot be loaded";
    return true;
}

void* NativeLibrary::Find(const std::string& symbol) const {
    return m_handle ? dlsym(m_handle, symbol.c_str()) : nullptr;
}

bool OpenUrl(const std::string& url) {
    // The URL is one argument of the opener, never text for a shell.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return true;
    // Never wait for the opener inside a frame; earlier ones are reaped as they finish.
    static std::vector<pid_t> children;
    children.push_back(pid);
    for (auto it = children.begin(); it != children.end();)
        it = waitpid(*it, nullptr, WNOHANG) != 0 ? children.erase(it) : it + 1;
    return false;
}

} // namespace Platform
} // namespace velmora
