// Native libraries and the desktop's URL opener.
#include "PLATFORM/Platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

bool RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string& output,
                std::string& error) {
    output.clear();
    if (argv.empty()) {
        error = "no program named";
        return true;
    }
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return true;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return true;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        error = argv[0] + ": " + std::strerror(spawned);
        return true;
    }
    // Feed and drain together: a child that answers before it has read everything would otherwise
    // block on a full pipe while we block writing to it.
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    } else {
        fcntl(in[1], F_SETFL, O_NONBLOCK);
    }
    // A child gone before it read all its input must not end this process with SIGPIPE.
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    char buffer[16384];
    for (;;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (poll(fds, in[1] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (in[1] >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
            if (written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n > 0) output.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) break;
        }
    }
    // Swallow a SIGPIPE raised for this thread before the mask comes off.
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = argv[0] + ": exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return true;
    }
    return false;
}

} // namespace Platform
} // namespace velmora
