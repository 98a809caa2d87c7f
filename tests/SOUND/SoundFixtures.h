// Small sound fixtures made in the test: WAVE files written byte by byte (so a test can break any
// field), Ogg Vorbis through oggenc, and a reader for the engine's -audiodump output.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace velmora {
namespace test {

inline std::string U16(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}
inline std::string U32(uint32_t v) {
    return U16(v & 0xFFFF) + U16(v >> 16);
}
inline std::string Chunk(const std::string& id, const std::string& body, bool pad = true) {
    std::string c = id + U32(static_cast<uint32_t>(body.size())) + body;
    if (pad && body.size() % 2) c += '\0';
    return c;
}

struct WaveFormat {
    uint16_t tag = 1, channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    // -1: the consistent value.
    int64_t byteRate = -1;
    int32_t blockAlign = -1;
};

inline std::string FmtChunk(const WaveFormat& f) {
    uint32_t byteRate =
        f.byteRate >= 0 ? static_cast<uint32_t>(f.byteRate) : f.channels * f.rate * (f.bits / 8u);
    uint16_t blockAlign = f.blockAlign >= 0 ? static_cast<uint16_t>(f.blockAlign)
                                            : static_cast<uint16_t>(f.channels * (f.bits / 8u));
    return Chunk("fmt ",
                 U16(f.tag) + U16(f.channels) + U32(f.rate) + U32(byteRate) + U16(blockAlign) + U16(f.bits));
}

inline std::string Riff(const std::string& chunks) {
    return "RIFF" + U32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

inline std::string Samples16(const std::vector<int16_t>& samples) {
    std::string s;
    for (int16_t v : samples)
        s += U16(static_cast<uint16_t>(v));
    return s;
}

// A plain WAVE file of 16-bit samples (interleaved when stereo).
inline std::string Wave16(const std::vector<int16_t>& samples, uint16_t channels = 2, uint32_t rate = 44100) {
    WaveFormat f;
    f.channels = channels;
    f.rate = rate;
    return Riff(FmtChunk(f) + Chunk("data", Samples16(samples)));
}

// `frames` stereo frames that all hold `value` on both channels.
inline std::string ConstantWave(int16_t value, size_t frames) {
    return Wave16(std::vector<int16_t>(frames * 2, value));
}

// A stereo sine of `hz` with peak `amplitude`, `seconds` long.
inline std::vector<int16_t> Sine(double hz, double amplitude, double seconds, uint32_t rate = 44100) {
    std::vector<int16_t> s;
    size_t frames = static_cast<size_t>(seconds * rate);
    for (size_t i = 0; i < frames; ++i) {
        int16_t v = static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

// Encodes a sine (or another sox synth source) into Ogg Vorbis with sox and oggenc; empty when they
// are missing.
inline std::string OggSine(const TempDir& dir, const std::string& name, double seconds, int channels = 2,
                           int rate = 44100, const std::string& source = "sine 440") {
    std::string wav = dir / (name + ".src.wav"), ogg = dir / name;
    std::string command = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                          " -b 16 '" + wav + "' synth " + std::to_string(seconds) + " " + source +
                          " vol 0.5 && oggenc -Q -o '" + ogg + "' '" + wav + "'";
    if (RunCommand(command) != 0) return std::string();
    return ReadFileBytes(ogg);
}

// The samples of a 16-bit WAVE as the engine's dump writes it (44-byte header).
inline std::vector<int16_t> ReadDump(const std::string& path) {
    std::string bytes = ReadFileBytes(path);
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return samples;
}

} // namespace test
} // namespace velmora
