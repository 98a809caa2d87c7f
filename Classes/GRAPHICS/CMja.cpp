/*
 * Plays an MJA clip into a surface. Open checks an 8-byte header (the bytes "MJA", a flags byte
 * whose bit 0 marks masked frames, and a little-endian rate). It then indexes each length-prefixed
 * JPEG chunk and optional mask through ReadFrameTable, and decodes frame 0. Update turns elapsed
 * time into a frame index and decodes only when that index changes; HasFrameDue does the same sum
 * without decoding. Failing calls return true and leave a message in m_error.
 */
#include "GRAPHICS/CMja.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

uint32_t SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t LittleEndian32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

} // namespace

// Elapsed times are taken as unsigned 32-bit differences, so they stay correct when the
// millisecond count wraps.
CMja::CMja(Clock clock) : m_clock(clock ? std::move(clock) : Clock(SteadyMilliseconds)) {}

CMja::~CMja() = default;

bool CMja::Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) {
    // All state is reset before any check, so a failed Open leaves no frames from an earlier clip.
    m_target = std::move(target);
    m_file = std::move(file);
    m_loop = loop;
    m_started = false;
    m_start = 0;
    m_interval = 0.0;
    m_current = 0;
    m_frames.clear();
    m_error.clear();
    if (!m_target || !m_file || !m_file->IsOpen()) {
        m_error = "no target or file";
        return true;
    }
    uint8_t header[8];
    if (m_file->Read(header, 4) != 4 || std::memcmp(header, "MJA", 3) != 0) {
        m_error = "not an MJA file";
        return true;
    }
    m_flags = header[3];
    if (m_file->Read(header + 4, 4) != 4) {
        m_error = "short header";
        return true;
    }
    uint32_t rate = LittleEndian32(header + 4);
    if (ReadFrameTable(m_file->GetSize())) return true;

    size_t colourMax = 0, maskMax = 0;
    for (const Frame& f : m_frames) {
        colourMax = std::max<size_t>(colourMax, f.length);
        maskMax = std::max<size_t>(maskMax, f.maskLength);
    }
    // The buffers are sized once, to the largest frame and mask, so ShowFrame can read any frame
    // without reallocating.
    m_colour.resize(colourMax);
    m_mask.resize(maskMax);
    if (ShowFrame(0)) return true;
    // This is set only after frame 0 decodes. A zero rate leaves the interval at 0, the value
    // Update also sets when a non-looping clip ends.
    m_interval = rate ? 1000.0 / rate : 0.0;
    return false;
}

bool CMja::ReadFrameTable(int64_t fileSize) {
    // Every length is checked against the file size here, so ShowFrame never reads past the end and
    // no buffer is sized from a length the file cannot back.
    int64_t position = 8;
    bool masked = (m_flags & 1) != 0;
    while (position < fileSize) {
        uint8_t bytes[4];
        if (fileSize - position < 4 || m_file->Seek(position, 0) != 0 || m_file->Read(bytes, 4) != 4) {
            m_error = "frame length cut short";
            return true;
        }
        // Tracing the layout: a length of 100 read at offset 8 puts the data at 12..111, the next
        // length (or the mask length) at 112, and a mask at 116.
        Frame frame{position + 4, LittleEndian32(bytes), 0};
        position = frame.position + frame.length;
        if (position > fileSize || frame.length > CJpg::MAX_FILE_BYTES) {
            m_error = "frame runs past the end of the file";
            return true;
        }
        if (masked) {
            if (fileSize - position < 4 || m_file->Seek(position, 0) != 0 || m_file->Read(bytes, 4) != 4) {
                m_error = "mask length cut short";
                return true;
            }
            frame.maskLength = LittleEndian32(bytes);
            position += 4 + static_cast<int64_t>(frame.maskLength);
            if (position > fileSize || frame.maskLength > CJpg::MAX_FILE_BYTES) {
                m_error = "mask runs past the end of the file";
                return true;
            }
        }
        m_frames.push_back(frame);
    }
    if (m_frames.empty()) {
        m_error = "no frames";
        return true;
    }
    return false;
}

bool CMja::ShowFrame(size_t index) {
    if (index >= m_frames.size() || !m_target || !m_file) return true;
    const Frame& f = m_frames[index];
    if (m_file->Seek(f.position, 0) != 0 || m_file->Read(m_colour.data(), f.length) != f.length) {
        m_error = "cannot read frame";
        return true;
    }
    const uint8_t* mask = nullptr;
    if (f.maskLength > 0) {
        if (m_file->Seek(f.position + f.length + 4, 0) != 0 ||
            m_file->Read(m_mask.data(), f.maskLength) != f.maskLength) {
            m_error = "cannot read mask";
            return true;
        }
        mask = m_mask.data();
    }
    if (m_jpg.LoadFromMemory(m_target.get(), m_colour.data(), f.length, mask, f.maskLength)) {
        m_error = m_jpg.GetLastError();
        return true;
    }
    // m_current changes only after a successful decode, so a frame that failed is tried again on
    // the next Update.
    m_current = index;
    return false;
}

void CMja::Update() {
    if (!IsPlaying()) return;
    uint32_t now = m_clock();
    // The first call only stamps the start time; frame 0 is already on the target from Open.
    if (!m_started) {
        m_started = true;
        m_start = now;
        return;
    }
    size_t last = m_frames.size() - 1;
    // At 10 frames per second the interval is 100 ms, so 250 ms elapsed gives index 2; indexes
    // past the last frame are clamped.
    double due = std::floor(static_cast<double>(now - m_start) / m_interval);
    size_t index = due >= static_cast<double>(last) ? last : static_cast<size_t>(due);
    if (index >= last) {
        // At the last frame a looping clip restarts its clock, so the next call lands near frame 0
        // again; a single pass sets the interval to 0 instead.
        if (m_loop)
            m_start = now;
        else
            m_interval = 0.0;
    }
    // A frame that fails to decode leaves the previous picture; the error stays readable. The
    // picture shown already is not decoded again (a node is drawn every frame, frames last longer).
    if (index != m_current) (void)ShowFrame(index);
}

bool CMja::HasFrameDue() const {
    if (!IsPlaying()) return false;
    if (!m_started) return true;
    const size_t last = m_frames.size() - 1;
    const double due = std::floor(static_cast<double>(m_clock() - m_start) / m_interval);
    const size_t index = due >= static_cast<double>(last) ? last : static_cast<size_t>(due);
    // The last index always counts as due, because Update still has to restart or stop the clip
    // there.
    return index != m_current || index == last;
}

} // namespace velmora
