// Builders for hand-made archives (including broken ones) and a fixture that runs each test inside
// its own game folder with an empty archive cache.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FILE/CPackFile.h"
#include "PLATFORM/Platform.h"
#include "support/TestSupport.h"

namespace velmora {
namespace test {

inline std::string LE32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

inline std::string Str(const std::string& s) {
    return LE32(static_cast<uint32_t>(s.size())) + s;
}

using Entries = std::vector<std::pair<std::string, std::string>>; // name, content

// A pf0 archive whose offsets are relative to its own start.
inline std::string MakePf0(const Entries& entries) {
    std::string head = "pf0" + LE32(static_cast<uint32_t>(entries.size()));
    uint32_t offset = static_cast<uint32_t>(7 + entries.size() * 268);
    std::string data;
    for (const auto& e : entries) {
        std::string name = e.first;
        name.resize(260, '\0');
        head += name + LE32(offset) + LE32(static_cast<uint32_t>(e.second.size()));
        offset += static_cast<uint32_t>(e.second.size());
        data += e.second;
    }
    return head + data;
}

// A pf2 archive placed at `base` within its file (offsets are absolute in that file).
inline std::string MakePf2(const Entries& entries, uint32_t base = 0) {
    uint32_t indexSize = 8;
    for (const auto& e : entries)
        indexSize += 12 + static_cast<uint32_t>(e.first.size());
    uint32_t offset = base + 7 + indexSize;
    std::string index = LE32(0) + LE32(static_cast<uint32_t>(entries.size()));
    std::string data;
    for (const auto& e : entries) {
        index += Str(e.first) + LE32(offset) + LE32(static_cast<uint32_t>(e.second.size()));
        offset += static_cast<uint32_t>(e.second.size());
        data += e.second;
    }
    return "pf2" + LE32(indexSize) + index + data;
}

inline std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// Runs velmora-tool with `args`; returns the exit status and fills `output` (stdout and stderr).
inline int Tool(const std::string& args, std::string* output = nullptr) {
    return RunCommand(Quote(ToolBinary()) + " " + args, output);
}

class GameFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = Platform::GetCurrentDirectory();
        ASSERT_FALSE(Platform::SetCurrentDirectory(m_dir.Path()));
        CPackFile::ClearCache();
        CPackFile::SetMainArchivePath("root.pfs");
    }
    void TearDown() override {
        CPackFile::ClearCache();
        (void)Platform::SetCurrentDirectory(m_previous);
    }
    // Packs the folder `source` (relative to the game folder) into `archive` with extra tool options.
    void Pack(const std::string& source, const std::string& archive, const std::string& options = "") {
        std::string out;
        ASSERT_EQ(Tool("pack " + Quote(m_dir / source) + " " + Quote(m_dir / archive) + " " + options, &out),
                  0)
            << out;
    }
    // The content of `name` opened through a pack file, or "<missing>".
    static std::string OpenAndRead(const std::string& name) {
        CVelmoraPackFile f;
        if (f.Open(name)) return "<missing>";
        std::string got;
        if (f.ReadAll(got)) return "<unreadable>";
        return got;
    }

    TempDir m_dir;
    std::string m_previous;
};

} // namespace test
} // namespace velmora
