// RIFF WAVE with integer PCM (8 or 16 bits, one or two channels).
#pragma once

#include "SOUND/CSoundStream.h"

namespace velmora {

class CWave : public CSoundStream {
public:
    explicit CWave(CFileFactory* files = nullptr) : CSoundStream(files) {}

    // Checks the header against the file: every chunk must lie inside it, and a data chunk that
    // claims more than the file holds is cut to what is there.
    [[nodiscard]] bool Open(CFilePtr file) override;
    int64_t Read(void* buffer, size_t bytes) override;
    void Rewind() override;
    uint32_t GetSampleRate() const override { return m_sampleRate; }
    uint16_t GetBitsPerSample() const override { return m_bitsPerSample; }
    uint16_t GetChannels() const override { return m_channels; }
    uint64_t GetDataSize() const override { return m_dataSize; }

private:
    uint32_t m_sampleRate = 0;
    uint16_t m_bitsPerSample = 0;
    uint16_t m_channels = 0;
    uint32_t m_dataSize = 0;
    int64_t m_dataStart = 0;
    uint32_t m_position = 0;
    bool m_open = false;
};

class CWaveLoader : public CSoundStreamLoader {
public:
    explicit CWaveLoader(CFileFactory* files) : CSoundStreamLoader(files, {"wav", "WAV"}) {}

protected:
    std::shared_ptr<CSoundStream> Make(CFileFactory* files) const override {
        return std::make_shared<CWave>(files);
    }
};

} // namespace velmora
