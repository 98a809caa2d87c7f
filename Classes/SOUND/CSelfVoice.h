// Self-voicing: the game reads its own text aloud for players who cannot see it well. Texts are
// spoken through the desktop's speech service (speech-dispatcher, with the voice and rate the
// player set up for their screen reader) when one runs, otherwise synthesised by espeak-ng and
// played as a voice of the engine's own mixer.
//
// Everything that may block (loading the speech library, talking to its daemon, synthesis) runs on
// a worker thread that exists only while self-voicing is on and sleeps while there is nothing to
// say; the main thread only queues texts and, once a frame, starts finished speech on the mixer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

class CMixer;
class CSpeechDispatcher;

class CSelfVoice {
public:
    // `mixer` must outlive the object.
    explicit CSelfVoice(CMixer& mixer);
    ~CSelfVoice();
    CSelfVoice(const CSelfVoice&) = delete;
    CSelfVoice& operator=(const CSelfVoice&) = delete;

    // Off stops what is being said and ends the worker.
    void SetEnabled(bool on);
    bool IsEnabled() const { return m_enabled; }
    // A language tag such as "ja" or "en"; anything but letters, digits and '-' is ignored.
    void SetLanguage(const std::string& language);
    const std::string& GetLanguage() const { return m_language; }
    // Whether the desktop's speech service may be used. Runs that dump the mix turn it off: speech
    // must then be heard in the engine's own output.
    void SetDesktopSpeechAllowed(bool allowed) { m_desktopAllowed = allowed; }
    // Runs on a fixed clock: each frame waits for the synthesis of what it queued, so speech starts
    // at the same game time however fast the machine is.
    void SetSynchronous(bool synchronous) { m_synchronous = synchronous; }
    // Where failures (no synthesiser, a broken speech library) are told, once each, on the main thread.
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }
    // Sees every text as it is handed to a synthesiser (tests).
    void SetObserver(std::function<void(const std::string&)> observer) { m_observer = std::move(observer); }

    // Linear, 0 silent and 1 unchanged.
    void SetGain(float gain);
    // Page text, UTF-8: joins what was said this frame and is spoken after what is being spoken.
    void Say(const std::string& text);
    // A focused item's or a dialog's text: replaces whatever is being said.
    void Announce(const std::string& text);
    // The page advanced: silence at once, and nothing queued is said any more.
    void Stop();
    // Once a frame on the main thread.
    void Pump();
    // Whether speech sounds in the mixer or is still being made (tests, idle pacing).
    bool IsSpeaking() const;

private:
    struct CRequest {
        uint64_t generation = 0;
        std::string text, language;
    };
    struct CResult {
        uint64_t generation = 0;
        std::vector<int16_t> samples; // mono
        uint32_t rate = 0;
        std::string error;
    };
    void Flush();
    void StartWorker();
    void StopWorker();
    void Work();
    void PlayNext();
    void Report(const std::string& error);

    CMixer& m_mixer;
    bool m_enabled = false;
    bool m_desktopAllowed = true;
    bool m_synchronous = false;
    std::string m_language = "en";
    std::string m_pending;
    std::function<void(const std::string&)> m_log, m_observer;
    std::vector<std::string> m_reported;

    // Main thread: speech ready to play in turn, and the mixer voice playing now.
    std::deque<CResult> m_ready;
    int32_t m_voice = 0;
    float m_gain = 1.0f;

    // Shared with the worker under m_lock.
    mutable std::mutex m_lock;
    std::condition_variable m_wake, m_idle;
    std::deque<CRequest> m_requests;
    std::deque<CResult> m_results;
    uint64_t m_generation = 1;
    bool m_cancel = false, m_busy = false, m_quit = false;
    std::thread m_worker;

    // Worker thread only.
    std::unique_ptr<CSpeechDispatcher> m_desktop;
    bool m_desktopTried = false;
};

} // namespace velmora
