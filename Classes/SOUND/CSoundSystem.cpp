/*
 * Carries out the sound tags and answers the interpreter's sound queries over two CSoundManager
 * instances, one for music and one for effects, both playing through one mixer that the output
 * device pulls. Music has a current handle plus an outgoing one during a cross-fade; effects are
 * keyed by script id in m_effectHandles, with per-id fades in m_effectFades. The tag methods only
 * start fades; Update advances them using the frame time, and ApplyVolumeVariables pushes master
 * and per-channel gains from script variables. Outside a replay, looping play tags are kept so
 * GetRecordedTags can hand them to a save.
 */
#include "SOUND/CSoundSystem.h"

#include "SCRIPT/ScriptNumbers.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"

namespace velmora {

namespace {

// Prefix of the per-channel gain variables: channel id "rain" reads the variable "s.segain.rain".
const char kSegainPrefix[] = "s.segain.";

// An absent key gives an empty string, not an error.
std::string Param(const CScriptBlock& block, const char* key) {
    auto it = block.parameters.find(key);
    return it == block.parameters.end() ? std::string() : it->second;
}

int32_t IntParam(const CScriptBlock& block, const char* key, int32_t fallback) {
    auto it = block.parameters.find(key);
    // Only a present value goes through ReadScriptInt; an absent one returns the fallback
    // unparsed.
    return it == block.parameters.end() ? fallback : ReadScriptInt(it->second);
}

// On unless its value is "0".
bool FlagOn(const CScriptBlock& block, const char* key) {
    auto it = block.parameters.find(key);
    // Absent counts as on, which is why music loops unless the tag says loop=0.
    return it == block.parameters.end() || it->second != "0";
}

// Off unless present and not "0".
bool FlagSet(const CScriptBlock& block, const char* key) {
    auto it = block.parameters.find(key);
    // Absent counts as off, so effects loop only when the tag asks.
    return it != block.parameters.end() && it->second != "0";
}

} // namespace

CSoundSystem::CSoundSystem(CVelmora& engine, CFileFactory& files)
    : m_engine(engine), m_files(files), m_players(m_mixer), m_loaders(files) {
    // Loaders are registered before Reset, because Reset builds both managers over m_players and
    // m_loaders.
    m_loaders.AddStandardLoaders();
    // Reset creates m_bgm and m_effects; every other method dereferences them, so they must exist
    // from construction on.
    Reset();
}

CSoundSystem::~CSoundSystem() {
    // Players are voices of the mixer: they go before the device stops pulling it.
    m_bgm.reset();
    m_effects.reset();
    CloseOutput();
}

void CSoundSystem::OpenOutput(const CAudioOptions& options, std::vector<std::string>& failures) {
    // Any previous device is closed first, so only one device pulls the mixer at a time.
    CloseOutput();
    m_device = OpenAudioDevice(options, m_mixer, failures);
    // A headless run's speech must be in its own mix, at the same game time on any machine.
    m_selfVoice.SetDesktopSpeechAllowed(!options.headless);
    m_selfVoice.SetSynchronous(options.headless);
}

void CSoundSystem::CloseOutput() {
    if (m_device) m_device->Close();
    m_device.reset();
}

// Replacing both managers drops every sound they held; all handles and fades are zeroed with them,
// since a handle of the old managers would mean nothing to the new ones. The general finish
// callback is dropped too and must be set again after a reset.
void CSoundSystem::Reset() {
    m_selfVoice.Stop();
    m_bgm = std::make_unique<CSoundManager>(m_players, m_loaders, false);
    m_effects = std::make_unique<CSoundManager>(m_players, m_loaders, true);
    m_bgmHandle = m_outgoingHandle = 0;
    m_bgmFade = m_outgoingFade = CFade();
    m_effectHandles.clear();
    m_effectFades.clear();
    m_bgmRemembered = false;
    m_bgmTag = CScriptBlock();
    m_loopingEffectTags.clear();
    m_generalFinish = nullptr;
    m_mastersApplied = false; // the new managers start at full volume
}

void CSoundSystem::Pump(uint32_t now) {
    m_selfVoice.Pump(); // first: speech queued this frame is in this frame's mix
    // Without a device nothing mixes; only the speech queue is pumped.
    if (m_device) m_device->Pump(now);
}

uint32_t CSoundSystem::GetIdleTime() const {
    // A device still deciding its output, any running fade, or speech keeps frames running with no
    // idle time.
    if (m_device && !m_device->IsSettled()) return 0;
    if (m_bgmFade.active || m_outgoingFade.active || !m_effectFades.empty()) return 0;
    if (m_selfVoice.IsSpeaking()) return 0;
    if (m_bgm->GetCount() == 0 && m_effects->GetCount() == 0)
        return m_mixer.GetVoiceCount() == 0 ? kNoSoundDue : 0; // a voice of no channel: a movie's
    const uint32_t period = m_device ? m_device->GetPeriodFrames() : 0;
    // The earliest event of either manager decides the wait.
    const uint32_t due = std::min(m_bgm->GetTimeToUpdate(), m_effects->GetTimeToUpdate());
    // kNoSoundDue passes through unchanged so the subtraction below cannot turn never into a
    // finite wait.
    if (due == kNoSoundDue) return due;
    // A card takes a period at a time, so the cursor runs up to a period ahead of the clock. The
    // silent device (no card) mixes up to the clock in the frame's Pump, after the step: the frame
    // it wakes for moves the cursor there and the next one acts, as with frames at the rate.
    const uint32_t ahead = static_cast<uint32_t>(uint64_t{period} * 1000 / CMixer::kRate) + 1;
    return due > ahead ? due - ahead : 0;
}

bool CSoundSystem::IsReplaying() const {
    // While a save is being replayed the tags must not touch the remembered records, which
    // RestoreRecordedTags sets afterwards.
    return m_engine.Caret().state == STATE_LOADING;
}

void CSoundSystem::LogPlayFailure(const CScriptBlock& block, const std::string& file) {
    m_engine.Log(1, "%s(%d): [%s file=\"%s\"] 指定されたファイルは見つからないか、非対応形式です。",
                 m_engine.Caret().file.c_str(), block.line, block.command.c_str(), file.c_str());
}

void CSoundSystem::BindFinish(CSoundManager& manager, int32_t handle) {
    // A failed play (handle 0) gets no callback.
    if (!handle) return;
    manager.SetFinishCallback(handle, [this] {
        // m_generalFinish is read when the sound ends, not when bound, so a general callback set
        // later still reaches sounds already playing.
        if (m_generalFinish) m_generalFinish();
    });
}

void CSoundSystem::StartFade(CFade& fade, int32_t handle, int32_t from, int32_t to, int32_t time,
                             bool stopAtEnd) {
    // Handle 0 leaves the fade inactive, so fading a channel that has no sound does nothing.
    fade.active = handle != 0;
    fade.handle = handle;
    fade.from = from;
    fade.to = to;
    // The start is m_now, the time of the last Update, so a fade begun by a tag counts from that
    // frame.
    fade.start = m_now;
    fade.duration = static_cast<uint32_t>(time);
    fade.stopAtEnd = stopAtEnd;
}

bool CSoundSystem::StepFade(CFade& fade, CSoundManager& manager) {
    if (!fade.active) return false;
    // Unsigned subtraction keeps the elapsed time right across a wrap of the clock.
    const uint32_t elapsed = m_now - fade.start;
    if (elapsed < fade.duration) {
        const int64_t span = static_cast<int64_t>(fade.to) - fade.from;
        // 64-bit interpolation: from 1 to 1000 over 2000 ms, at 500 ms gives 1 + 999 * 500 / 2000
        // = 250.
        manager.SetVolume(fade.handle, static_cast<int32_t>(fade.from + span * elapsed / fade.duration));
        return false;
    }
    // A duration of 0 comes straight here, so there is no division by zero; the sound lands on
    // `to` exactly.
    manager.SetVolume(fade.handle, fade.to);
    fade.active = false;
    if (fade.stopAtEnd) manager.Stop(fade.handle);
    return true;
}

// ---- music ---------------------------------------------------------------------------------------

int32_t CSoundSystem::StartBgm(const CScriptBlock& block) {
    const std::string file = Param(block, "file");
    const bool loop = FlagOn(block, "loop");
    const int32_t time = IntParam(block, "time", 0);
    const int32_t gain = IntParam(block, "gain", 1000);
    // With a fade-in the track starts at volume 1 and fades from 1 to the requested gain.
    m_bgmHandle = m_bgm->Play(file, loop, time > 0 ? 1 : gain);
    BindFinish(*m_bgm, m_bgmHandle);
    // The fade is set up only when the play succeeded.
    if (m_bgmHandle && time > 0) StartFade(m_bgmFade, m_bgmHandle, 1, gain, time, false);
    if (!IsReplaying()) {
        // Only looping music is remembered, and only its play tags qualify (asserted); a
        // non-looping play clears the record so GetRecordedTags no longer returns the earlier
        // track.
        if (loop) {
            assert(IsMusicRecord(block));
            m_bgmTag = block;
            m_bgmRemembered = true;
        } else {
            m_bgmRemembered = false;
        }
    }
    if (!m_bgmHandle) LogPlayFailure(block, file);
    return m_bgmHandle;
}

void CSoundSystem::PlayBgm(const CScriptBlock& block, bool crossFade) {
    // An earlier cross-fade is cut short first: both fades stop and the still-fading outgoing
    // track is stopped, so at most two music handles ever exist.
    m_bgmFade.active = m_outgoingFade.active = false;
    m_bgm->Stop(m_outgoingHandle);
    m_outgoingHandle = 0;
    if (!crossFade) {
        m_bgm->Stop(m_bgmHandle);
        m_bgmHandle = 0;
        StartBgm(block);
        return;
    }
    // Kept here because StartBgm overwrites m_bgmHandle.
    const int32_t outgoing = m_bgmHandle;
    StartBgm(block);
    // The same time both fades the new track in (inside StartBgm) and the old one out.
    const int32_t time = IntParam(block, "time", 0);
    if (time < 1) {
        // Below 1 ms there is no overlap: the old track stops at once.
        m_bgm->Stop(outgoing);
        return;
    }
    m_outgoingHandle = outgoing;
    // The old track fades from its current volume to 1 and is stopped at the end; Update then
    // clears m_outgoingHandle.
    StartFade(m_outgoingFade, outgoing, m_bgm->GetVolume(outgoing), 1, time, true);
}

void CSoundSystem::FadeOutBgm(const CScriptBlock& block) {
    m_bgmFade.active = false;
    const int32_t time = IntParam(block, "time", 0);
    if (time < 1) {
        m_bgm->Stop(m_bgmHandle);
        m_bgmHandle = 0;
    } else {
        // m_bgmHandle stays set until Update sees this stop-fade end.
        StartFade(m_bgmFade, m_bgmHandle, m_bgm->GetVolume(m_bgmHandle), 1, time, true);
    }
    // The record goes at once, even while the fade still runs.
    if (!IsReplaying()) m_bgmRemembered = false;
}

void CSoundSystem::FadeBgm(const CScriptBlock& block) {
    m_bgmFade.active = false;
    const int32_t time = IntParam(block, "time", 0);
    // An absent gain fades to 0.
    const int32_t gain = IntParam(block, "gain", 0);
    if (time < 1)
        m_bgm->SetVolume(m_bgmHandle, gain);
    else
        StartFade(m_bgmFade, m_bgmHandle, m_bgm->GetVolume(m_bgmHandle), gain, time, false);
    // The remembered tag takes the target gain, not the level part-way through the fade, so a
    // loaded game plays at the faded level.
    if (!IsReplaying()) m_bgmTag.parameters["gain"] = std::to_string(gain);
}

// ---- effects -------------------------------------------------------------------------------------

void CSoundSystem::StopEffect(const std::string& id) {
    // An unknown id stops nothing; any fade on it is dropped anyway.
    auto it = m_effectHandles.find(id);
    if (it != m_effectHandles.end()) {
        m_effects->Stop(it->second);
        m_effectHandles.erase(it);
    }
    m_effectFades.erase(id);
}

void CSoundSystem::PlayEffect(const CScriptBlock& block) {
    // An absent id is the empty string, which then works as one shared channel; playing on an id
    // replaces whatever it held.
    const std::string id = Param(block, "id");
    StopEffect(id);
    // A stopped or replaced looping effect is no longer part of what a saved game plays again.
    if (!IsReplaying()) m_loopingEffectTags.erase(id);
    // Skippable effects are dropped while skipping, after the old sound on the id is already
    // stopped.
    if (FlagSet(block, "skippable") && m_engine.IsSkipping()) return;

    CVelmoraVariables& variables = m_engine.Variables();
    const std::string gainName = kSegainPrefix + id;
    // The channel's gain variable when defined, else full volume 1000.
    const int32_t gain = variables.Find(gainName) ? variables.GetInt(gainName) : 1000;
    const std::string file = Param(block, "file");
    const bool loop = FlagSet(block, "loop");
    const int32_t time = IntParam(block, "time", 0);
    const int32_t handle = m_effects->Play(file, loop, time > 0 ? 1 : gain);
    if (!handle) {
        LogPlayFailure(block, file);
        return;
    }
    // Only a successful play creates the channel entry, so a failed one leaves the id empty.
    m_effectHandles[id] = handle;
    BindFinish(*m_effects, handle);
    if (time > 0) StartFade(m_effectFades[id], handle, 1, gain, time, false);
    if (!IsReplaying() && loop) {
        assert(IsEffectRecord(block));
        m_loopingEffectTags[id] = block;
    }
}

bool CSoundSystem::IsMusicRecord(const CScriptBlock& block) {
    const std::string& c = block.command;
    return block.type == ScriptBlockType::Tag && (c == "splay" || c == "sfadein" || c == "sxfade");
}

bool CSoundSystem::IsEffectRecord(const CScriptBlock& block) {
    const std::string& c = block.command;
    return block.type == ScriptBlockType::Tag && (c == "seplay" || c == "sefadein" || c == "voice");
}

void CSoundSystem::FadeOutEffect(const CScriptBlock& block) {
    const std::string id = Param(block, "id");
    const int32_t time = IntParam(block, "time", 0);
    // The record goes first, even when the channel has no sound.
    if (!IsReplaying()) m_loopingEffectTags.erase(id);
    if (time < 1) {
        StopEffect(id);
        return;
    }
    auto it = m_effectHandles.find(id);
    if (it == m_effectHandles.end()) return;
    // The handle stays in m_effectHandles until Update sees the fade end.
    StartFade(m_effectFades[id], it->second, m_effects->GetVolume(it->second), 1, time, true);
}

// ---- the frame -----------------------------------------------------------------------------------

void CSoundSystem::Update(uint32_t now) {
    // Set first, so fade steps and any fade a later tag starts use this frame's time.
    m_now = now;
    // The music handle is cleared only for a stop-fade still on the current track; a FadeBgm fade
    // leaves it.
    if (StepFade(m_bgmFade, *m_bgm) && m_bgmFade.stopAtEnd && m_bgmFade.handle == m_bgmHandle)
        m_bgmHandle = 0;
    if (StepFade(m_outgoingFade, *m_bgm)) m_outgoingHandle = 0;
    for (auto it = m_effectFades.begin(); it != m_effectFades.end();) {
        const bool stopped = StepFade(it->second, *m_effects) && it->second.stopAtEnd;
        if (stopped) m_effectHandles.erase(it->first);
        // Every ended fade leaves m_effectFades, which hands the channel's volume back to
        // ApplyVolumeVariables; a stopped one removes the channel too.
        it = it->second.active ? std::next(it) : m_effectFades.erase(it);
    }
    // Managers update after the fades so this frame's volumes and stops are already set.
    m_bgm->Update();
    m_effects->Update();
}

void CSoundSystem::ApplyVolumeVariables() {
    CVelmoraVariables& variables = m_engine.Variables();
    // The master volumes come from the variables alone: with none written since they were last
    // applied there is nothing to look up (this runs every frame).
    const uint64_t revision = CVariables::GetRevision();
    if (!m_mastersApplied || revision != m_mastersRevision) {
        m_mastersApplied = true;
        m_mastersRevision = revision;
        const int32_t bgmVolume = variables.GetInt("s.bgmvol");
        if (bgmVolume != m_bgm->GetMasterVolume()) m_bgm->SetMasterVolume(bgmVolume);
        const int32_t effectVolume = variables.GetInt("s.sevol");
        if (effectVolume != m_effects->GetMasterVolume()) m_effects->SetMasterVolume(effectVolume);
        // Speech is the game's voice, so the player's voice volume sets it too.
        m_selfVoice.SetGain(std::clamp(variables.GetInt("s.voicevol"), 0, 1000) / 1000.0f);
    }
    for (auto it = m_effectHandles.begin(); it != m_effectHandles.end();) {
        // A fading channel is skipped so its gain variable does not fight the fade.
        if (m_effectFades.count(it->first)) {
            ++it;
            continue;
        }
        const int32_t handle = it->second;
        if (m_effects->IsPlaying(handle) == SOUND_STOPPED) {
            // Finished effects are pruned here, so a channel whose sound ended stays listed until
            // this runs.
            it = m_effectHandles.erase(it);
            continue;
        }
        const std::string gainName = kSegainPrefix + it->first;
        if (variables.Find(gainName)) {
            const int32_t gain = variables.GetInt(gainName);
            // Set only on a change, and only when the channel's gain variable exists.
            if (gain != m_effects->GetVolume(handle)) m_effects->SetVolume(handle, gain);
        }
        ++it;
    }
}

// ---- what the waits, events and saves ask ---------------------------------------------------------

int CSoundSystem::IsChannelPlaying(const std::string& channel) {
    auto it = m_effectHandles.find(channel);
    // An unknown channel reports 0.
    return it == m_effectHandles.end() ? 0 : m_effects->IsPlaying(it->second);
}

int CSoundSystem::IsHandlePlaying(uintptr_t handle) {
    // A value above INT32_MAX cannot be a manager handle and reports 0.
    return handle > INT32_MAX ? 0 : m_effects->IsPlaying(static_cast<int32_t>(handle));
}

uintptr_t CSoundSystem::GetChannelHandle(const std::string& channel) {
    auto it = m_effectHandles.find(channel);
    return it == m_effectHandles.end() ? 0 : static_cast<uintptr_t>(it->second);
}

bool CSoundSystem::SetChannelFinishCallback(const std::string& channel, std::function<void()> callback) {
    // The empty channel sets the general callback, which every bound sound calls at its end.
    if (channel.empty()) {
        m_generalFinish = std::move(callback);
        return false;
    }
    auto it = m_effectHandles.find(channel);
    // True only for a named channel that has no sound.
    if (it == m_effectHandles.end()) return true;
    m_effects->SetFinishCallback(it->second, [this, callback = std::move(callback)] {
        // The channel's own callback runs first, then the general one.
        if (callback) callback();
        if (m_generalFinish) m_generalFinish();
    });
    return false;
}

std::vector<CSoundChannelInfo> CSoundSystem::GetChannels() {
    std::vector<CSoundChannelInfo> channels;
    for (const auto& [id, handle] : m_effectHandles) {
        CSoundChannelInfo info;
        info.id = id;
        // Flattened to 1 or 0; a channel whose sound ended but is not yet pruned is listed with 0.
        info.playing = m_effects->IsPlaying(handle) != SOUND_STOPPED ? 1 : 0;
        info.gain = m_effects->GetVolume(handle);
        channels.push_back(info);
    }
    return channels;
}

std::vector<CScriptBlock> CSoundSystem::GetRecordedTags() {
    std::vector<CScriptBlock> tags;
    // Music first, then the looping effects in id order.
    if (m_bgmRemembered) tags.push_back(m_bgmTag);
    for (const auto& [id, block] : m_loopingEffectTags)
        tags.push_back(block);
    return tags;
}

} // namespace velmora
