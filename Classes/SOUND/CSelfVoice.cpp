/*
 * Queues text on the main thread and hands it, through a request deque guarded by m_lock, to a
 * worker thread that either gives it to a speech-dispatcher connection or synthesises mono samples
 * with espeak-ng and returns them through a result deque. Pump, once a frame, flushes the text
 * gathered by Say, collects results, drops those from an older generation, and starts the next
 * ready result on a new mixer voice once the previous one has stopped. Stop raises the generation,
 * so speech still being made when it runs is thrown away when it comes back. The worker starts at
 * the first Flush and is joined only when self-voicing is turned off.
 */
#include "SOUND/CSelfVoice.h"

#include <algorithm>

#include "SOUND/CMixer.h"
#include "SOUND/SPEECH/CSpeechDispatcher.h"

namespace velmora {

CSelfVoice::CSelfVoice(CMixer& mixer) : m_mixer(mixer) {}

CSelfVoice::~CSelfVoice() {
    // Joins the worker before the members it uses are destroyed; a disabled object has none, since
    // Flush runs only from an enabled Pump.
    SetEnabled(false);
}

void CSelfVoice::SetEnabled(bool on) {
    if (on == m_enabled) return;
    if (!on) {
        // Queued text and the playing voice are cleared before the worker is joined.
        Stop();
        StopWorker();
    }
    m_enabled = on;
}

void CSelfVoice::SetLanguage(const std::string& language) {
    // Empty tags and tags over 32 characters keep the current language; "en-GB" is taken, while
    // "-en" and "en_GB" are not.
    if (language.empty() || language.size() > 32) return;
    const bool plain = std::all_of(language.begin(), language.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (plain && language[0] != '-') m_language = language;
}

void CSelfVoice::SetGain(float gain) {
    m_gain = gain;
    if (m_voice) m_mixer.SetVoiceGain(m_voice, gain);
}

void CSelfVoice::Say(const std::string& text) {
    if (!m_enabled || text.empty()) return;
    // A page's runs are cut at script lines and tags; a space keeps the words of two runs apart.
    if (!m_pending.empty() && m_pending.back() != ' ') m_pending += ' ';
    m_pending += text;
}

void CSelfVoice::Announce(const std::string& text) {
    if (!m_enabled || text.empty()) return;
    // Stop drops the playing voice and the queued text and makes results still being synthesised
    // stale, so this text is all that remains; it is sent at the next Pump.
    Stop();
    m_pending = text;
}

void CSelfVoice::Stop() {
    m_pending.clear();
    m_ready.clear();
    if (m_voice) {
        m_mixer.DestroyVoice(m_voice);
        m_voice = 0;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // Requests already taken by the worker carry the old number, so Pump discards their results
    // when they arrive.
    ++m_generation;
    m_requests.clear();
    m_results.clear();
    // Only a running worker is woken to cancel; it then tells the desktop service to stop
    // speaking.
    if (m_worker.joinable()) {
        m_cancel = true;
        m_wake.notify_one();
    }
}

void CSelfVoice::Flush() {
    if (m_pending.empty()) return;
    if (m_observer) m_observer(m_pending);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The request carries the generation current now; a Stop before its result arrives makes
        // it stale.
        m_requests.push_back({m_generation, std::move(m_pending), m_language});
    }
    // A moved-from string is only guaranteed valid, so it is emptied explicitly.
    m_pending.clear();
    StartWorker();
    m_wake.notify_one();
}

void CSelfVoice::Pump() {
    if (!m_enabled) return;
    Flush();
    std::deque<CResult> results;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // On a fixed clock this waits until the worker has taken every request and finished the
        // last one, so this frame's speech is in m_results before the swap.
        if (m_synchronous) m_idle.wait(hold, [this] { return m_requests.empty() && !m_busy; });
        results.swap(m_results);
    }
    for (CResult& result : results) {
        // Errors are reported whatever their generation; only samples are subject to the
        // generation check.
        if (!result.error.empty())
            Report(result.error);
        else if (result.generation == m_generation && !result.samples.empty())
            m_ready.push_back(std::move(result));
    }
    // Ready speech waits while the current voice plays; the next clip starts at the first Pump
    // after it ends.
    if (m_voice && m_mixer.IsVoicePlaying(m_voice)) return;
    PlayNext();
}

void CSelfVoice::PlayNext() {
    if (m_voice) {
        m_mixer.DestroyVoice(m_voice);
        m_voice = 0;
    }
    if (m_ready.empty()) return;
    CResult next = std::move(m_ready.front());
    m_ready.pop_front();
    const CMixer::Format format{next.rate, 1, 16};
    const size_t bytes = next.samples.size() * sizeof(int16_t);
    // A non-looping voice sized to the whole clip: each result gets its own voice, destroyed when
    // the next one starts.
    m_voice = m_mixer.CreateVoice(format, bytes, false);
    if (!m_voice) {
        Report("the synthesised speech has a format the mixer cannot play");
        return;
    }
    m_mixer.WriteVoice(m_voice, 0, next.samples.data(), bytes, next.samples.size());
    m_mixer.SetVoiceGain(m_voice, m_gain);
    m_mixer.StartVoice(m_voice, false);
}

bool CSelfVoice::IsSpeaking() const {
    if (!m_ready.empty() || !m_pending.empty() || (m_voice && m_mixer.IsVoicePlaying(m_voice))) return true;
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_requests.empty() || m_busy;
}

void CSelfVoice::Report(const std::string& error) {
    if (std::find(m_reported.begin(), m_reported.end(), error) != m_reported.end()) return;
    m_reported.push_back(error);
    if (m_log) m_log(error);
}

void CSelfVoice::StartWorker() {
    // A previous StopWorker left m_quit set, so it is cleared before the new thread waits on it.
    if (m_worker.joinable()) return;
    m_quit = false;
    m_worker = std::thread([this] { Work(); });
}

void CSelfVoice::StopWorker() {
    if (!m_worker.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = true;
    }
    m_wake.notify_one();
    // Waits for any synthesis in progress to end.
    m_worker.join();
    // The connection belongs to the worker's life: the next one opens it again.
    m_desktop.reset();
    m_desktopTried = false;
}

void CSelfVoice::Work() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        // The lock is held while waiting and dropped only during the blocking speech work below.
        m_wake.wait(hold, [this] { return m_quit || m_cancel || !m_requests.empty(); });
        if (m_quit) return;
        // A wake-up for cancel alone finds no request: `have` is false and nothing is pushed to
        // m_results.
        const bool cancel = m_cancel;
        m_cancel = false;
        CRequest request;
        const bool have = !m_requests.empty();
        if (have) {
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        // Set while still under the lock, so IsSpeaking and a synchronous Pump count the request
        // as in progress although it has left the queue.
        m_busy = have;
        hold.unlock();

        CResult result;
        result.generation = request.generation;
        // The desktop connection is tried once per worker life; if it does not open, espeak-ng is
        // used until the worker is restarted.
        if (!m_desktopTried && m_desktopAllowed) {
            m_desktopTried = true;
            auto desktop = std::make_unique<CSpeechDispatcher>();
            std::string ignored; // no daemon is the common case, not a fault
            if (!desktop->Open(ignored)) m_desktop = std::move(desktop);
        }
        if (cancel && m_desktop) m_desktop->Cancel();
        if (have) {
            if (m_desktop) {
                if (m_desktop->Say(request.text, request.language))
                    result.error = "speech-dispatcher did not take the text";
            } else if (SynthesiseWithEspeak(request.text, request.language, result.samples, result.rate,
                                            result.error)) {
                result.error = "self-voicing cannot synthesise speech: " + result.error;
            }
        }

        hold.lock();
        // Speech handed to the desktop service yields neither samples nor an error, so nothing is
        // returned for it.
        if (have && (!result.error.empty() || !result.samples.empty()))
            m_results.push_back(std::move(result));
        m_busy = false;
        // Wakes a synchronous Pump waiting for the queue to drain.
        m_idle.notify_all();
    }
}

} // namespace velmora
