// Ogg Vorbis through libvorbisfile, decoded to 16-bit signed little-endian PCM. The whole compressed
// file is read into memory first, so archive entries decode like plain files.
#pragma once

#include <memory>

#include "SOUND/CSoundStream.h"

namespace velmora {

class CVorbis : public CSoundStream {
public:
    explicit CVorbis(CFileFactory* files = nullptr);
    ~CVorbis() override;

    [[nodiscard]] bool Open(CFilePtr file) override;
    int64_t Read(void* buffer, size_t bytes) override;
    void Rewind() override;
    uint32_t GetSampleRate() const override { return m_sampleRate; }
    uint16_t GetBitsPerSample() const override { return 16; }
    uint16_t GetChannels() const override { return m_channels; }
    uint64_t GetDataSize() const override { return m_dataSize; }

    // The decoder state and the memory it reads; defined where vorbisfile is included.
    struct CState;

private:
    void Free();
    [[nodiscard]] bool OpenDecoder();

    std::unique_ptr<CState> m_state;
    uint32_t m_sampleRate = 0;
    uint16_t m_channels = 0;
    uint64_t m_dataSize = 0;
};

class CVorbisLoader : public CSoundStreamLoader {
public:
    explicit CVorbisLoader(CFileFactory* files) : CSoundStreamLoader(files, {"ogg", "OGG"}) {}

protected:
    std::shared_ptr<CSoundStream> Make(CFileFactory* files) const override {
        return std::make_shared<CVorbis>(files);
    }
};

} // namespace velmora
