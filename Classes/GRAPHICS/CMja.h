// Plays an MJA motion-JPEG file into one surface.
//
// File layout (integers little-endian): "MJA", a flags byte (bit 0: every frame has a mask JPEG),
// a 32-bit frame rate, then frames back to back to the end of the file, each a 32-bit length and
// that many bytes of colour JPEG, followed with masks by a 32-bit length and a grey mask JPEG of
// the same size. Frames are indexed at Open and decoded on demand.
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "FILE/CFile.h"
#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/ISurface.h"

namespace velmora {

class CMja {
public:
    // Milliseconds from any fixed origin; the default reads a monotonic clock. The engine passes its
    // frame clock so that a fixed-step run plays animations deterministically.
    using Clock = std::function<uint32_t()>;

    explicit CMja(Clock clock = Clock());
    CMja(const CMja&) = delete;
    CMja& operator=(const CMja&) = delete;
    virtual ~CMja();

    // Shares the target and takes the file. Fails on a wrong magic, a short header, a file with no
    // frame or a frame that runs past the end of the file, or when frame 0 does not decode. A frame
    // rate of 0 shows frame 0 and stays stopped.
    [[nodiscard]] virtual bool Open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop);
    // Once per frame while shown: the first call starts the clock, later ones decode the frame due.
    virtual void Update();
    virtual bool IsPlaying() const { return m_interval != 0.0; }
    // Whether Update would change the picture now (or end the movie on its last frame).
    bool HasFrameDue() const;
    [[nodiscard]] bool ShowFrame(size_t index);

    size_t GetFrameCount() const { return m_frames.size(); }
    // The frame last decoded successfully.
    size_t GetCurrentFrame() const { return m_current; }
    double GetInterval() const { return m_interval; }
    const std::string& GetLastError() const { return m_error; }

private:
    struct Frame {
        int64_t position; // of the colour JPEG
        uint32_t length;
        uint32_t maskLength; // 0 without mask
    };
    [[nodiscard]] bool ReadFrameTable(int64_t fileSize);

    Clock m_clock;
    CJpg m_jpg;
    std::shared_ptr<ISurface> m_target;
    std::shared_ptr<CFile> m_file;
    uint8_t m_flags = 0;
    std::vector<Frame> m_frames;
    bool m_loop = false;
    bool m_started = false;
    uint32_t m_start = 0;
    double m_interval = 0.0; // milliseconds per frame; 0 = stopped
    size_t m_current = 0;
    std::vector<uint8_t> m_colour;
    std::vector<uint8_t> m_mask;
    std::string m_error;
};

} // namespace velmora
