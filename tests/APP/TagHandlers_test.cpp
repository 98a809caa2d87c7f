// The engine as the binary builds it has a handler for every tag of the tag table. The other way
// round, registering a handler for a name outside the table is an assertion in CVelmora, which this
// run would hit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "APP/CEngineClient.h"
#include "APP/CRunOptions.h"
#include "APP/Entry.h"
#include "FILE/CPackFile.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"
#include "support/TestSupport.h"

using namespace velmora;

TEST(TagHandlers, EveryTagOfTheTableHasAHandlerInTheBootedEngine) {
    test::TempDir game;
    game.Write("main.iet", "[exit]\n");
    const std::string old = Platform::GetCurrentDirectory();
    Platform::SetHeadless(true);
    CVelmoraPackFileFactory files;
    ASSERT_FALSE(OpenGameFolder(game.Path(), Platform::GetExecutablePath(), files));
    CRunOptions options;
    options.headless = true;
    options.maxFrames = 1;
    CEngineClient::ExitOutputs outputs;
    outputs.audio.headless = true;
    bool reported = false;
    std::vector<std::string> missing;
    outputs.report = [&](CVelmora& engine) {
        reported = true;
        for (const std::string& name : CVelmora::TagNames())
            // `print` never reaches a handler: the dispatch turns it into text first.
            if (!engine.HasHandler(name) && name != "print") missing.push_back(name);
    };
    std::string error;
    EXPECT_GE(RunGame(options, files, outputs, error), 0) << error;
    EndRun();
    EXPECT_FALSE(Platform::SetCurrentDirectory(old));
    EXPECT_TRUE(reported);
    EXPECT_EQ(missing, std::vector<std::string>());
}
