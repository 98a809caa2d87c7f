/*
 * Serves files from a shared, read-only map of names to bytes. Open finds the exact name and keeps
 * a pointer to the map's string, and Read, Seek and Tell move a position over it. The factory
 * builds a new map on every Set, so files created earlier keep the old map alive through their
 * shared pointer and their data pointers stay valid.
 */
#include "FILE/CMemoryFile.h"

#include <cstring>

namespace velmora {

CMemoryFile::CMemoryFile(std::string data, const std::string& name)
    : m_files(std::make_shared<const std::map<std::string, std::string>>(
          std::map<std::string, std::string>{{name, std::move(data)}})) {
    (void)Open(name);
}

std::unique_ptr<CFile> CMemoryFile::Clone(bool share) {
    auto clone = std::make_unique<CMemoryFile>(m_files);
    // A shared clone copies the data pointer and position; it holds m_files too, so the string
    // stays alive. Cloning a closed file gives a closed file.
    if (share && m_data) {
        clone->m_data = m_data;
        clone->m_position = m_position;
        clone->m_name = m_name;
    }
    return clone;
}

bool CMemoryFile::Open(const std::string& path) {
    Close();
    if (!m_files) return true;
    auto it = m_files->find(path);
    if (it == m_files->end()) return true;
    m_data = &it->second;
    m_position = 0;
    m_name = path;
    return false;
}

size_t CMemoryFile::Read(void* buffer, size_t n) {
    // Seek may leave the position past the end; a read there returns 0.
    if (!m_data || m_position >= static_cast<int64_t>(m_data->size())) return 0;
    size_t left = m_data->size() - static_cast<size_t>(m_position);
    if (n > left) n = left;
    std::memcpy(buffer, m_data->data() + m_position, n);
    m_position += static_cast<int64_t>(n);
    return n;
}

int CMemoryFile::Seek(int64_t offset, int origin) {
    if (!m_data) return -1;
    int64_t base = origin == 0 ? 0 : origin == 1 ? m_position : static_cast<int64_t>(m_data->size());
    // Only a negative target is rejected, so seeking past the end is allowed; with 10 bytes,
    // Seek(-3, 2) gives position 7.
    if (origin < 0 || origin > 2 || base + offset < 0) return -1;
    m_position = base + offset;
    return 0;
}

int CMemoryFile::Close() {
    if (!m_data) return -1;
    m_data = nullptr;
    m_position = 0;
    m_name.clear();
    return 0;
}

void CMemoryFileFactory::Set(const std::string& name, std::string bytes) {
    // Copy on write: open files keep pointing at the map they opened from.
    auto next = std::make_shared<std::map<std::string, std::string>>(*m_files);
    (*next)[name] = std::move(bytes);
    m_files = std::move(next);
}

} // namespace velmora
