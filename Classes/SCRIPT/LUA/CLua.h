// The Lua bridge: one Lua 5.1 state for the whole run, with every standard library, and the bridge
// object that the engine passes as the first argument of every Lua function it calls. Lua code
// steers the interpreter only through the bridge's methods (lower camel case, CLuaMethods.cpp).
//
// Written on the Lua 5.1 C API. Every call into Lua is protected: a Lua error becomes the last
// error and a failure result, never a stop of the engine. Bridge methods never raise errors for bad
// arguments either; they record the last error and return a neutral value, and the call that
// surrounds them reports it.
//
// Nothing outside this folder includes lua.h.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "SCRIPT/CScriptParameters.h"
#include "SCRIPT/EngineHosts.h"

struct lua_State;

namespace velmora {

class CVelmora;

class CLua : public ILuaHost {
public:
    using Parameters = CScriptParameters;

    // Opens the state and registers `calllua` with the engine, which must outlive the bridge.
    explicit CLua(CVelmora& engine);
    ~CLua() override;
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    // ---- what the interpreter calls (ILuaHost) ---------------------------------------------------
    bool FilterTag(CScriptBlock& block, int& verdict, std::string& error) override;
    bool RunChunk(const std::string& code, std::string& error) override;
    bool CallHook(const std::string& name, std::string& error) override;

    // ---- engine-side operations; true on failure, the reason in GetLastError ---------------------
    // Compiles and runs `text`; the chunk is named by its text, as Lua's loadstring names it.
    [[nodiscard]] bool RunChunk(const std::string& text);
    // Looks `path` up from the globals, part by part at each dot, and calls the function found with
    // the bridge, plus a table of `parameters` (string keys and values) when there are any.
    [[nodiscard]] bool CallFunction(const std::string& path, const Parameters& parameters);
    // The tag filter's verdict for a tag about to run: 0 run it, 1 skip it, 2 skip it and end the
    // frame. No filter, a filter without an entry for the tag, or a suspended filter: 0.
    [[nodiscard]] bool ApplyTagFilter(const CScriptBlock& block, int& result);
    const std::string& GetLastError() const { return m_lastError; }
    // For the debug server: runs `text` as a chunk; `output` gets its return values (tostring of
    // each, tab-separated), or the Lua error when it fails (true).
    [[nodiscard]] bool Evaluate(const std::string& text, std::string& output);

    // ---- what the bridge methods use -------------------------------------------------------------
    CVelmora& Engine() { return m_engine; }
    lua_State* State() { return m_state; }
    void SetLastError(std::string message) { m_lastError = std::move(message); }
    // A bridge method rejected its arguments: the last error, and kept for the surrounding call,
    // which reports it even when the Lua function itself goes on and succeeds.
    void SetMethodError(std::string message);
    // The method error recorded since the last take, or "".
    std::string TakeMethodError();
    // Pushes the bridge object.
    void PushSelf();
    // Replaces the tag filter with the value on top of the stack (popped); nil removes it.
    void SetTagFilter();
    // While suspended (the `tag` method runs a tag) no tag is filtered.
    void SuspendTagFilter(bool suspend) { m_filterSuspended += suspend ? 1 : -1; }
    // Loads and runs `bytes` as a chunk named `name`; true on failure with the message as last error.
    // Precompiled chunks are refused: a damaged one can crash the Lua virtual machine.
    [[nodiscard]] bool RunBuffer(const std::string& bytes, const std::string& name);

private:
    // The `calllua` tag.
    bool TagCallLua(CScriptBlock& block, bool internal);
    // Runs `call` (true on failure) and hands out the method errors recorded during it.
    bool CallReportingMethodErrors(const std::function<bool()>& call, std::string& methodError);
    // Runs the function on top of the stack, below it its `arguments`, protected; true on failure
    // with the error message as last error. `results` values stay on the stack.
    bool ProtectedCall(int arguments, int results);

    CVelmora& m_engine;
    std::string m_lastError;
    lua_State* m_state = nullptr;
    int m_selfRef = -2;   // the bridge userdata in the registry
    int m_filterRef = -2; // the tag filter in the registry (LUA_NOREF: none)
    int m_filterSuspended = 0;
    std::string m_methodError;
};

} // namespace velmora
