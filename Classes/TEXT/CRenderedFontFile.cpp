/*
 * Serves one glyph record of a pre-rendered font file as if it were a whole file, so image loaders
 * can decode it. OpenGlyph opens the real file through the factory and reads its magic to pick a
 * code table. It then reads that code's 8-byte index entry and keeps the record's start and length
 * as a window; Read, Seek, Tell and GetSize all work relative to that window. For "rft3", the INI
 * record in the first index entry decides between the Shift JIS and UTF-8 tables. That choice is
 * cached per file name in one static map shared by all instances, which ForgetCharsets clears.
 */
#include "TEXT/CRenderedFontFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace velmora {

namespace {

struct Range {
    uint16_t first, last;
};
const Range kRft0[] = {{0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
const Range kRft1[] = {{0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
const Range kRft3Sjis[] = {{0, 0},          {0x21, 0x7E},     {0xA1, 0xDF},    {0x8140, 0x9FFC},
                           {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
const Range kRft3Utf8[] = {{0, 0}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};

// Codes are counted across the ranges in table order. Example in kRft0: code 0xA1 misses the first
// range, which holds 94 codes (0x21 to 0x7E), so its entry sits at 4 + 8 * 94 = 756.
template <size_t N>
bool Locate(const Range (&table)[N], uint16_t code, uint32_t& offset) {
    uint32_t before = 0;
    for (const Range& r : table) {
        if (code >= r.first && code <= r.last) {
            offset = 4 + 8 * (before + (code - r.first));
            return true;
        }
        before += r.last - r.first + 1u;
    }
    return false;
}

// name → whether the "rft3" file is UTF-8, learnt at its first open.
std::map<std::string, bool>& Charsets() {
    static std::map<std::string, bool> table;
    return table;
}

// p[3] is widened before the shift, so a high byte of 0x80 or more does not shift into a signed
// int's sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Reads the 8-byte index entry at `at` and checks the record against the file size.
bool ReadEntry(CFile& file, uint32_t at, int64_t fileSize, uint32_t& start, uint32_t& length) {
    uint8_t entry[8];
    // Seek returns nonzero on failure, so any failed seek or short read refuses the entry.
    if (file.Seek(at, 0) || file.Read(entry, 8) != 8) return false;
    start = Le32(entry);
    length = Le32(entry + 4);
    // The sum is taken in 64 bits, so a start near the 32-bit limit cannot wrap around and pass
    // the size check.
    return static_cast<int64_t>(start) + length <= fileSize;
}

std::string TrimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

CRenderedFontFile::CMetadata CRenderedFontFile::ParseMetadata(const std::string& text) {
    // Only keys and numbers are read, so a plain line reader does: the text never reaches a script.
    std::map<std::string, std::string> keys;
    std::string section;
    size_t at = 0;
    // Text after the first NUL byte is ignored; when there is none, find returns npos and the min
    // keeps the whole size.
    const size_t end = std::min(text.size(), text.find('\0'));
    while (at < end) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos || eol > end) eol = end;
        const std::string line = TrimBlanks(text.substr(at, eol - at));
        at = eol + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header with no closing bracket takes the rest of the line as the section name.
            section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            continue;
        }
        const size_t eq = line.find('=');
        // When a key appears twice, the later value replaces the earlier one.
        if (section == "FONT" && eq != std::string::npos)
            keys[TrimBlanks(line.substr(0, eq))] = TrimBlanks(line.substr(eq + 1));
    }
    auto integer = [&](const char* key) {
        auto it = keys.find(key);
        // atoi turns a missing key or non-numeric text into 0.
        return it == keys.end() ? 0 : std::atoi(it->second.c_str());
    };
    CMetadata meta;
    auto charset = keys.find("CHARSET");
    meta.utf8 = charset != keys.end() && charset->second == "UTF-8";
    meta.strikeoutSize = integer("STRIKEOUT_SIZE");
    meta.strikeoutPosition = integer("STRIKEOUT_POSITION");
    meta.underlineSize = integer("UNDERSCORE_SIZE");
    meta.underlinePosition = integer("UNDERSCORE_POSITION");
    meta.color32 = integer("COLOR_32") != 0;
    return meta;
}

bool CRenderedFontFile::IndexOffset(const char magic[4], bool utf8, uint16_t code, uint32_t& offset) {
    if (std::memcmp(magic, "rft0", 4) == 0) return Locate(kRft0, code, offset);
    if (std::memcmp(magic, "rft1", 4) == 0 || std::memcmp(magic, "rft2", 4) == 0) return Locate(kRft1, code, offset);
    if (std::memcmp(magic, "rft3", 4) == 0)
        return utf8 ? Locate(kRft3Utf8, code, offset) : Locate(kRft3Sjis, code, offset);
    return false;
}

void CRenderedFontFile::ForgetCharsets() { Charsets().clear(); }

CRenderedFontFile::~CRenderedFontFile() { Close(); }

// Always reports failure, because only OpenGlyph can set up a window.
bool CRenderedFontFile::Open(const std::string& /*path*/) { return true; }

// The clone gets only the factory: it starts unopened, and `share` is ignored.
std::unique_ptr<CFile> CRenderedFontFile::Clone(bool /*share*/) {
    return std::make_unique<CRenderedFontFile>(m_files);
}

bool CRenderedFontFile::OpenGlyph(const std::string& name, uint16_t code) {
    // Drops any previous window first, so a failed open leaves nothing readable.
    Close();
    m_file = m_files.Create();
    if (!m_file) return true;
    m_fileName = name;
    // The name as given is tried first, then with ".rft" appended; m_fileName ends up as the name
    // that was last tried.
    if (m_file->Open(name)) {
        m_fileName = name + ".rft";
        if (m_file->Open(m_fileName)) return true;
    }
    char magic[4];
    if (m_file->Read(magic, 4) != 4) return true;
    const int64_t size = m_file->GetSize();
    bool utf8 = false;
    m_color32 = false;
    if (std::memcmp(magic, "rft0", 4) == 0) {
        m_version = 0;
    } else if (std::memcmp(magic, "rft1", 4) == 0 || std::memcmp(magic, "rft2", 4) == 0) {
        m_version = 1;
        m_color32 = magic[3] == '2';
    } else if (std::memcmp(magic, "rft3", 4) == 0) {
        m_version = 3;
        // The cache is keyed by the name that actually opened, so "x" and "x.rft" are cached
        // separately.
        auto known = Charsets().find(m_fileName);
        if (known != Charsets().end()) {
            utf8 = known->second;
        } else {
            uint32_t start = 0, length = 0;
            std::string meta;
            // Offset 4 is the first index entry, which in both "rft3" tables is code 0. Records
            // over 1 MiB are not read; empty or unreadable metadata counts as not UTF-8, and that
            // result is cached too.
            if (ReadEntry(*m_file, 4, size, start, length) && length <= (1u << 20) && m_file->Seek(start, 0) == 0) {
                meta.resize(length);
                // Shrinks the buffer to the bytes actually read, so a short read parses only real
                // data.
                meta.resize(m_file->Read(&meta[0], length));
            }
            utf8 = ParseMetadata(meta).utf8;
            Charsets()[m_fileName] = utf8;
        }
    } else {
        return true;
    }
    uint32_t at = 0, start = 0, length = 0;
    // The final seek leaves the underlying file at the record's start, so window offset 0 is ready
    // to read.
    if (!IndexOffset(magic, utf8, code, at) || !ReadEntry(*m_file, at, size, start, length) || m_file->Seek(start, 0))
        return true;
    m_start = start;
    m_length = length;
    return false;
}

size_t CRenderedFontFile::Read(void* buffer, size_t n) {
    if (!m_file) return 0;
    const int64_t pos = m_file->Tell();
    const int64_t end = static_cast<int64_t>(m_start) + m_length;
    // A position outside the window reads nothing, and a read is cut short at the record's end.
    if (pos < m_start || pos >= end) return 0;
    if (static_cast<int64_t>(n) > end - pos) n = static_cast<size_t>(end - pos);
    return m_file->Read(buffer, n);
}

int CRenderedFontFile::Seek(int64_t offset, int origin) {
    if (!m_file) return -1;
    int64_t target;
    switch (origin) {
    // Origins follow the usual set, current and end convention, with offsets relative to the
    // window. Only relative seeks are checked to land within it, end included.
    case 0: target = m_start + offset; break;
    case 1: {
        const int64_t pos = m_file->Tell();
        if (pos < 0) return -1;
        target = pos + offset;
        if (target < m_start || target > static_cast<int64_t>(m_start) + m_length) return -1;
        break;
    }
    case 2: target = static_cast<int64_t>(m_start) + m_length + offset; break;
    default: return -1;
    }
    if (target < 0) return -1;
    return m_file->Seek(target, 0);
}

int64_t CRenderedFontFile::Tell() {
    if (!m_file) return -1;
    const int64_t pos = m_file->Tell();
    // A position outside the window reports -1.
    if (pos < m_start || pos > static_cast<int64_t>(m_start) + m_length) return -1;
    return pos - m_start;
}

int CRenderedFontFile::Close() {
    // The window is cleared before the check, so it is reset even when no file is open.
    m_start = m_length = 0;
    if (!m_file) return -1;
    m_file.reset();
    return 0;
}

} // namespace velmora
