// The bridge class as Lua sees it: a metatable for the bridge userdata whose __index is the global
// table `CLua` of methods.
#pragma once

struct lua_State;

namespace velmora {

// The registry name of the bridge userdata's metatable.
extern const char kBridgeMetatable[];

// Creates the global `CLua` method table and the metatable; leaves the stack as it was.
void RegisterBridgeClass(lua_State* L);

} // namespace velmora
