// Small helpers shared by the harnesses: splitting one fuzz input into several, and handing bytes
// to readers that take a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FILE/CFile.h"

namespace velmora {
namespace fuzz {

// Consumes an input front to back, so one input can carry a selector byte and several parts.
class CInputSplitter {
public:
    CInputSplitter(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // The next byte, 0 when the input is used up.
    uint8_t Byte();
    // The next part: its length in `lengthBytes` little-endian bytes, then up to that many bytes.
    std::string Part(int lengthBytes = 1);
    // Everything not consumed yet.
    std::string Rest();

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A read-only file over bytes held in memory; the bytes must outlive it.
class CMemoryFile : public CFile {
public:
    CMemoryFile(const void* data, size_t size);
};

// A private folder under the temporary folder, created once per process; harnesses that need real
// files (archives with their volumes) write there.
const std::string& ScratchFolder();
// Writes `bytes` to `path` (whole file); true on failure.
bool WriteFile(const std::string& path, const std::string& bytes);

} // namespace fuzz
} // namespace velmora
