/*
 * Counts finished entries and bytes for an archive command and, on a terminal, keeps rewriting one
 * stderr line with the running totals and a percentage.
 */
#include "ToolProgress.h"

#include <cstdio>
#include <unistd.h>

namespace velmora {
namespace tool {

namespace {
// A run counts as long past 300 entries or 64 MiB (64 << 20 bytes); shorter runs show nothing.
constexpr uint64_t kLongRunEntries = 300;
constexpr uint64_t kLongRunBytes = 64ull << 20;
} // namespace

CToolProgress::CToolProgress(const char* verb, uint64_t totalEntries, uint64_t totalBytes)
    : m_verb(verb), m_totalEntries(totalEntries), m_totalBytes(totalBytes),
      m_show(isatty(fileno(stderr)) && (totalEntries > kLongRunEntries || totalBytes > kLongRunBytes)) {}

CToolProgress::~CToolProgress() {
    // Ends the rewritten line only if one was printed.
    if (m_show && m_lastPercent >= 0) std::fprintf(stderr, "\n");
}

void CToolProgress::Step(uint64_t bytes) {
    ++m_entries;
    m_bytes += bytes;
    if (!m_show) return;
    // Progress by bytes when there are any, so one huge movie does not look like a hang.
    const int percent = m_totalBytes
                            ? static_cast<int>(m_bytes * 100 / m_totalBytes)
                            : static_cast<int>(m_entries * 100 / (m_totalEntries ? m_totalEntries : 1));
    // Printing only when the whole percentage changes limits the output to about 101 writes.
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    std::fprintf(stderr, "\r%s %llu/%llu entries, %llu/%llu MiB (%d%%)", m_verb,
                 static_cast<unsigned long long>(m_entries), static_cast<unsigned long long>(m_totalEntries),
                 static_cast<unsigned long long>(m_bytes >> 20),
                 static_cast<unsigned long long>(m_totalBytes >> 20), percent);
    std::fflush(stderr);
}

} // namespace tool
} // namespace velmora
