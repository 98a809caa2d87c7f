// One glyph record of a pre-rendered ".rft" font, shown as a whole file (a window on the font file),
// so that the image loaders decode it like any other image.
//
// File layout (little-endian): a 4-byte magic "rft0" … "rft3", then one 8-byte index entry
// (absolute offset, length) per code of the magic's code table, in table order. An "rft3" file keeps
// INI text (section FONT) in the record of code 0; CHARSET=UTF-8 there selects the Unicode table.
//
// Every index entry is checked against the file: a record that reaches past its end is refused.
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FILE/CFile.h"

namespace velmora {

class CRenderedFontFile : public CFile {
public:
    explicit CRenderedFontFile(CFileFactory& files) : m_files(files) {}
    ~CRenderedFontFile() override;

    // Opens the record of `code` in the file `name` (or `name` + ".rft").
    [[nodiscard]] bool OpenGlyph(const std::string& name, uint16_t code);
    // 0 for "rft0", 1 for "rft1" and "rft2", 3 for "rft3".
    int GetVersion() const { return m_version; }
    bool IsColor32() const { return m_color32; }

    // A plain open by name always fails: only records open.
    [[nodiscard]] bool Open(const std::string& path) override;
    std::unique_ptr<CFile> Clone(bool share) override;
    size_t Read(void* buffer, size_t n) override;
    int Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    int64_t GetSize() override { return m_length; }
    int Close() override;
    bool IsOpen() const override { return m_file && m_file->IsOpen(); }
    std::string GetName() const override { return m_fileName; }

    // Where the index entry of `code` sits in a file of that magic (and table, for "rft3"); false
    // when the magic is unknown or the code is in no range of its table.
    static bool IndexOffset(const char magic[4], bool utf8, uint16_t code, uint32_t& offset);
    // The FONT section of an "rft3" metadata record (INI text). Missing integers read as 0.
    struct CMetadata {
        bool utf8 = false; // CHARSET is exactly "UTF-8"
        int strikeoutSize = 0, strikeoutPosition = 0;
        int underlineSize = 0, underlinePosition = 0;
        bool color32 = false;
    };
    static CMetadata ParseMetadata(const std::string& text);
    // Forgets which "rft3" files were found to be UTF-8 (the table is kept for the whole run).
    static void ForgetCharsets();

private:
    CFileFactory& m_files;
    std::unique_ptr<CFile> m_file;
    std::string m_fileName;
    uint32_t m_start = 0, m_length = 0;
    int m_version = 0;
    bool m_color32 = false;
};

} // namespace velmora
