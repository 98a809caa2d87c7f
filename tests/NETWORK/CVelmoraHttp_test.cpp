// The request tags inside the engine, frame by frame: what cancelling the wait leaves in place.
#include <gtest/gtest.h>

#include <thread>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "NETWORK/CVelmoraHttp.h"
#include "NETWORK/TestHttpServer.h"
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformNet.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"

using namespace velmora;

namespace {

std::string Var(CVelmora& engine, const std::string& name) {
    CVariant* v = engine.Variables().Find(name);
    return v ? engine.Variables().GetString(name) : "<unset>";
}

// The engine with the request tags, booted on `script` in a fresh game folder that is the working
// folder until the object goes.
struct HttpEngine {
    test::TempDir game;
    std::string old = Platform::GetCurrentDirectory();
    // Entered before the engine is made, as a game starts in its folder.
    bool failed;
    CFileFactory files;
    CVelmora engine{files};
    CVelmoraHttp http{engine};

    explicit HttpEngine(const std::string& script) : failed(Enter(game, script)) {
        http.Register();
        failed = failed || engine.Init();
    }
    ~HttpEngine() { EXPECT_FALSE(Platform::SetCurrentDirectory(old)); }

    static bool Enter(test::TempDir& game, const std::string& script) {
        game.Write("main.iet", script);
        CDynamicVariables* config = CDynamicVariables::GetInstance();
        config->SetString("ini.Boot", "main.iet");
        config->SetString("ini.Charset", "utf-8");
        return Platform::SetCurrentDirectory(game.Path());
    }
};

TEST(VelmoraHttp, CancelEndsTheWaitAndTheRequestFinishesInALaterOne) {
    test::TestHttpServer server;
    ASSERT_NE(server.Port(), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
    HttpEngine run("[httpget url=\"" + url +
                   "/hang\" timeout=600 varname_code=t.c label=first]\n"
                   "[var name=t.cancelled data=1]\n"
                   "[httpget url=\"" +
                   url +
                   "/hello\" varname_code=t.c2 label=second]\n"
                   "[var name=t.after data=1]\n[stop]\n"
                   "*first\n[var name=t.first data=1]\n[stop]\n*second\n[var name=t.second data=1]\n[stop]\n");
    ASSERT_FALSE(run.failed);
    CVelmora& engine = run.engine;
    CVelmoraHttp& http = run.http;
    uint32_t now = 16;
    engine.Step(now);
    EXPECT_EQ(engine.Caret().state, STATE_HTTP_WAIT);

    // The player gives up on the first request: the script goes on without its variables...
    engine.Variables().SetInt("s.http.cancel", 1);
    engine.Step(now += 16);
    EXPECT_EQ(engine.Caret().state, STATE_RUNNING);
    engine.Step(now += 16);
    EXPECT_EQ(Var(engine, "t.cancelled"), "1");
    EXPECT_EQ(Var(engine, "t.c"), "<unset>");
    // ...and the second request is ignored while the first is still in place: the wait that the
    // second tag started carries the first request to its end and takes the first tag's target.
    EXPECT_EQ(engine.Caret().state, STATE_HTTP_WAIT);
    EXPECT_EQ(Var(engine, "s.http.cancel"), "0");
    uint64_t giveUp = Platform::MonotonicMs() + 10000;
    while (Var(engine, "t.first") != "1" && Platform::MonotonicMs() < giveUp) {
        engine.Step(now += 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Var(engine, "t.first"), "1");
    EXPECT_EQ(Var(engine, "t.c"), "-3");
    EXPECT_EQ(Var(engine, "t.c2"), "<unset>");
    EXPECT_EQ(Var(engine, "t.after"), "<unset>");
    EXPECT_EQ(Var(engine, "t.second"), "<unset>");
    EXPECT_FALSE(http.IsActive());
}

// A window's loop hands the engine the time it would sleep between frames: the reply is received
// there, and the next frame acts on how it ended, whether it completed or was cut short.
TEST(VelmoraHttp, IdleTimeReceivesTheReplyAndTheNextFrameActsOnIt) {
    test::TestHttpServer server;
    ASSERT_NE(server.Port(), 0);
    struct Case {
        const char* path;
        std::string code;
        size_t length;
    } cases[] = {{"/late?3000000", "200", 3000000}, {"/latecut?3000000", "-3", 0}};
    for (const Case& c : cases) {
        HttpEngine run("[httpget url=\"http://127.0.0.1:" + std::to_string(server.Port()) + c.path +
                       "\" varname_code=t.c varname_data=t.d label=done]\n[stop]\n"
                       "*done\n[var name=t.done data=1]\n[stop]\n");
        ASSERT_FALSE(run.failed);
        CVelmora& engine = run.engine;
        CVelmoraHttp& http = run.http;
        uint32_t now = 16;
        // A few frames put the request on the wire; the body comes later (see the server's "/late").
        for (int frame = 0; frame < 3; ++frame) {
            engine.Step(now += 16);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One long idle stretch receives the whole reply and returns what it did not need.
        EXPECT_GT(http.UseIdle(20000), 0u) << c.path;
        EXPECT_EQ(Var(engine, "t.c"), "<unset>") << "the idle time must not run the script";
        engine.Step(now += 16);
        engine.Step(now += 16);
        EXPECT_EQ(Var(engine, "t.c"), c.code) << c.path;
        EXPECT_EQ(Var(engine, "t.done"), "1") << c.path;
        if (c.length) {
            EXPECT_EQ(Var(engine, "t.d").size(), c.length) << c.path;
        }
        EXPECT_FALSE(http.IsActive());
    }
}

} // namespace
