#include "SOUND/CWave.h"

#include <cstring>

namespace velmora {

namespace {

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ReadExactly(CFile& file, void* buffer, size_t n) {
    return file.Read(buffer, n) != n;
}

// Reads chunk headers until `id`, skipping the bodies of others. A chunk of odd size is followed by
// a pad byte; files written by every common tool have one, so it is skipped too. True on failure,
// which includes a chunk that reaches past the end of the file.
bool FindChunk(CFile& file, int64_t fileSize, const char* id, uint32_t& size) {
    for (;;) {
        uint8_t header[8];
        if (ReadExactly(file, header, 8)) return true;
        size = U32(header + 4);
        if (std::memcmp(header, id, 4) == 0) return false;
        int64_t next = file.Tell() + size + (size & 1);
        if (next > fileSize || file.Seek(next, 0)) return true;
    }
}

} // namespace

bool CWave::Open(CFilePtr file) {
    m_open = false;
    m_file = std::move(file);
    if (!m_file) return true;
    CFile& f = *m_file;
    const int64_t fileSize = f.GetSize();

    uint8_t riff[12];
    if (ReadExactly(f, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return true;

    uint32_t fmtSize = 0;
    if (FindChunk(f, fileSize, "fmt ", fmtSize) || fmtSize < 16) return true;
    const int64_t fmtEnd = f.Tell() + fmtSize + (fmtSize & 1);
    uint8_t fmt[16];
    if (fmtEnd > fileSize || ReadExactly(f, fmt, 16)) return true;
    const uint16_t formatTag = U16(fmt);
    const uint16_t channels = U16(fmt + 2);
    const uint32_t sampleRate = U32(fmt + 4);
    const uint32_t byteRate = U32(fmt + 8);
    const uint16_t blockAlign = U16(fmt + 12);
    const uint16_t bits = U16(fmt + 14);
    // Only the sample sizes an output buffer of this format takes; with 0 bits every other check
    // holds trivially.
    if (formatTag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return true;
    if (static_cast<uint64_t>(byteRate) != static_cast<uint64_t>(channels) * sampleRate * (bits / 8u) ||
        blockAlign != channels * (bits / 8u))
        return true;

    uint32_t dataSize = 0;
    if (f.Seek(fmtEnd, 0) || FindChunk(f, fileSize, "data", dataSize)) return true;
    const int64_t dataStart = f.Tell();
    // A size read from the file is believed only as far as the file goes, in whole sample frames.
    const int64_t available = fileSize - dataStart;
    if (available < static_cast<int64_t>(dataSize)) dataSize = static_cast<uint32_t>(available);
    dataSize -= dataSize % blockAlign;

    m_channels = channels;
    m_sampleRate = sampleRate;
    m_bitsPerSample = bits;
    m_dataSize = dataSize;
    m_dataStart = dataStart;
    m_position = 0;
    m_open = true;
    return false;
}

int64_t CWave::Read(void* buffer, size_t bytes) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (m_open && total < bytes) {
        size_t want = std::min<size_t>(bytes - total, m_dataSize - m_position);
        size_t got = want ? m_file->Read(out + total, want) : 0;
        total += got;
        m_position += static_cast<uint32_t>(got);
        if (got < want) m_dataSize = m_position; // the file shrank under us: this is its end now
        if (m_position < m_dataSize) continue;
        if (total < bytes && ContinueWithLoopPart()) continue;
        break;
    }
    return static_cast<int64_t>(total);
}

void CWave::Rewind() {
    if (!m_open) return;
    if (m_file->Seek(m_dataStart, 0) == 0) m_position = 0;
}

} // namespace velmora
