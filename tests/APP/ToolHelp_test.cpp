// Every velmora-tool command answers --help (and `velmora-tool help COMMAND`) with its own usage on
// standard output, wherever --help stands, and does nothing else.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

using namespace velmora;

TEST(ToolHelp, EveryCommandPrintsItsUsage) {
    const char* commands[] = {"parse", "pack", "ls",    "run",      "unpack",
                              "eval",  "text", "debug", "saveinfo", "new"};
    for (const char* command : commands) {
        const std::string usage = std::string("usage: velmora-tool ") + command + " ";
        for (const std::string& form : {std::string(command) + " --help", std::string(command) + " -h",
                                        std::string("help ") + command}) {
            std::string out;
            EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' " + form + " 2>/dev/null", &out), 0)
                << form;
            EXPECT_EQ(out.rfind(usage, 0), 0u) << form << ": " << out;
        }
    }
}

TEST(ToolHelp, HelpAfterOtherArgumentsStillOnlyPrints) {
    test::TempDir dir;
    std::string out;
    // Without the help these would write a game and a picture.
    EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' new '" + (dir / "game") + "' --help", &out), 0);
    EXPECT_EQ(
        test::RunCommand("'" + test::ToolBinary() + "' text '" + (dir / "t.png") + "' Hello --help", &out),
        0);
    EXPECT_EQ(out.rfind("usage: velmora-tool text ", 0), 0u) << out;
    EXPECT_EQ(test::RunCommand("ls -A '" + dir.Path() + "'", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' help nosuch 2>&1", &out), 1);
    EXPECT_NE(out.find("unknown command \"nosuch\""), std::string::npos) << out;
}
