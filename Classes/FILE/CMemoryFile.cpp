#include "FILE/CMemoryFile.h"

#include <cstring>

namespace velmora {

CMemoryFile::CMemoryFile(std::string data, std::string name)
    : m_data(std::move(data)), m_memoryName(std::move(name)) {}

std::unique_ptr<CFile> CMemoryFile::Clone(bool share) {
    auto clone = std::make_unique<CMemoryFile>(m_data, m_memoryName);
    if (share) clone->m_position = m_position;
    return clone;
}

size_t CMemoryFile::Read(void* buffer, size_t n) {
    if (m_position >= m_data.size()) return 0;
    size_t count = std::min(n, m_data.size() - m_position);
    std::memcpy(buffer, m_data.data() + m_position, count);
    m_position += count;
    return count;
}

int CMemoryFile::Seek(int64_t offset, int origin) {
    int64_t base = origin == 0   ? 0
                   : origin == 1 ? static_cast<int64_t>(m_position)
                                 : static_cast<int64_t>(m_data.size());
    int64_t target = base + offset;
    if (target < 0) return -1;
    m_position = static_cast<size_t>(target);
    return 0;
}

} // namespace velmora
