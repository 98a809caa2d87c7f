/*
 * Drives the desktop speech service through libspeechd, loaded at run time, and turns espeak-ng's
 * piped WAVE output into samples. Open looks for a running daemon from the environment, loads the
 * library, resolves five functions and connects. Say and Cancel act only once that connection
 * exists. SynthesiseWithEspeak runs the program and hands its standard output to
 * ParseStreamedWave, which walks the RIFF chunks.
 */
#include "SOUND/SPEECH/CSpeechDispatcher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace velmora {

namespace {

// libspeechd's connection mode and message priority, as its header numbers them.
constexpr int kModeSingle = 0;
constexpr int kPriorityText = 3;

// A non-empty SPEECHD_ADDRESS is taken at its word; otherwise the daemon's socket must exist under
// XDG_RUNTIME_DIR, and a filesystem error counts as absent.
bool IsDaemonRunning() {
    if (const char* address = std::getenv("SPEECHD_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(runtime) / "speech-dispatcher" / "speechd.sock",
                                   ignored);
}

// Little-endian; the caller keeps at + 4 within the string. The top byte is widened first so that
// shifting it by 24 cannot overflow an int.
uint32_t Read32(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Read16(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

CSpeechDispatcher::~CSpeechDispatcher() {
    // Only a connection that opened and a close function that resolved are closed.
    if (m_connection && m_close) m_close(m_connection);
}

bool CSpeechDispatcher::Open(std::string& error) {
    if (!IsDaemonRunning()) {
        error = "no speech-dispatcher daemon runs";
        return true;
    }
    if (m_library.OpenInstalled("libspeechd.so.2", error)) return true;
    auto open = reinterpret_cast<OpenFn>(m_library.Find("spd_open"));
    m_say = reinterpret_cast<SayFn>(m_library.Find("spd_say"));
    m_cancel = reinterpret_cast<ConnectionFn>(m_library.Find("spd_cancel"));
    m_setLanguage = reinterpret_cast<LanguageFn>(m_library.Find("spd_set_language"));
    m_close = reinterpret_cast<CloseFn>(m_library.Find("spd_close"));
    // All five must resolve, so Say and Cancel can call through their pointers without checking
    // them.
    if (!open || !m_say || !m_cancel || !m_setLanguage || !m_close) {
        error = "libspeechd.so.2 lacks the functions it should have";
        return true;
    }
    m_connection = open("velmora", "main", nullptr, kModeSingle);
    if (!m_connection) {
        error = "speech-dispatcher refused the connection";
        return true;
    }
    return false;
}

bool CSpeechDispatcher::Say(const std::string& text, const std::string& language) {
    if (!m_connection) return true;
    // m_language starts empty, so an empty language on the first call sends no language at all.
    if (language != m_language) {
        m_language = language;
        (void)m_setLanguage(m_connection, language.c_str());
    }
    // libspeechd reports failure as a negative return, which becomes true here.
    return m_say(m_connection, kPriorityText, text.c_str()) < 0;
}

void CSpeechDispatcher::Cancel() {
    if (m_connection) (void)m_cancel(m_connection);
}

bool SynthesiseWithEspeak(const std::string& text, const std::string& language, std::vector<int16_t>& samples,
                          uint32_t& rate, std::string& error) {
    // The text goes in on standard input, so nothing in it can be taken for an option.
    std::string image;
    if (Platform::RunProgram({"espeak-ng", "--stdout", "-v", language.empty() ? "en" : language}, text, image,
                             error))
        return true;
    return ParseStreamedWave(image, samples, rate, error);
}

bool ParseStreamedWave(const std::string& image, std::vector<int16_t>& samples, uint32_t& rate,
                       std::string& error) {
    samples.clear();
    // Twelve bytes cover the RIFF tag, its size word and the WAVE tag. The RIFF size itself is not
    // trusted.
    if (image.size() < 12 || image.compare(0, 4, "RIFF") != 0 || image.compare(8, 4, "WAVE") != 0) {
        error = "the synthesiser's output is not a WAVE image";
        return true;
    }
    bool haveFormat = false;
    size_t at = 12;
    // Each pass needs a full 8-byte chunk header: an id, then a little-endian size.
    while (at + 8 <= image.size()) {
        const std::string id = image.substr(at, 4);
        const uint32_t size = Read32(image, at + 4);
        const size_t body = at + 8;
        if (id == "fmt ") {
            // Format tag 1 (PCM) at offset 0, 1 channel at offset 2, 16 bits at offset 14; the
            // rate is at offset 4.
            if (size < 16 || body + 16 > image.size() || Read16(image, body) != 1 ||
                Read16(image, body + 2) != 1 || Read16(image, body + 14) != 16) {
                error = "the synthesiser's output is not mono 16-bit PCM";
                return true;
            }
            rate = Read32(image, body + 4);
            // A rate of 0 leaves the format unknown, so a later data chunk is refused.
            haveFormat = rate != 0;
        } else if (id == "data") {
            // A data chunk before any usable fmt ends the walk with the no-samples error.
            if (!haveFormat) break;
            // A streamed image cannot say its size: the samples run to the end of what arrived.
            const size_t bytes = std::min<size_t>(size, image.size() - body) & ~size_t(1);
            samples.resize(bytes / 2);
            if (bytes) std::memcpy(samples.data(), image.data() + body, bytes);
            return false;
        }
        // A chunk that runs past the image ends the walk; the size check also keeps `at` from
        // wrapping.
        if (size > image.size() - body) break;
        // RIFF pads odd chunks to even length: a 3-byte chunk moves the walk to body + 4.
        at = body + size + (size & 1);
    }
    error = "the synthesiser's output has no samples";
    return true;
}

} // namespace velmora
