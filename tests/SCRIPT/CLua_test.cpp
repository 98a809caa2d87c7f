// The Lua bridge inside one engine: what each method answers to wrong arguments, the dotted-path
// look-up, the tag filter's verdicts, the handlers and the debug server's entry. Whole games with
// the real binary are in tests/games/lua_bridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/LUA/CLua.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// Each test gets a freshly initialised engine whose boot script is the main.iet written in SetUp;
// the working directory is switched to that temporary game folder for the test's duration, and
// every log line is collected in log.
class LuaBridge : public testing::Test {
protected:
    void SetUp() override {
        game.Write("main.iet", "[var name=t.a data=1]\n[stop]\n");
        old = Platform::GetCurrentDirectory();
        // Calls in this code report failure with true, so ASSERT_FALSE checks that the switch to
        // the game folder worked; the previous directory is kept in old for TearDown.
        ASSERT_FALSE(Platform::SetCurrentDirectory(game.Path()));
        CDynamicVariables* config = CDynamicVariables::GetInstance();
        // The boot script and the other settings go into the shared configuration before the
        // engine is constructed and initialised.
        config->SetString("ini.Boot", "main.iet");
        config->SetString("ini.Charset", "utf-8");
        config->SetInt("ini.DebugMode", 1);
        config->SetInt("ini.DebugLevel", 1);
        engine = std::make_unique<CVelmora>(factory);
        // Drops the last character of every line, so checks such as log.back() == "Lua: hello"
        // compare the text without it; an empty line stays empty, because size() - 1 wraps to npos
        // and substr clamps it.
        engine->SetLogSink(
            [this](int, const std::string& line) { log.push_back(line.substr(0, line.size() - 1)); });
        // The sink is set before Init, so lines logged during Init are collected too.
        ASSERT_FALSE(engine->Init());
    }
    void TearDown() override {
        // Ends the engine, whose sink writes into log, while log still exists; with member order
        // alone, log would be destroyed before engine.
        engine.reset();
        EXPECT_FALSE(Platform::SetCurrentDirectory(old));
    }

    CLua& Lua() { return engine->Lua(); }
    // Runs Lua code and returns its results as the debug server shows them; "ERROR: ..." on failure.
    std::string Eval(const std::string& code) {
        std::string out;
        // Evaluate returns true on failure, and out then holds the error text; otherwise out holds
        // the results, tab-separated.
        return Lua().Evaluate(code, out) ? "ERROR: " + out : out;
    }

    test::TempDir game;
    std::string old;
    CFileFactory factory;
    // Built from factory, which is declared earlier and so outlives it.
    std::unique_ptr<CVelmora> engine;
    std::vector<std::string> log;
};

// Each case defines a global probe(b) that makes one call on the bridge and stores the kind of its
// result in the global result. It then runs probe with no parameters, so b is the bridge itself.
TEST_F(LuaBridge, EveryMethodRejectsWrongArgumentsWithItsMessageAndAValueThatDoesNotFail) {
    struct Case {
        const char* call;    // a method call on `b`, the bridge
        const char* result;  // what the call returns, as type(r) and for tables their entry count
        const char* message; // the last error afterwards
    } cases[] = {
        {"b:isDecide('1')", "nil", "isDecideメソッドの引数が不正です"},
        {"b:isUpEdge({})", "nil", "isUpEdgeメソッドの引数が不正です"},
        {"b:isDownEdge()", "nil", "isDownEdgeメソッドの引数が不正です"},
        {"b:isDown(true)", "nil", "isDownメソッドの引数が不正です"},
        {"b:isPush('a')", "nil", "isPushメソッドの引数が不正です"},
        {"b:setEventHandler('onEnterFrame')", "nil", "setEventHandlerメソッドの引数が不正です"},
        {"b:getScriptBlock(5)", "table 0", "getScriptBlockメソッドの引数が不正です"},
        {"b:getScriptBlock({file = 'main.iet'})", "table 0", "getScriptBlockメソッドの引数が不正です"},
        {"b:getScriptBlock({file = 'nope.iet', index = 0})", "table 0",
         "getScriptBlockメソッドの引数が不正です。指定されたブロックは見つかりません"},
        {"b:getScriptBlock({file = 'main.iet', index = 2})", "table 0",
         "getScriptBlockメソッドの引数が不正です。指定されたブロックは見つかりません"},
        {"b:getScriptBlock({file = 'main.iet', index = -1})", "table 0",
         "getScriptBlockメソッドの引数が不正です。指定されたブロックは見つかりません"},
        {"b:setScriptStack('main.iet')", "nil", "setScriptStackメソッドの引数が不正です"},
        {"b:setScriptStatus('1')", "nil", "setScriptStatusメソッドの引数が不正です"},
        {"b:debug(42)", "nil", "debugメソッドの引数が不正です"},
        {"b:include(nil)", "nil", "includeメソッドの引数が不正です"},
        {"b:include('missing.lua')", "nil", "includeメソッドで対象のファイルが見つかりません"},
        {"b:tag(5)", "nil", "tagメソッドの引数が不正です"},
        {"b:tag({5, name = 'x'})", "nil", "tagメソッドの引数が不正です"},
        {"b:tag({})", "nil", "tagメソッドの引数が不正です"},
        {"b:var(1)", "nil", "varメソッドの引数が不正です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // For a table result the entries are counted with pairs, so an empty table from
        // getScriptBlock gives "table 0"; any other value gives its type name, such as "nil".
        std::string code = std::string("function probe(b) local r = ") + c.call +
                           " if type(r) == 'table' then local n = 0 for _ in pairs(r) do n = n + 1 end"
                           " result = 'table ' .. n else result = type(r) end end";
        ASSERT_FALSE(Lua().RunChunk(code)) << Lua().GetLastError();
        // False means the call completed: the bridge reports the bad argument through GetLastError
        // and a return value instead of raising a Lua error.
        EXPECT_FALSE(Lua().CallFunction("probe", {})) << "a wrong argument does not fail the call";
        EXPECT_EQ(Lua().GetLastError(), c.message);
        EXPECT_EQ(Eval("return result"), c.result);
    }
    // Without the bridge as self the call itself fails, as any Lua misuse does.
    ASSERT_FALSE(Lua().RunChunk("function dotted(b) return b.isDown(1) end"));
    EXPECT_TRUE(Lua().CallFunction("dotted", {}));
    EXPECT_NE(Lua().GetLastError().find("bad argument #1 to 'isDown'"), std::string::npos)
        << Lua().GetLastError();
}

TEST_F(LuaBridge, MethodsAnswerFromTheEngine) {
    // t.a is 1, so the expression 't.a+41' evaluated by var gives 42.
    engine->Variables().SetInt("t.a", 1);
    // Defining f returns no values, so Eval gives an empty string; f itself runs next through
    // CallFunction.
    EXPECT_EQ(Eval("function f(b) r1 = b:var('t.a+41') r2 = b:getScriptStatus() r3 = b:random() end"), "");
    EXPECT_FALSE(Lua().CallFunction("f", {}));
    // random is only checked to lie in 0..65535; the three results come back tab-separated.
    EXPECT_EQ(Eval("return r1, r2, r3 >= 0 and r3 <= 65535"), "42\t0\ttrue");

    // getScriptBlock reads the cached script; setScriptStatus keeps the previous status.
    ASSERT_FALSE(Lua().RunChunk("function g(b) local x = b:getScriptBlock({file = 'main.iet', index = 0})"
                                " s = x.type .. ' ' .. x.line .. ' ' .. x.command .. ' ' .. x.parameter.name"
                                " b:setScriptStatus(3) end"));
    EXPECT_FALSE(Lua().CallFunction("g", {}));
    EXPECT_EQ(Eval("return s"), "2 1 var t.a");
    // setScriptStatus(3) is expected to leave the caret stopped and to move the running state into
    // previousState.
    EXPECT_EQ(engine->Caret().state, STATE_STOPPED);
    EXPECT_EQ(engine->Caret().previousState, STATE_RUNNING);

    // tag: a name alone, or a table; numbers are written in decimal.
    ASSERT_FALSE(Lua().RunChunk("function t(b) b:tag({'var', name = 't.n', data = 12}) "
                                "b:tag({'var', name = 't.f', data = -0.25}) b:debug('hello') end"));
    EXPECT_FALSE(Lua().CallFunction("t", {}));
    EXPECT_EQ(engine->Variables().GetString("t.n"), "12");
    EXPECT_EQ(engine->Variables().GetString("t.f"), "-0.25");
    // debug writes its text to the log behind a "Lua: " prefix.
    EXPECT_EQ(log.back(), "Lua: hello");
}

TEST_F(LuaBridge, DottedPathsFindFunctionsThroughTablesAndMetatables) {
    ASSERT_FALSE(Lua().RunChunk("Base = {} function Base.hit(b, p) hit = p.who .. ',' .. p['function'] end "
                                "Menu = setmetatable({}, {__index = Base}) number = 5 "
                                "function noargs(...) count = select('#', ...) end"));
    // Menu has no hit of its own, so the lookup goes through its metatable's __index to Base.hit.
    // The pairs arrive as the table p, which gives hit = "Ann,Menu.hit".
    EXPECT_FALSE(Lua().CallFunction("Menu.hit", {{"who", "Ann"}, {"function", "Menu.hit"}}));
    EXPECT_EQ(Eval("return hit"), "Ann,Menu.hit");
    EXPECT_FALSE(Lua().CallFunction("noargs", {}));
    // select('#', ...) counts 1 when no parameters are given: noargs receives the bridge and
    // nothing else.
    EXPECT_EQ(Eval("return count"), "1") << "only the bridge without parameters";

    // Every failing path gives the same message: the empty path, an unknown global, a missing
    // table on the way, indexing into a number, a value that is not a function, an empty segment
    // and a trailing dot.
    for (const char* path :
         {"", "missing", "Menu.missing.deeper", "number.x", "number", "Base..hit", "Base.hit."}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(Lua().CallFunction(path, {}));
        EXPECT_EQ(Lua().GetLastError(), "指定されたメソッドが見つかりません");
    }
    // deep adds 1 to its own result, so its call is not a tail call and each level keeps a frame
    // until Lua reports a stack overflow.
    ASSERT_FALSE(Lua().RunChunk("function boom() error({}) end function deep() return deep() + 1 end"));
    EXPECT_TRUE(Lua().CallFunction("boom", {}));
    // An error object that is not a string gets Lua's generic description in place of a message.
    EXPECT_EQ(Lua().GetLastError(), "(error object is a table value)");
    EXPECT_TRUE(Lua().CallFunction("deep", {}));
    EXPECT_NE(Lua().GetLastError().find("stack overflow"), std::string::npos) << Lua().GetLastError();
}

// f.a counts its calls, issues a tag of its own and returns the verdict parameter as a number.
// install makes f the filter, remove clears it, and notable passes a function instead of a table.
TEST_F(LuaBridge, TagFilterVerdictsAndItsSuspensionInsideTheTagMethod) {
    ASSERT_FALSE(
        Lua().RunChunk("calls = 0 f = {} "
                       "function f.a(b, p) calls = calls + 1 b:tag({'a'}) return tonumber(p.verdict) end "
                       "function f.raise() error('no') end "
                       "function f.text() return '1' end "
                       "function install(b) b:setTagFilter(f) end function remove(b) b:setTagFilter(nil) end "
                       "function notable(b) b:setTagFilter(print) end"));
    ASSERT_FALSE(Lua().CallFunction("install", {}));
    struct Case {
        const char* command;
        const char* verdict;
        int expected;
        bool failed;
    } cases[] = {{"a", "0", 0, false},   {"a", "1", 1, false},   {"a", "2", 2, false},
                 {"a", "7", 0, false},   {"a", "1.9", 1, false}, {"raise", "", 0, true},
                 {"text", "", 0, false}, {"other", "", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.verdict);
        CScriptBlock block(ScriptBlockType::Tag, 3, c.command);
        block.parameters["verdict"] = c.verdict;
        // No case expects -1, so each case shows that ApplyTagFilter wrote result, even when it
        // fails.
        int result = -1;
        // Traced: verdicts 0, 1 and 2 come back as given, 7 gives 0 and 1.9 gives 1. A raising
        // handler fails the call with result 0, a returned string '1' gives 0, and a command with
        // no function in f gives 0 without failing.
        EXPECT_EQ(Lua().ApplyTagFilter(block, result), c.failed);
        EXPECT_EQ(result, c.expected);
    }
    // The inner b:tag({'a'}) ran unfiltered: one filter call for each outer `a`.
    EXPECT_EQ(Eval("return calls"), "5");

    CScriptBlock block(ScriptBlockType::Tag, 3, "a");
    block.parameters["verdict"] = "1";
    int result = -1;
    // After either change, the same block with verdict "1", which the installed filter turned into
    // 1, gives 0 without failing.
    for (const char* change : {"remove", "notable"}) {
        ASSERT_FALSE(Lua().CallFunction(change, {}));
        EXPECT_FALSE(Lua().ApplyTagFilter(block, result));
        EXPECT_EQ(result, 0) << change;
    }
}

// set passes one table of handler names: onEnterFrame from the parameter frame, onClickWaitOut as
// 'out', plus an unknown key, an array entry and a number for onClickWaitIn. tick raises an error
// on its second call.
TEST_F(LuaBridge, EventHandlerNamesAndTheirClearingAfterAFailure) {
    ASSERT_FALSE(Lua().RunChunk(
        "function set(b, p) b:setEventHandler({onEnterFrame = p.frame, onClickWaitOut = 'out', onOther = "
        "'x', "
        "[1] = 'y', onClickWaitIn = 5}) end "
        "function both(b) b:setEventHandler({onClickWait = 'w', onClickWaitIn = 'wi'}) end "
        "frames = 0 function tick(b) frames = frames + 1 if frames == 2 then error('second') end end"));
    ASSERT_FALSE(Lua().CallFunction("set", {{"frame", "tick"}}));
    EXPECT_EQ(engine->LuaHookName(CVelmora::LuaHook::EnterFrame), "tick");
    EXPECT_EQ(engine->LuaHookName(CVelmora::LuaHook::ClickWaitOut), "out");
    // The number 5 does not set this hook, which stays empty.
    EXPECT_EQ(engine->LuaHookName(CVelmora::LuaHook::ClickWaitIn), "");
    ASSERT_FALSE(Lua().CallFunction("both", {}));
    const std::string in = engine->LuaHookName(CVelmora::LuaHook::ClickWaitIn);
    // onClickWait and onClickWaitIn both land on ClickWaitIn; table traversal order decides which
    // one wins, so either value is accepted.
    EXPECT_TRUE(in == "w" || in == "wi") << in;

    // Six steps, with now = 16, 32, ..., 96.
    for (uint32_t now = 16; now < 100; now += 16)
        engine->Step(now);
    EXPECT_EQ(Eval("return frames"), "2") << "called until it failed, then no more";
    // The failure cleared the EnterFrame hook, which is why frames stayed at 2 and the error was
    // logged once.
    EXPECT_EQ(engine->LuaHookName(CVelmora::LuaHook::EnterFrame), "");
    int reported = 0;
    for (const std::string& line : log)
        reported += line.find("[Lua] OnEnterFrame tick: ") == 0;
    EXPECT_EQ(reported, 1);

    ASSERT_FALSE(Lua().CallFunction("set", {{"frame", ""}}));
    EXPECT_EQ(engine->LuaHookName(CVelmora::LuaHook::EnterFrame), "") << "an empty name unsets";
}

TEST_F(LuaBridge, EvaluateGivesResultsOrTheErrorForTheDebugServer) {
    // Results are joined with tabs, nil and booleans are spelled out, and 2.5 stays as written.
    EXPECT_EQ(Eval("return 1, 'a', nil, true, 2.5"), "1\ta\tnil\ttrue\t2.5");
    EXPECT_EQ(Eval("x = 1"), "");
    // Evaluated code carries the chunk name debug, so both compile errors and runtime errors read
    // "debug:1: ...".
    EXPECT_EQ(Eval("return +"), "ERROR: debug:1: unexpected symbol near '+'");
    EXPECT_EQ(Eval("error('stop')"), "ERROR: debug:1: stop");
    // Five bytes beginning with the signature of a precompiled Lua chunk are refused with a
    // message of their own rather than loaded.
    EXPECT_EQ(Eval(std::string("\x1bLua\x51", 5)), "ERROR: コンパイル済みの Lua チャンクは読み込めません");
    // The bridge is also reachable from Lua as the global table CLua.
    EXPECT_EQ(Eval("return type(CLua.getScriptStack)"), "function");
}

TEST_F(LuaBridge, LuaBlocksRunWhenTheirFileLoadsAndReportErrorsWithFileAndLine) {
    game.Write("second.iet",
               "[var name=t.x data=1]\n[lua]\nloaded = 'yes'\n[/lua]\n[lua]\nbroken(\n[/lua]\n");
    std::string name = "second";
    // The short name resolves to second.iet, and the file's Lua blocks run as it loads.
    ASSERT_FALSE(engine->LoadScript(name));
    EXPECT_EQ(Eval("return loaded"), "yes");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "second.iet(5): [Lua] [string \"...\"]:3: unexpected symbol near '<eof>'");
}

} // namespace
