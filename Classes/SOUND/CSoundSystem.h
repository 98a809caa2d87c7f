// The engine's sound: the output device and mixer, the music and effect managers, and the channel
// state the sound tags work on (the music with its cross-fade partner, named effect channels, their
// fades, the tags remembered for saving). It is the interpreter's ISoundHost; the tags themselves are
// installed by RegisterSoundTags (SoundTags.cpp).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SCRIPT/CScriptBlock.h"
#include "SCRIPT/EngineHosts.h"
#include "SOUND/CMixer.h"
#include "SOUND/CMixerPlayer.h"
#include "SOUND/CSelfVoice.h"
#include "SOUND/CSoundLoaders.h"
#include "SOUND/CSoundManager.h"
#include "SOUND/IAudioDevice.h"

namespace velmora {

class CVelmora;

class CSoundSystem : public ISoundHost {
public:
    // Both references must outlive the sound system.
    CSoundSystem(CVelmora& engine, CFileFactory& files);
    ~CSoundSystem() override;
    CSoundSystem(const CSoundSystem&) = delete;
    CSoundSystem& operator=(const CSoundSystem&) = delete;

    // Opens the output (never fails: without a device the game plays on silently). The reasons of
    // refused devices are in `failures`, or for a device opened in the background, in what
    // TakeOutputFailures gives once it is known.
    void OpenOutput(const CAudioOptions& options, std::vector<std::string>& failures);
    void TakeOutputFailures(std::vector<std::string>& failures) {
        if (m_device) m_device->TakeFailures(failures);
    }
    void CloseOutput();
    // Fresh managers with no channels (engine boot and `reset`).
    void Reset();
    // Once a frame after the engine step: the device without hardware mixes here.
    void Pump(uint32_t now);
    // For how many milliseconds frames have nothing to feed, step or report here: kNoSoundDue with
    // no sound, else the time to the next refill or end of a sound, and 0 while anything fades or
    // the output is still being decided.
    uint32_t GetIdleTime() const;
    static constexpr uint32_t kNoSoundDue = ISoundPlayer::kNoUpdateDue;

    // ---- the channel operations of the tags ------------------------------------------------------
    // Each logs its own failure against `block` and never stops play.
    void PlayBgm(const CScriptBlock& block, bool crossFade);
    void FadeOutBgm(const CScriptBlock& block);
    void FadeBgm(const CScriptBlock& block);
    void PlayEffect(const CScriptBlock& block);
    void FadeOutEffect(const CScriptBlock& block);

    // ---- ISoundHost ------------------------------------------------------------------------------
    int IsChannelPlaying(const std::string& channel) override;
    int IsHandlePlaying(uintptr_t handle) override;
    uintptr_t GetChannelHandle(const std::string& channel) override;
    void Update(uint32_t now) override;
    void ApplyVolumeVariables() override;
    bool SetChannelFinishCallback(const std::string& channel, std::function<void()> callback) override;
    std::vector<CScriptBlock> GetRecordedTags() override;
    bool IsMusicPlaying() override { return m_bgm->IsPlaying(m_bgmHandle) != SOUND_STOPPED; }
    std::vector<CSoundChannelInfo> GetChannels() override;
    void SetSelfVoicing(bool on) override { m_selfVoice.SetEnabled(on); }
    bool IsSelfVoicing() override { return m_selfVoice.IsEnabled(); }
    void AnnounceForSelfVoicing(const std::string& text) override { m_selfVoice.Announce(text); }

    // The reader of the game's texts (page text, focused items, dialogs).
    CSelfVoice& SelfVoice() { return m_selfVoice; }

    // ---- the tags a saved game replays ---------------------------------------------------------
    // What the music and the looping effects remember: their play tags (a looping voice counts as an
    // effect). A saved game's music and effects replay only these.
    static bool IsMusicRecord(const CScriptBlock& block);
    static bool IsEffectRecord(const CScriptBlock& block);
    bool IsBgmRemembered() const { return m_bgmRemembered; }
    const CScriptBlock& GetBgmTag() const { return m_bgmTag; }
    const std::map<std::string, CScriptBlock>& GetLoopingEffectTags() const { return m_loopingEffectTags; }
    // After a replay, which records nothing: the tags as the saved game had them.
    void RestoreRecordedTags(bool bgmRemembered, CScriptBlock bgmTag,
                             std::map<std::string, CScriptBlock> effects) {
        m_bgmRemembered = bgmRemembered;
        m_bgmTag = std::move(bgmTag);
        m_loopingEffectTags = std::move(effects);
    }

    // ---- for tests, tools and benchmarks ---------------------------------------------------------
    CMixer& GetMixer() { return m_mixer; }
    CSoundManager& GetBgmManager() { return *m_bgm; }
    CSoundManager& GetEffectManager() { return *m_effects; }
    int32_t GetBgmHandle() const { return m_bgmHandle; }
    int32_t GetOutgoingBgmHandle() const { return m_outgoingHandle; }
    std::string GetDeviceName() const { return m_device ? m_device->GetName() : std::string(); }
    IAudioDevice* GetDevice() { return m_device.get(); }

private:
    // A linear volume fade of one sound, stepped once a frame.
    struct CFade {
        bool active = false;
        int32_t handle = 0;
        int32_t from = 0, to = 0;
        uint32_t start = 0, duration = 0;
        bool stopAtEnd = false;
    };
    bool IsReplaying() const;
    void LogPlayFailure(const CScriptBlock& block, const std::string& file);
    int32_t StartBgm(const CScriptBlock& block);
    void StartFade(CFade& fade, int32_t handle, int32_t from, int32_t to, int32_t time, bool stopAtEnd);
    // True when the fade ended (its sound stopped if it was to).
    bool StepFade(CFade& fade, CSoundManager& manager);
    void StopEffect(const std::string& id);
    void BindFinish(CSoundManager& manager, int32_t handle);

    CVelmora& m_engine;
    CFileFactory& m_files;
    CMixer m_mixer;
    CSelfVoice m_selfVoice{m_mixer}; // after the mixer: its voice goes first
    CMixerPlayerFactory m_players;
    CSoundLoaders m_loaders;
    std::unique_ptr<IAudioDevice> m_device;
    std::unique_ptr<CSoundManager> m_bgm, m_effects;
    uint32_t m_now = 0;

    int32_t m_bgmHandle = 0, m_outgoingHandle = 0;
    CFade m_bgmFade, m_outgoingFade;
    std::map<std::string, int32_t> m_effectHandles;
    std::map<std::string, CFade> m_effectFades;
    bool m_bgmRemembered = false;
    CScriptBlock m_bgmTag;
    std::map<std::string, CScriptBlock> m_loopingEffectTags;
    std::function<void()> m_generalFinish;
    // The variable revision the master volumes were last read at (see ApplyVolumeVariables).
    bool m_mastersApplied = false;
    uint64_t m_mastersRevision = 0;
};

// Installs splay, sfadein, sfadeout, sstop, sxfade, sfade, seplay, sefadein, sefadeout, sestop, voice
// and /voice on the engine; `sound` must outlive the engine's use of them.
void RegisterSoundTags(CVelmora& engine, CSoundSystem& sound);

} // namespace velmora
