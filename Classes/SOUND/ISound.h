// Decoded sound streams and the loaders that make them. Convention: functions returning bool return
// true on failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FILE/CFile.h"

namespace velmora {

// Interleaved little-endian integer PCM, read front to back.
class ISound {
public:
    virtual ~ISound() = default;
    // Takes the file (opened, at its start); the decoder keeps it for as long as it reads.
    [[nodiscard]] virtual bool Open(CFilePtr file) = 0;
    // Fills up to `bytes` bytes and returns the count: fewer only at the true end of the stream
    // (after a "_a" introduction has handed over to its "_b" loop); -1 when a decoder has nothing open
    // that reports it so.
    virtual int64_t Read(void* buffer, size_t bytes) = 0;
    // Back to the first sample of the file now being decoded (the "_b" part once it took over).
    virtual void Rewind() = 0;
    virtual uint32_t GetSampleRate() const = 0;
    virtual uint16_t GetBitsPerSample() const = 0;
    virtual uint16_t GetChannels() const = 0;
    // Bytes of PCM in the whole stream of the file now open.
    virtual uint64_t GetDataSize() const = 0;
};

using ISoundPtr = std::shared_ptr<ISound>;

class ISoundLoader {
public:
    virtual ~ISoundLoader() = default;
    // Clears `out` and lists the file extensions this loader takes, without the dot (case matters).
    virtual void GetExtensions(std::vector<std::string>& out) const = 0;
    // Decodes `file` (read from its current position) under `name`; true on failure.
    [[nodiscard]] virtual bool Load(ISoundPtr& out, CFilePtr file, const std::string& name) = 0;
};

} // namespace velmora
