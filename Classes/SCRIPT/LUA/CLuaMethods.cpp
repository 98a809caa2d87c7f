// The methods Lua calls on the bridge object (bridge:method(...)).
//
// A method never raises an error for a bad argument: it records "<method>メソッドの引数が不正です" as
// the bridge's last error and returns nil (or nothing, or an empty table). The call around it
// (calllua, a handler, the tag filter) reports it when it returns, whether or not the Lua function
// went on to fail: a wrong argument that only lived in the last error would never be seen. Only a call
// without the bridge as `self` (bridge.isDown(1) for bridge:isDown(1)) raises, at once and before any C++
// object exists.
#include "SCRIPT/LUA/LuaBridgeMethods.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "FILE/CFile.h"
#include "SCRIPT/CRandom.h"
#include "SCRIPT/CScript.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/LUA/CLua.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace velmora {

const char kBridgeMetatable[] = "velmora.CLua";

namespace {

CLua& Self(lua_State* L) {
    return **static_cast<CLua**>(luaL_checkudata(L, 1, kBridgeMetatable));
}

// Records the wrong-argument message of `method`; returns how many values the caller pushed.
int BadArgument(lua_State* L, const char* method, int pushNil) {
    Self(L).SetMethodError(std::string(method) + "メソッドの引数が不正です");
    for (int i = 0; i < pushNil; ++i)
        lua_pushnil(L);
    return pushNil;
}

// A number as a 32-bit integer, truncated toward zero and saturated: a key code of 1e300 or NaN must
// not reach a conversion whose result is undefined.
int32_t ToInt32(lua_Number n) {
    if (std::isnan(n)) return 0;
    if (n >= 2147483647.0) return 2147483647;
    if (n <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(n);
}

std::string ToString(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

// A number as the decimal text a tag parameter holds: integers without a fraction.
std::string NumberText(lua_Number n) {
    char buffer[64];
    if (std::floor(n) == n && std::fabs(n) < 9.0e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", n);
    else
        std::snprintf(buffer, sizeof buffer, "%.14g", n);
    return buffer;
}

// t[key] without metamethods.
void RawField(lua_State* L, int table, const char* key) {
    lua_pushstring(L, key);
    lua_rawget(L, table);
}

void SetIntField(lua_State* L, const char* key, lua_Number value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

void SetStringField(lua_State* L, const char* key, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

// ---- input ---------------------------------------------------------------------------------------

using KeyQuery = bool (IRoleInput::*)(int virtualKey);

int QueryKey(lua_State* L, const char* method, KeyQuery query) {
    CLua& self = Self(L);
    if (lua_type(L, 2) != LUA_TNUMBER) return BadArgument(L, method, 1);
    int32_t key = ToInt32(lua_tonumber(L, 2));
    lua_pushboolean(L, key >= 0 && key <= 255 && (self.Engine().Input().*query)(key));
    return 1;
}

int IsDecide(lua_State* L) {
    return QueryKey(L, "isDecide", &IRoleInput::IsKeyPressed);
}
int IsUpEdge(lua_State* L) {
    return QueryKey(L, "isUpEdge", &IRoleInput::IsKeyReleased);
}
int IsDownEdge(lua_State* L) {
    return QueryKey(L, "isDownEdge", &IRoleInput::IsKeyPressed);
}
int IsDown(lua_State* L) {
    return QueryKey(L, "isDown", &IRoleInput::IsKeyDown);
}
int IsPush(lua_State* L) {
    return QueryKey(L, "isPush", &IRoleInput::IsKeyPush);
}

int GetMousePoint(lua_State* L) {
    CLua& self = Self(L);
    int32_t x = 0, y = 0;
    self.Engine().Input().GetMousePoint(x, y);
    lua_createtable(L, 0, 2);
    SetIntField(L, "x", x);
    SetIntField(L, "y", y);
    return 1;
}

int Now(lua_State* L) {
    lua_pushnumber(L, Self(L).Engine().Input().NowMs());
    return 1;
}

int Random(lua_State* L) {
    Self(L);
    lua_pushnumber(L, CRandom::Draw16());
    return 1;
}

// ---- the interpreter -----------------------------------------------------------------------------

int SetEventHandler(lua_State* L) {
    CVelmora& engine = Self(L).Engine();
    if (!lua_istable(L, 2)) return BadArgument(L, "setEventHandler", 0);
    lua_settop(L, 2);
    lua_pushnil(L);
    while (lua_next(L, 2)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
            const std::string key = ToString(L, -2);
            std::string* hook = key == "onEnterFrame" ? &engine.LuaHookName(CVelmora::LuaHook::EnterFrame)
                                : key == "onClickWait" || key == "onClickWaitIn"
                                    ? &engine.LuaHookName(CVelmora::LuaHook::ClickWaitIn)
                                : key == "onClickWaitOut"
                                    ? &engine.LuaHookName(CVelmora::LuaHook::ClickWaitOut)
                                    : nullptr;
            if (hook) *hook = ToString(L, -1);
        }
        lua_pop(L, 1);
    }
    return 0;
}

// Reads {file=string, index=number} of the table at 2; each of `file` and `index` is left as it is
// when its field is absent or of another type. False when the argument is not a table.
bool ReadPosition(lua_State* L, std::string& file, bool& hasFile, int32_t& index, bool& hasIndex) {
    if (!lua_istable(L, 2)) return false;
    RawField(L, 2, "file");
    hasFile = lua_type(L, -1) == LUA_TSTRING;
    if (hasFile) file = ToString(L, -1);
    RawField(L, 2, "index");
    hasIndex = lua_type(L, -1) == LUA_TNUMBER;
    if (hasIndex) index = ToInt32(lua_tonumber(L, -1));
    lua_pop(L, 2);
    return true;
}

int GetScriptBlock(lua_State* L) {
    CLua& self = Self(L);
    std::string file;
    int32_t index = 0;
    bool hasFile = false, hasIndex = false;
    if (!ReadPosition(L, file, hasFile, index, hasIndex) || !hasFile || !hasIndex) {
        BadArgument(L, "getScriptBlock", 0);
        lua_newtable(L);
        return 1;
    }
    const CScript* blocks = self.Engine().GetScript(file);
    if (!blocks || index < 0 || static_cast<size_t>(index) >= blocks->size()) {
        self.SetMethodError("getScriptBlockメソッドの引数が不正です。指定されたブロックは見つかりません");
        lua_newtable(L);
        return 1;
    }
    const CScriptBlock block = blocks->GetBlock(static_cast<size_t>(index));
    lua_createtable(L, 0, 4);
    SetIntField(L, "type", static_cast<int32_t>(block.type));
    SetIntField(L, "line", block.line);
    SetStringField(L, "command", block.command);
    lua_createtable(L, 0, static_cast<int>(block.parameters.size()));
    for (const auto& [key, value] : block.parameters)
        SetStringField(L, key.c_str(), value);
    lua_setfield(L, -2, "parameter");
    return 1;
}

int SetScriptStack(lua_State* L) {
    CLua& self = Self(L);
    std::string file;
    int32_t index = 0;
    bool hasFile = false, hasIndex = false;
    if (!ReadPosition(L, file, hasFile, index, hasIndex)) return BadArgument(L, "setScriptStack", 0);
    // Not checked here: the interpreter says so when it reaches a position that does not exist.
    CVelmora::CCaret& caret = self.Engine().Caret();
    if (hasFile) caret.file = file;
    if (hasIndex) caret.index = index;
    return 0;
}

int GetScriptStack(lua_State* L) {
    CVelmora& engine = Self(L).Engine();
    lua_newtable(L);
    int key = 0;
    auto add = [L, &key](const CVelmora::CCaret& caret) {
        lua_createtable(L, 0, 2);
        SetStringField(L, "file", caret.file);
        SetIntField(L, "index", caret.index);
        lua_rawseti(L, -2, key++);
    };
    for (const CVelmora::CCaret& frame : engine.CallStack())
        add(frame);
    add(engine.Caret());
    return 1;
}

int SetScriptStatus(lua_State* L) {
    CLua& self = Self(L);
    if (lua_type(L, 2) != LUA_TNUMBER) return BadArgument(L, "setScriptStatus", 0);
    self.Engine().Caret().SetState(ToInt32(lua_tonumber(L, 2)));
    return 0;
}

int GetScriptStatus(lua_State* L) {
    lua_pushnumber(L, Self(L).Engine().Caret().state);
    return 1;
}

int SetTagFilter(lua_State* L) {
    CLua& self = Self(L);
    lua_settop(L, 2);
    self.SetTagFilter();
    return 0;
}

int Debug(lua_State* L) {
    CLua& self = Self(L);
    if (lua_type(L, 2) != LUA_TSTRING) return BadArgument(L, "debug", 0);
    self.Engine().Log(0, "Lua: %s", ToString(L, 2).c_str());
    return 0;
}

// The file through the engine's files: a plain file of the game folder first, then the archives. A
// file that opens but fails to compile or run is not tried again from an archive, which would run
// its first statements twice.
int Include(lua_State* L) {
    CLua& self = Self(L);
    if (lua_type(L, 2) != LUA_TSTRING) return BadArgument(L, "include", 0);
    const std::string name = ToString(L, 2);
    std::string bytes;
    {
        std::unique_ptr<CFile> file = self.Engine().Files().Create();
        if (!file || file->Open(name) || file->ReadAll(bytes)) {
            self.SetMethodError("includeメソッドで対象のファイルが見つかりません");
            return 0;
        }
    }
    if (self.RunBuffer(bytes, "@" + name)) self.SetMethodError(self.GetLastError());
    return 0;
}

// Builds the tag from a name or {name, key=value, ...}; false when the argument is neither.
bool ReadTag(lua_State* L, CScriptBlock& block) {
    if (lua_type(L, 2) == LUA_TSTRING) {
        block.command = ToString(L, 2);
        return true;
    }
    if (!lua_istable(L, 2)) return false;
    lua_settop(L, 2);
    lua_rawgeti(L, 2, 1);
    if (lua_type(L, -1) != LUA_TSTRING) return false;
    block.command = ToString(L, -1);
    lua_pop(L, 1);
    lua_pushnil(L);
    while (lua_next(L, 2)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            if (lua_type(L, -1) == LUA_TSTRING)
                block.parameters[ToString(L, -2)] = ToString(L, -1);
            else if (lua_type(L, -1) == LUA_TNUMBER)
                block.parameters[ToString(L, -2)] = NumberText(lua_tonumber(L, -1));
        }
        lua_pop(L, 1);
    }
    return true;
}

int Tag(lua_State* L) {
    CLua& self = Self(L);
    CScriptBlock block(ScriptBlockType::Tag, 0, std::string());
    if (!ReadTag(L, block)) return BadArgument(L, "tag", 0);
    // A filter that runs tags must not see its own tags again.
    self.SuspendTagFilter(true);
    (void)self.Engine().ExecuteBlock(std::move(block), false);
    self.SuspendTagFilter(false);
    return 0;
}

int Var(lua_State* L) {
    CLua& self = Self(L);
    if (lua_type(L, 2) != LUA_TSTRING) return BadArgument(L, "var", 1);
    const std::string value = self.Engine().Variables().EvaluateToString(ToString(L, 2));
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

const luaL_Reg kMethods[] = {
    {"getMousePoint", GetMousePoint},
    {"isDecide", IsDecide},
    {"isUpEdge", IsUpEdge},
    {"isDownEdge", IsDownEdge},
    {"isDown", IsDown},
    {"isPush", IsPush},
    {"setEventHandler", SetEventHandler},
    {"getScriptBlock", GetScriptBlock},
    {"setScriptStack", SetScriptStack},
    {"getScriptStack", GetScriptStack},
    {"setScriptStatus", SetScriptStatus},
    {"getScriptStatus", GetScriptStatus},
    {"setTagFilter", SetTagFilter},
    {"random", Random},
    {"debug", Debug},
    {"include", Include},
    {"tag", Tag},
    {"var", Var},
    {"now", Now},
    {nullptr, nullptr},
};

} // namespace

void RegisterBridgeClass(lua_State* L) {
    luaL_register(L, "CLua", kMethods);
    luaL_newmetatable(L, kBridgeMetatable);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 2);
}

} // namespace velmora
