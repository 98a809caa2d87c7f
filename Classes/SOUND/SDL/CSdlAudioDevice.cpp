#include "SOUND/SDL/CSdlAudioDevice.h"

#include <SDL.h>

#include "SOUND/CMixer.h"

namespace velmora {

namespace {

void SDLCALL Pull(void* userdata, Uint8* stream, int len) {
    auto* mixer = static_cast<CMixer*>(userdata);
    mixer->Mix(reinterpret_cast<int16_t*>(stream),
               static_cast<size_t>(len) / (CMixer::kChannels * sizeof(int16_t)));
}

} // namespace

bool CSdlAudioDevice::Open(CMixer& mixer, std::string& error) {
    Close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("SDL audio did not start: ") + SDL_GetError();
        return true;
    }
    m_subsystemStarted = true;
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = static_cast<int>(CMixer::kRate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(CMixer::kChannels);
    want.samples = kPeriodFrames;
    want.callback = Pull;
    want.userdata = &mixer;
    // No changes allowed: SDL converts to whatever the hardware takes, the mixer stays at one format.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
        error = std::string("no sound device opened: ") + SDL_GetError();
        Close();
        return true;
    }
    m_mixer = &mixer;
    m_periodFrames = have.samples;
    const char* driver = SDL_GetCurrentAudioDriver();
    m_driver = driver ? driver : "";
    SDL_PauseAudioDevice(m_device, 0);
    return false;
}

void CSdlAudioDevice::Pump(uint32_t) {
    if (!m_device) return;
    // The lock is what SDL holds around each pull of the mixer, so holding it parks the audio thread
    // in a plain wait. Voices start in the engine step just before this, so a new sound is let go
    // within the frame that started it, as soon as it would have been pulled otherwise.
    const bool playing = m_mixer->IsAnyVoicePlaying();
    if (!playing && !m_held) {
        SDL_LockAudioDevice(m_device);
        m_held = true;
    } else if (playing && m_held) {
        SDL_UnlockAudioDevice(m_device);
        m_held = false;
    }
}

void CSdlAudioDevice::Close() {
    // Closing joins the audio thread, which must not be left waiting on a lock held here.
    if (m_held) SDL_UnlockAudioDevice(m_device);
    m_held = false;
    if (m_device) SDL_CloseAudioDevice(m_device);
    m_device = 0;
    if (m_subsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_subsystemStarted = false;
}

void CSdlAudioDevice::EndOpeningThread() {
    SDL_TLSCleanup();
}

std::string CSdlAudioDevice::GetName() const {
    return "SDL audio (" + m_driver + ")";
}

} // namespace velmora
