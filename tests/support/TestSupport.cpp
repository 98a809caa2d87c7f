/*
 * Helpers for tests that run as whole processes: scratch directories under the build tree,
 * whole-file reads, parsing of KEY=VALUE dumps, shell commands with captured output and exit code,
 * peak memory growth measured in a forked child, and where the engine and tool binaries are.
 * Binary paths come from environment variables and fall back to the build directory.
 */
#include "support/TestSupport.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    fs::path base = fs::path(VELMORA_BINARY_DIR) / "test-tmp";
    fs::create_directories(base);
    // The pid and a process-wide counter keep parallel test processes and several TempDirs in one
    // process apart. A leftover directory with the same name is emptied first.
    m_path = (base / ("t" + std::to_string(getpid()) + "_" + std::to_string(counter++))).string();
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
    fs::path p = fs::path(m_path) / relative;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete when its
    // path is returned. Write errors are not reported.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::map<std::string, std::string> ReadVariableDump(const std::string& path) {
    std::map<std::string, std::string> vars;
    std::istringstream lines(ReadFileBytes(path));
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        // The split is at the first '=', so "a=b=c" gives a → "b=c". Lines without '=' are
        // skipped, and a repeated key keeps its last value.
        if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return vars;
}

int RunCommand(const std::string& command, std::string* output) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf;
    std::string out;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int status = pclose(p);
    if (output) *output = out;
    // -1 covers a failed popen and death by signal, and it never equals an exit status, which is 0
    // to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static std::string FromEnv(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset.
    return v && *v ? std::string(v) : std::string(VELMORA_BINARY_DIR) + "/" + fallback;
}

namespace {

long ResidentKilobytes(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    long pages = 0, resident = 0;
    FILE* f = std::fopen(path, "r");
    // The second field of statm is resident pages. An unreadable file gives 0 kilobytes.
    if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    if (f) std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

// The work runs in a forked child so its allocations never touch this process. The child reports
// ru_maxrss (kilobytes on Linux) minus its starting resident size, or -1 if work returned false.
// The parent polls every 2 ms and kills the child once it grows more than ceilingKb past the
// parent's size before the fork. A child killed that way sends no report and so reads as ceilingKb
// + 1.
long PeakMemoryGrowthKb(const std::function<bool()>& work, long ceilingKb) {
    int report[2];
    if (pipe(report)) return -1;
    const long before = ResidentKilobytes(getpid());
    const pid_t child = fork();
    if (child == 0) {
        const long start = ResidentKilobytes(getpid());
        long growth = -1;
        if (work()) {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            growth = usage.ru_maxrss - start;
        }
        _exit(write(report[1], &growth, sizeof growth) == sizeof growth ? 0 : 1);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (ResidentKilobytes(child) - before > ceilingKb) kill(child, SIGKILL);
        usleep(2000);
    }
    long growth = -1;
    if (read(report[0], &growth, sizeof growth) != sizeof growth) growth = ceilingKb + 1; // killed
    close(report[0]);
    return growth;
}

std::string EngineBinary() { return FromEnv("VELMORA", "velmora"); }
std::string ToolBinary() { return FromEnv("VELMORA_TOOL", "velmora-tool"); }

} // namespace test
} // namespace velmora
