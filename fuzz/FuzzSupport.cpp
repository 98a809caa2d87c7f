/*
 * Backs the fuzz helpers: a name-to-harness registry, a cursor that hands out bytes,
 * length-prefixed parts and the remainder without reading past the input, a file over memory, and
 * one scratch folder per process. The registry is a function-local static, so registrations made
 * from other files' static initializers find it built whatever the initialization order.
 */
#include "FuzzSupport.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "FuzzTarget.h"

namespace velmora {
namespace fuzz {

std::map<std::string, Entry>& Harnesses() {
    static std::map<std::string, Entry> harnesses;
    return harnesses;
}

bool Register(const char* name, Entry entry) {
    // A second registration under the same name replaces the first.
    Harnesses()[name] = entry;
    return true;
}

uint8_t CInputSplitter::Byte() {
    return m_at < m_size ? m_data[m_at++] : 0;
}

std::string CInputSplitter::Part(int lengthBytes) {
    size_t n = 0;
    for (int i = 0; i < lengthBytes; ++i)
        n |= static_cast<size_t>(Byte()) << (8 * i);
    // Clamped to what is left, e.g. length bytes 0x10 0x27 ask for 10000 but with 50 bytes left
    // the part is 50; `m_at` never exceeds `m_size`, so the subtraction cannot wrap.
    if (n > m_size - m_at) n = m_size - m_at;
    std::string part(reinterpret_cast<const char*>(m_data + m_at), n);
    m_at += n;
    return part;
}

std::string CInputSplitter::Rest() {
    std::string rest(reinterpret_cast<const char*>(m_data + m_at), m_size - m_at);
    m_at = m_size;
    return rest;
}

CMemoryFile::CMemoryFile(const void* data, size_t size) {
    // fmemopen refuses a zero-length buffer.
    m_handle = size ? fmemopen(const_cast<void*>(data), size, "rb") : fopen("/dev/null", "rb");
    m_name = "fuzz-input";
}

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        return pattern;
    }();
    static const bool removedAtExit = [] {
        // rmdir removes only an empty folder, so harnesses must delete their own files.
        atexit([] { rmdir(ScratchFolder().c_str()); });
        return true;
    }();
    (void)removedAtExit;
    return folder;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    // A file that cannot be opened and a failed close both count as failure.
    if (!f) return true;
    const bool failed = fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size();
    return fclose(f) != 0 || failed;
}

} // namespace fuzz
} // namespace velmora
