/*
 * Opens the real device on a thread of its own, while `Pump` on the main thread settles which
 * device plays once `m_opened` shows that thread is done. `Close` joins the thread before anything
 * else, so a reopen or destruction never overlaps the opener writing `m_failed` and `m_error`.
 */
#include "SOUND/CDeferredAudioDevice.h"

namespace velmora {

CDeferredAudioDevice::CDeferredAudioDevice(std::unique_ptr<IAudioDevice> device,
                                           std::unique_ptr<IAudioDevice> fallback)
    : m_device(std::move(device)), m_fallback(std::move(fallback)) {}

bool CDeferredAudioDevice::Open(CMixer& mixer, std::string&) {
    // `Close` joins any earlier opener first; assigning over a joinable `std::thread` would
    // terminate the program.
    Close();
    m_mixer = &mixer;
    m_settled = false;
    m_opened.store(false);
    m_opener = std::thread([this] {
        std::string error;
        m_failed = m_device->Open(*m_mixer, error);
        m_error = std::move(error);
        m_device->EndOpeningThread();
        // This release store pairs with the acquire load in `Pump`, so `Settle` sees the
        // `m_failed` and `m_error` written above.
        m_opened.store(true, std::memory_order_release);
    });
    return false;
}

void CDeferredAudioDevice::WaitOpened() {
    if (m_opener.joinable()) m_opener.join();
}

void CDeferredAudioDevice::Settle() {
    WaitOpened();
    m_settled = true;
    if (!m_failed) {
        m_playing = m_device.get();
        return;
    }
    m_failures.push_back(m_error);
    std::string error;
    // `Open` returns false on success, so a fallback becomes the playing device only when it
    // opens; otherwise its error is queued too.
    if (m_fallback && !m_fallback->Open(*m_mixer, error))
        m_playing = m_fallback.get();
    else if (m_fallback)
        m_failures.push_back(error);
}

void CDeferredAudioDevice::Pump(uint32_t now) {
    if (!m_playing && m_mixer && m_opened.load(std::memory_order_acquire)) Settle();
    if (m_playing) m_playing->Pump(now);
}

void CDeferredAudioDevice::Close() {
    WaitOpened();
    if (m_device) m_device->Close();
    if (m_fallback) m_fallback->Close();
    m_playing = nullptr;
    m_mixer = nullptr;
}

std::string CDeferredAudioDevice::GetName() const { return m_playing ? m_playing->GetName() : "opening"; }

uint32_t CDeferredAudioDevice::GetPeriodFrames() const { return m_playing ? m_playing->GetPeriodFrames() : 0; }

void CDeferredAudioDevice::TakeFailures(std::vector<std::string>& failures) {
    failures.insert(failures.end(), m_failures.begin(), m_failures.end());
    m_failures.clear();
}

} // namespace velmora
