// The desktop's speech service through libspeechd, loaded with dlopen at first use so that a game
// that never speaks pays nothing and a machine without it plays on. Only a daemon that already runs
// is used (its socket is there): starting one for the player is their desktop's business.
// Implements: say, cancel, language. Leaves out: voice and rate, which stay the player's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PLATFORM/Platform.h"

namespace velmora {

class CSpeechDispatcher {
public:
    CSpeechDispatcher() = default;
    ~CSpeechDispatcher();
    CSpeechDispatcher(const CSpeechDispatcher&) = delete;
    CSpeechDispatcher& operator=(const CSpeechDispatcher&) = delete;

    // True on failure (no daemon, no library, refused connection), the reason in `error`.
    [[nodiscard]] bool Open(std::string& error);
    // UTF-8 text; true on failure.
    [[nodiscard]] bool Say(const std::string& text, const std::string& language);
    void Cancel();

private:
    using OpenFn = void* (*)(const char*, const char*, const char*, int);
    using SayFn = int (*)(void*, int, const char*);
    using ConnectionFn = int (*)(void*);
    using LanguageFn = int (*)(void*, const char*);
    using CloseFn = void (*)(void*);

    Platform::NativeLibrary m_library;
    void* m_connection = nullptr;
    SayFn m_say = nullptr;
    ConnectionFn m_cancel = nullptr;
    LanguageFn m_setLanguage = nullptr;
    CloseFn m_close = nullptr;
    std::string m_language;
};

// Synthesises `text` (UTF-8) with the espeak-ng program into mono 16-bit samples at `rate`. True on
// failure, the reason in `error`. Blocks for as long as synthesis takes: call it off the main thread.
[[nodiscard]] bool SynthesiseWithEspeak(const std::string& text, const std::string& language,
                                        std::vector<int16_t>& samples, uint32_t& rate, std::string& error);

// The samples of a 16-bit PCM WAVE image as espeak-ng writes it to a pipe (its sizes are left at
// their maximum, since a pipe cannot be rewound). True when it is not one.
[[nodiscard]] bool ParseStreamedWave(const std::string& image, std::vector<int16_t>& samples, uint32_t& rate,
                                     std::string& error);

} // namespace velmora
