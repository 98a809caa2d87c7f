// What the interpreter needs from subsystems that sit above it (message layers, Lua, sound, saves,
// input). Each is a small interface with a do-nothing default, so the interpreter runs complete
// scripts before those subsystems exist and tests can drive it without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SCRIPT/CScriptBlock.h"

namespace velmora {

class CSerializer;

// The current message layer and its text effects.
class IMessageHost {
public:
    virtual ~IMessageHost() = default;
    // Prints a text run. Returns 0 when printed, -1 when the run can never fit on one line, -2 when
    // the layer overflowed; `stop` is the byte offset where printing stopped. `line` is the script
    // line the text comes from, for the log.
    virtual int AddText(const std::string& text, int line, size_t& stop) {
        stop = text.size();
        return 0;
    }
    // True once when text just went onto an empty page too short for it (laid out past its bottom).
    virtual bool TakeOverfull() { return false; }
    // Records a block in the current layer's tag log (what a save replays).
    virtual void RecordTag(const CScriptBlock& block) {}
    // Hands the current layer the text tween list registered for `type` ("in", "show", "hide");
    // an empty list while skipping.
    virtual void StartTextTweens(const std::string& type, bool skipping) {}
    virtual bool IsTextTweenFinished() { return true; }
    virtual void FinishTextTweens() {}
    virtual bool IsOutTweenFinished() { return true; }
    virtual void ShowClickGlyph(bool pageWait) {}
    virtual void HideClickGlyph() {}
    virtual void SetRubyCapture(bool on) {}
    // Hide mode and the backlog take the text off the screen (after its "hide" tweens) and give it back.
    virtual void SetWindowHidden(bool hidden) {}
    // The `var` functions that answer from message layers and fonts; false when `system` names none.
    virtual bool RunVarFunction(const CScriptBlock& block) { return false; }
    // Start of the frame, before the state is examined: text links follow the pointer and run.
    virtual void UpdateFrame() {}
};

// The Lua bridge as the interpreter calls it: tag filter, chunks at load time and the
// frame/click-wait handlers (SCRIPT/LUA/CLua).
class ILuaHost {
public:
    virtual ~ILuaHost() = default;
    // 0 continue, 1 drop and continue, 2 drop and stop the frame. True on a Lua error (in `error`).
    virtual bool FilterTag(CScriptBlock& block, int& verdict, std::string& error) = 0;
    // Runs a chunk; true on failure with the message in `error`.
    virtual bool RunChunk(const std::string& code, std::string& error) = 0;
    // Calls the function of that dotted name with no parameters; true on failure.
    virtual bool CallHook(const std::string& name, std::string& error) = 0;
};

// One sound-effect channel as `var system=get_sound_info` lists it.
struct CSoundChannelInfo {
    std::string id;
    int32_t playing = 0; // 1 while its sound plays (once or looped)
    int32_t gain = 0;    // the channel's own volume in thousandths
};

// The sound channels: what the waits ask, the frame's sound work, and what the event and save parts
// need. Handles are those of the effect channels.
class ISoundHost {
public:
    virtual ~ISoundHost() = default;
    // The state of the channel's sound: 0 stopped (or no such channel), 1 playing once, 2 looping.
    virtual int IsChannelPlaying(const std::string& channel) { return 0; }
    virtual int IsHandlePlaying(uintptr_t handle) { return 0; }
    // The sound now on an effect channel (what `wait se` waits for); 0 for none.
    virtual uintptr_t GetChannelHandle(const std::string& channel) { return 0; }
    // Start of the frame: fades step, streams refill, ended sounds run their finish callbacks.
    virtual void Update(uint32_t now) {}
    // s.bgmvol, s.sevol and s.segain.ID into the managers and channels.
    virtual void ApplyVolumeVariables() {}
    // Runs `callback` on the main thread when the effect channel's current sound ends; an empty
    // channel name sets the one callback for every sound that ends. True when there is no such channel.
    virtual bool SetChannelFinishCallback(const std::string& channel, std::function<void()> callback) {
        return true;
    }
    // The play tags a saved game replays: the music's (when one is remembered), then every looping
    // effect's.
    virtual std::vector<CScriptBlock> GetRecordedTags() { return {}; }
    // Whether the music plays, and every effect channel in id order.
    virtual bool IsMusicPlaying() { return false; }
    virtual std::vector<CSoundChannelInfo> GetChannels() { return {}; }
    // Self-voicing: the game reads its texts aloud.
    virtual void SetSelfVoicing(bool on) {}
    virtual bool IsSelfVoicing() { return false; }
    // Says `text` (UTF-8) at once, cutting off what is being said: the item that took the keyboard
    // focus, a dialog's text. Nothing happens while self-voicing is off.
    virtual void AnnounceForSelfVoicing(const std::string& text) {}
};

// Save data: system data at every wait, autosave.
class ISaveHost {
public:
    virtual ~ISaveHost() = default;
    // Global data when it changed (always with `force`), system data when it changed.
    virtual void SaveSystem(bool force) {}
    // "autosave.dat": at click waits without the backlog, at exit with it.
    virtual void WriteAutosave(bool atExit) {}
    virtual void LoadGlobalAndSystem() {}
    // A file of the save folder was replaced from outside the engine (a save transfer's download):
    // when it is the global or system data it is read again, so the next write of that data does
    // not put the old values back over it.
    virtual void ReloadReplaced(const std::string& name) {}
    // Whether `bytes`, downloaded for the save-folder file `name`, read whole as a save of the kind
    // that name holds (global data, system data or a game state) and may replace it.
    virtual bool AcceptsDownload(const std::string& name, const std::string& bytes) { return false; }
};

// The backlog's stored pages as a saved game holds them (the text side owns the pages).
class IBacklogHost {
public:
    virtual ~IBacklogHost() = default;
    // Writes every stored page as the nested member `id`.
    virtual void SaveBacklog(CSerializer& serializer, uint32_t id) {}
    // Replaces the stored pages by those of member `id`; an empty backlog when it is absent.
    virtual void LoadBacklog(CSerializer& serializer, uint32_t id) {}
    // The view of the backlog mode. Opens it on the newest page; true when there is nothing to show.
    [[nodiscard]] virtual bool OpenView() { return true; }
    // One page older (`older`) or newer; true when a newer page is asked at the newest one, which
    // leaves the backlog.
    [[nodiscard]] virtual bool TurnPage(bool older) { return !older; }
    virtual void CloseView() {}
};

// The layer tree: what the layer wait (`wait` with `video`) asks.
// What `var system=get_layer_info` reads of one layer; scales in percent (16.16 × 100 / 65536).
struct CLayerInfo {
    std::string id;
    int32_t left = 0, top = 0, width = 0, height = 0, alpha = 0, xscale = 0, yscale = 0, rotate = 0;
    int32_t layermode = 0, visible = 0;
};

// The layer tree.
class ILayerHost {
public:
    virtual ~ILayerHost() = default;
    // True while the layer of that id exists and still plays (a movie, a frame animation).
    virtual bool IsLayerPlaying(const std::string& id) { return false; }
    // The layer of that id; true when there is none.
    virtual bool GetLayerInfo(const std::string& id, CLayerInfo& info) { return true; }
    // Every layer below the root, ordered by id.
    virtual std::vector<CLayerInfo> ListLayers() { return {}; }
    // Shows or hides the layer of that id at once (hide mode, automode indicator); no layer, nothing.
    virtual void SetLayerVisible(const std::string& id, bool visible) {}
    // The screen's opacity from 0 to 255 over `msec` (the fade-in after `reset`).
    virtual void StartFadeIn(uint32_t msec) {}
    virtual bool IsFadeRunning() { return false; }
    // Completes a running fade at once.
    virtual void FinishFade() {}
};

// Network requests (`httpget`, `httppost`, `unison`) that hold the interpreter in the HTTP wait.
class INetworkHost {
public:
    virtual ~INetworkHost() = default;
    // Called once a frame in the HTTP-wait state; true when the wait is over.
    virtual bool UpdateHttpWait() { return true; }
};

// The full-window movie that holds the interpreter in the video wait.
class IVideoHost {
public:
    virtual ~IVideoHost() = default;
    virtual bool IsVideoPlaying() { return false; }
    // 0 cannot be skipped, 1 the decide role or skipping stops it, 2 the right-click role does.
    virtual int GetVideoSkipMode() { return 1; }
    virtual void StopVideo() {}
};

// Key roles and raw keys for the current frame, the pointer and the clock. Raw keys are virtual-key
// codes 0-255 (1 and 2 the mouse buttons, 136 and 137 the wheel); every query answers false while
// the window is not in front, and a true answer for a wheel code (except released) consumes it.
class IRoleInput {
public:
    virtual ~IRoleInput() = default;
    virtual bool IsRoleTriggered(int role) { return false; }
    virtual bool IsRoleHeld(int role) { return false; }
    virtual bool IsKeyPressed(int virtualKey) { return false; }  // went down this frame
    virtual bool IsKeyReleased(int virtualKey) { return false; } // went up this frame
    virtual bool IsKeyDown(int virtualKey) { return false; }     // is down
    virtual bool IsKeyPush(int virtualKey) { return false; }     // went down, or repeats
    // The pointer in logical screen coordinates.
    virtual void GetMousePoint(int32_t& x, int32_t& y) { x = y = 0; }
    // The engine's millisecond clock (the fixed clock of a headless run); 0 without one.
    virtual uint32_t NowMs() { return 0; }
};

} // namespace velmora
