// The Lua state, protected calls into Lua, the tag filter and the `calllua` tag.
//
// Lua 5.1 raises errors with longjmp, which skips C++ destructors. So the steps that can raise (a
// table look-up may run an __index metamethod, a called function may fail) run inside small C
// functions called through lua_pcall, and hold no C++ object with a destructor.
#include "SCRIPT/LUA/CLua.h"

#include <cstdio>
#include <cstring>

#include "SCRIPT/CVelmora.h"
#include "SCRIPT/LUA/LuaBridgeMethods.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace velmora {

namespace {

const char kFunctionNotFound[] = "指定されたメソッドが見つかりません";
const char kPrecompiledChunk[] = "コンパイル済みの Lua チャンクは読み込めません";

struct CallRequest {
    CLua* self;
    const std::string* path;
    const CLua::Parameters* parameters;
    bool notFound;
};

struct FilterRequest {
    CLua* self;
    int filterRef;
    const CScriptBlock* block;
    int result;
};

// Pushes a new table of string keys and string values.
void PushParameters(lua_State* L, const CLua::Parameters& parameters) {
    lua_createtable(L, 0, static_cast<int>(parameters.size()));
    for (const auto& [key, value] : parameters) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
}

// Whether the value on top can be indexed without raising: tables, and values whose metatable has
// an __index (strings, the bridge).
bool IsIndexable(lua_State* L) {
    if (lua_istable(L, -1)) return true;
    if (lua_isnil(L, -1) || !luaL_getmetafield(L, -1, "__index")) return false;
    lua_pop(L, 1);
    return true;
}

// Protected: resolves the dotted path from the globals and calls what it finds.
int CallByPath(lua_State* L) {
    auto* request = static_cast<CallRequest*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const char* part = request->path->data();
    const char* end = part + request->path->size();
    for (;;) {
        const char* dot = static_cast<const char*>(std::memchr(part, '.', static_cast<size_t>(end - part)));
        if (!dot) dot = end;
        if (!IsIndexable(L)) {
            request->notFound = true;
            return 0;
        }
        lua_pushlstring(L, part, static_cast<size_t>(dot - part));
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1)) {
            request->notFound = true;
            return 0;
        }
        if (dot == end) break;
        part = dot + 1;
    }
    if (!lua_isfunction(L, -1)) {
        request->notFound = true;
        return 0;
    }
    request->self->PushSelf();
    int arguments = 1;
    if (!request->parameters->empty()) {
        PushParameters(L, *request->parameters);
        arguments = 2;
    }
    lua_call(L, arguments, 0);
    return 0;
}

// Protected: the filter's function for the block's command, called with (bridge, parameters).
int CallFilter(lua_State* L) {
    auto* request = static_cast<FilterRequest*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, request->filterRef);
    if (!lua_istable(L, -1)) return 0;
    const std::string& command = request->block->command;
    lua_pushlstring(L, command.data(), command.size());
    lua_gettable(L, -2);
    if (!lua_isfunction(L, -1)) return 0;
    request->self->PushSelf();
    PushParameters(L, request->block->parameters);
    lua_call(L, 2, 1);
    // Anything but a number (a filter that only looks and returns nothing) lets the tag run.
    if (lua_type(L, -1) == LUA_TNUMBER) {
        // Read as an integer, as a cast would: 1.5 is 1.
        lua_Number n = lua_tonumber(L, -1);
        request->result = n >= 1 && n < 2 ? 1 : n >= 2 && n < 3 ? 2 : 0;
    }
    return 0;
}

// The error value of a failed call as text.
std::string ErrorText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                           ? lua_tolstring(L, index, &length)
                           : nullptr;
    if (text) return std::string(text, length);
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

// tostring of a value for the debug server, without calling Lua.
std::string ValueText(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
    case LUA_TSTRING: {
        size_t length = 0;
        lua_pushvalue(L, index); // a number is converted in place: convert a copy
        const char* text = lua_tolstring(L, -1, &length);
        std::string out(text, length);
        lua_pop(L, 1);
        return out;
    }
    default: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s: %p", luaL_typename(L, index), lua_topointer(L, index));
        return buffer;
    }
    }
}

} // namespace

CLua::CLua(CVelmora& engine) : m_engine(engine) {
    m_state = luaL_newstate();
    lua_State* L = m_state;
    luaL_openlibs(L);
    RegisterBridgeClass(L);
    auto** self = static_cast<CLua**>(lua_newuserdata(L, sizeof(CLua*)));
    *self = this;
    luaL_getmetatable(L, kBridgeMetatable);
    lua_setmetatable(L, -2);
    m_selfRef = luaL_ref(L, LUA_REGISTRYINDEX);
    m_filterRef = LUA_NOREF;
    m_engine.SetHandler("calllua",
                        [this](CScriptBlock& block, bool internal) { return TagCallLua(block, internal); });
}

CLua::~CLua() {
    m_engine.SetHandler("calllua", nullptr);
    lua_close(m_state);
}

void CLua::SetMethodError(std::string message) {
    m_lastError = message;
    m_methodError = std::move(message);
}

std::string CLua::TakeMethodError() {
    std::string error;
    error.swap(m_methodError);
    return error;
}

void CLua::PushSelf() {
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_selfRef);
}

void CLua::SetTagFilter() {
    luaL_unref(m_state, LUA_REGISTRYINDEX, m_filterRef);
    m_filterRef = lua_isnil(m_state, -1) ? LUA_NOREF : luaL_ref(m_state, LUA_REGISTRYINDEX);
    if (m_filterRef == LUA_NOREF) lua_pop(m_state, 1);
}

bool CLua::ProtectedCall(int arguments, int results) {
    if (lua_pcall(m_state, arguments, results, 0) == 0) return false;
    m_lastError = ErrorText(m_state, -1);
    lua_pop(m_state, 1);
    return true;
}

bool CLua::RunBuffer(const std::string& bytes, const std::string& name) {
    if (!bytes.empty() && bytes[0] == LUA_SIGNATURE[0]) {
        m_lastError = kPrecompiledChunk;
        return true;
    }
    if (luaL_loadbuffer(m_state, bytes.data(), bytes.size(), name.c_str()) != 0) {
        m_lastError = ErrorText(m_state, -1);
        lua_pop(m_state, 1);
        return true;
    }
    return ProtectedCall(0, 0);
}

bool CLua::RunChunk(const std::string& text) {
    return RunBuffer(text, text);
}

bool CLua::CallFunction(const std::string& path, const Parameters& parameters) {
    CallRequest request{this, &path, &parameters, false};
    lua_pushcfunction(m_state, CallByPath);
    lua_pushlightuserdata(m_state, &request);
    if (ProtectedCall(1, 0)) return true;
    if (request.notFound) {
        m_lastError = kFunctionNotFound;
        return true;
    }
    return false;
}

bool CLua::ApplyTagFilter(const CScriptBlock& block, int& result) {
    result = 0;
    if (m_filterRef == LUA_NOREF || m_filterSuspended > 0) return false;
    FilterRequest request{this, m_filterRef, &block, 0};
    lua_pushcfunction(m_state, CallFilter);
    lua_pushlightuserdata(m_state, &request);
    if (ProtectedCall(1, 0)) return true;
    result = request.result;
    return false;
}

bool CLua::Evaluate(const std::string& text, std::string& output) {
    output.clear();
    int base = lua_gettop(m_state);
    bool failed = !text.empty() && text[0] == LUA_SIGNATURE[0];
    if (failed)
        m_lastError = kPrecompiledChunk;
    else if (luaL_loadbuffer(m_state, text.data(), text.size(), "=debug") != 0) {
        m_lastError = ErrorText(m_state, -1);
        lua_pop(m_state, 1);
        failed = true;
    } else {
        failed = ProtectedCall(0, LUA_MULTRET);
    }
    if (failed) {
        output = m_lastError;
        return true;
    }
    for (int i = base + 1; i <= lua_gettop(m_state); ++i) {
        if (i > base + 1) output += '\t';
        output += ValueText(m_state, i);
    }
    lua_settop(m_state, base);
    return false;
}

bool CLua::FilterTag(CScriptBlock& block, int& verdict, std::string& error) {
    verdict = 0;
    if (m_filterRef == LUA_NOREF || m_filterSuspended > 0) return false;
    std::string methodError;
    bool failed = CallReportingMethodErrors([&] { return ApplyTagFilter(block, verdict); }, methodError);
    if (!failed && methodError.empty()) return false;
    error = failed ? m_lastError : methodError;
    return true;
}

bool CLua::CallReportingMethodErrors(const std::function<bool()>& call, std::string& methodError) {
    // A call from inside another Lua call (a tag run by bridge:tag) keeps the outer call's error
    // for the outer call to report.
    std::string outer = TakeMethodError();
    bool failed = call();
    methodError = TakeMethodError();
    m_methodError = std::move(outer);
    return failed;
}

bool CLua::RunChunk(const std::string& code, std::string& error) {
    if (!RunChunk(code)) return false;
    error = m_lastError;
    return true;
}

bool CLua::CallHook(const std::string& name, std::string& error) {
    std::string methodError;
    if (!CallReportingMethodErrors([&] { return CallFunction(name, {}); }, methodError)) {
        // The handler itself worked and stays set; what it did wrong is still said.
        if (!methodError.empty()) m_engine.Log(1, "[Lua] %s: %s", name.c_str(), methodError.c_str());
        return false;
    }
    error = m_lastError;
    return true;
}

bool CLua::TagCallLua(CScriptBlock& block, bool) {
    // Named where the tag stood: the function may well move the caret.
    const std::string file = m_engine.Caret().file;
    auto it = block.parameters.find("function");
    const std::string path = it == block.parameters.end() ? std::string() : it->second;
    std::string methodError;
    bool failed =
        CallReportingMethodErrors([&] { return CallFunction(path, block.parameters); }, methodError);
    if (!methodError.empty() && (!failed || methodError != m_lastError))
        m_engine.Log(1, "%s(%d): [Lua] %s", file.c_str(), block.line, methodError.c_str());
    if (failed) m_engine.Log(1, "%s(%d): [Lua] %s", file.c_str(), block.line, m_lastError.c_str());
    return false;
}

} // namespace velmora
