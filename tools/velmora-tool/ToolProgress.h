// A one-line progress display for long archive runs, shown only on a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {
namespace tool {

class CToolProgress {
public:
    // Shown when standard error is a terminal and the run is long (many entries or many bytes).
    CToolProgress(const char* verb, uint64_t totalEntries, uint64_t totalBytes);
    ~CToolProgress();
    void Step(uint64_t bytes);

private:
    const char* m_verb;
    uint64_t m_totalEntries, m_totalBytes;
    uint64_t m_entries = 0, m_bytes = 0;
    int m_lastPercent = -1;
    bool m_show;
};

} // namespace tool
} // namespace velmora
