// Files whose bytes are in memory: what tools, tests and fuzzers hand to code that reads through a
// CFileFactory, so a reader can be driven with exactly the bytes given and nothing from the disk.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "FILE/CFile.h"

namespace velmora {

class CMemoryFile : public CFile {
public:
    // The bytes are shared, not copied; a null pointer makes every open fail.
    explicit CMemoryFile(std::shared_ptr<const std::map<std::string, std::string>> files)
        : m_files(std::move(files)) {}
    // One file of these bytes under `name`, already open: for a decoder handed bytes from anywhere
    // (a fuzzer, a test, a network reply).
    CMemoryFile(std::string data, const std::string& name);
    std::unique_ptr<CFile> Clone(bool share) override;
    // Only exact names are found.
    [[nodiscard]] bool Open(const std::string& path) override;
    size_t Read(void* buffer, size_t n) override;
    int Seek(int64_t offset, int origin) override;
    int64_t Tell() override { return m_data ? m_position : -1; }
    int64_t GetSize() override { return m_data ? static_cast<int64_t>(m_data->size()) : 0; }
    int Close() override;
    bool IsOpen() const override { return m_data != nullptr; }

private:
    std::shared_ptr<const std::map<std::string, std::string>> m_files;
    const std::string* m_data = nullptr;
    int64_t m_position = 0;
};

class CMemoryFileFactory : public CFileFactory {
public:
    CMemoryFileFactory() : m_files(std::make_shared<std::map<std::string, std::string>>()) {}
    // Adds or replaces a file; files opened before keep the bytes they had.
    void Set(const std::string& name, std::string bytes);
    std::unique_ptr<CFile> Create() override { return std::make_unique<CMemoryFile>(m_files); }

private:
    std::shared_ptr<std::map<std::string, std::string>> m_files;
};

} // namespace velmora
