// Helpers shared by the unit tests.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace velmora {
namespace test {

// A fresh, empty folder below the build tree, removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    // Path of `relative` inside the folder.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }
    // Writes a file (creating folders on the way) and returns its full path.
    std::string Write(const std::string& relative, const std::string& content) const;

private:
    std::string m_path;
};

std::string ReadFileBytes(const std::string& path);
// The "name=value" lines of an engine's -dumpvars file; empty when there is none.
std::map<std::string, std::string> ReadVariableDump(const std::string& path);
// Runs a command through the shell and returns its exit status; its output goes to `output`.
int RunCommand(const std::string& command, std::string* output = nullptr);
// Runs `work` in a child process and returns how far the child's peak resident memory (getrusage)
// rose above what it started with, in kilobytes; -1 when `work` returned false. The child is killed
// as soon as it passes `ceilingKb` (the result is then ceilingKb + 1), so a regression that would
// take gigabytes fails in a moment instead of exhausting the machine.
long PeakMemoryGrowthKb(const std::function<bool()>& work, long ceilingKb);
// Paths of the binaries under test.
std::string EngineBinary();
std::string ToolBinary();

} // namespace test
} // namespace velmora
