// The Lua bridge on the paths a game runs every frame or every tag:
//   CallLuaRoundTrip   a `calllua` tag whose function reads one variable through bridge:var and sets
//                      another through bridge:tag (a `var` tag), as executed by the interpreter
//   FrameWithHandler   one frame step of a stopped game with an enter-frame handler that does nothing,
//   FrameWithoutHandler  and the same frame without one: the difference is the handler's cost
//   TagWithFilter      a tag passing a tag filter that has no entry for it
//
//   build/release/bench/bench_lua
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/LUA/CLua.h"

namespace {

using namespace velmora;

const char kHelpers[] =
    "bench = {} "
    "function bench.copy(lua, p) lua:tag({'var', name = 't.y', data = lua:var('t.x')}) end "
    "function bench.noop(lua) end "
    "filter = {} function filter.other(lua, p) return 1 end";

// An engine booted on a game that stops at once, with the helpers loaded.
class BenchGame {
public:
    BenchGame() {
        m_dir = std::filesystem::temp_directory_path().string() + "/velmora-bench-lua";
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir + "/main.iet") << "[stop]\n";
        m_old = Platform::GetCurrentDirectory();
        (void)Platform::SetCurrentDirectory(m_dir);
        CDynamicVariables* config = CDynamicVariables::GetInstance();
        config->SetString("ini.Boot", "main.iet");
        config->SetString("ini.Charset", "utf-8");
        engine = std::make_unique<CVelmora>(m_files);
        m_ok = !engine->Init() && !engine->Lua().RunChunk(kHelpers);
        engine->Step(16);
    }
    ~BenchGame() {
        engine.reset();
        (void)Platform::SetCurrentDirectory(m_old);
    }
    bool Ok() const { return m_ok; }

    std::unique_ptr<CVelmora> engine;

private:
    std::string m_dir, m_old;
    CFileFactory m_files;
    bool m_ok = false;
};

void BM_CallLuaRoundTrip(benchmark::State& state) {
    BenchGame game;
    if (!game.Ok()) state.SkipWithError("the game did not boot");
    CScriptBlock block(ScriptBlockType::Tag, 1, "calllua");
    block.parameters["function"] = "bench.copy";
    int32_t x = 0;
    for (auto _ : state) {
        game.engine->Variables().SetInt("t.x", ++x);
        game.engine->ExecuteBlock(block, false);
    }
    if (game.engine->Variables().GetInt("t.y") != x) state.SkipWithError("t.y was not copied");
}
BENCHMARK(BM_CallLuaRoundTrip);

void Frames(benchmark::State& state, const char* handler) {
    BenchGame game;
    if (!game.Ok()) state.SkipWithError("the game did not boot");
    std::string& hook = game.engine->LuaHookName(CVelmora::LuaHook::EnterFrame);
    hook = handler;
    uint32_t now = 16;
    for (auto _ : state)
        game.engine->Step(now += 16);
    if (hook != handler) state.SkipWithError("the handler failed");
}

void BM_FrameWithHandler(benchmark::State& state) {
    Frames(state, "bench.noop");
}
void BM_FrameWithoutHandler(benchmark::State& state) {
    Frames(state, "");
}
BENCHMARK(BM_FrameWithHandler);
BENCHMARK(BM_FrameWithoutHandler);

void BM_TagWithFilter(benchmark::State& state) {
    BenchGame game;
    // Installed through the bridge, as a game does.
    if (!game.Ok() || game.engine->Lua().RunChunk("function install(lua) lua:setTagFilter(filter) end") ||
        game.engine->Lua().CallFunction("install", {}))
        state.SkipWithError("the filter was not installed");
    CScriptBlock block(ScriptBlockType::Tag, 1, "var");
    block.parameters["name"] = "t.z";
    block.parameters["data"] = "1";
    for (auto _ : state)
        game.engine->ExecuteBlock(block, false);
}
BENCHMARK(BM_TagWithFilter);

} // namespace

BENCHMARK_MAIN();
