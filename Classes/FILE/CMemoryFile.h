// A read-only file over bytes in memory: decoders take a CFile, so bytes from anywhere (a fuzzer, a
// test, a network reply) go through the same code as a file on disk.
#pragma once

#include <string>

#include "FILE/CFile.h"

namespace velmora {

class CMemoryFile : public CFile {
public:
    // Copies `data`; `name` is what GetName answers (decoders derive related names from it).
    CMemoryFile(std::string data, std::string name);

    std::unique_ptr<CFile> Clone(bool share) override;
    bool Open(const std::string& path) override { return true; }
    size_t Read(void* buffer, size_t n) override;
    int Seek(int64_t offset, int origin) override;
    int64_t Tell() override { return static_cast<int64_t>(m_position); }
    int64_t GetSize() override { return static_cast<int64_t>(m_data.size()); }
    int Close() override { return 0; }
    std::string GetName() const override { return m_memoryName; }

private:
    std::string m_data;
    std::string m_memoryName;
    size_t m_position = 0;
};

} // namespace velmora
