// What the interpreter needs from subsystems that sit above it (message layers, Lua, sound, saves,
// input). Each is a small interface with a do-nothing default, so the interpreter runs complete
// scripts before those subsystems exist and tests can drive it without a window.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class CScriptBlock;

// The current message layer and its text effects.
class IMessageHost {
public:
    virtual ~IMessageHost() = default;
    // Prints a text run. Returns 0 when printed, -1 when the run can never fit on one line, -2 when
    // the layer overflowed; `stop` is the byte offset where printing stopped.
    virtual int AddText(const std::string& text, size_t& stop) { stop = text.size(); return 0; }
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
};

// The Lua bridge: tag filter, chunks at load time and the frame/click-wait hooks.
class ILuaHost {
public:
    virtual ~ILuaHost() = default;
    // 0 continue, 1 drop and continue, 2 drop and stop the frame. True on a Lua error (in `error`).
    virtual bool FilterTag(CScriptBlock& block, int& verdict, std::string& error) { verdict = 0; return false; }
    // Runs a chunk; true on failure with the message in `error`.
    virtual bool RunChunk(const std::string& code, std::string& error) { return false; }
    virtual bool CallHook(const std::string& name, std::string& error) { return false; }
};

// Sound channels the waits ask about.
class ISoundHost {
public:
    virtual ~ISoundHost() = default;
    // 1 while playing once, 0 when stopped or looping.
    virtual int IsChannelPlaying(const std::string& channel) { return 0; }
    virtual int IsHandlePlaying(uintptr_t handle) { return 0; }
};

// Save data: system data at every wait, autosave.
class ISaveHost {
public:
    virtual ~ISaveHost() = default;
    virtual void SaveSystem(bool atExit) {}
    virtual void WriteAutosave() {}
    virtual void LoadGlobalAndSystem() {}
};

// The layer tree: what the layer wait (`wait` with `video`) asks.
class ILayerHost {
public:
    virtual ~ILayerHost() = default;
    // True while the layer of that id exists and still plays (a movie, a frame animation).
    virtual bool IsLayerPlaying(const std::string& id) { return false; }
};

// Network requests (`httpget`, `httppost`, `unison`) that hold the interpreter in the HTTP wait.
class INetworkHost {
public:
    virtual ~INetworkHost() = default;
    // Called once a frame in the HTTP-wait state; true when the wait is over.
    virtual bool UpdateHttpWait() { return true; }
};

// Key roles and raw keys for the current frame.
class IRoleInput {
public:
    virtual ~IRoleInput() = default;
    virtual bool IsRoleTriggered(int role) { return false; }
    virtual bool IsRoleHeld(int role) { return false; }
    virtual bool IsKeyPressed(int virtualKey) { return false; }
};

} // namespace velmora
