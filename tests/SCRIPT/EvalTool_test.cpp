// velmora-tool eval, as authors call it from a shell.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace velmora {
namespace {

// Arguments are passed to the shell as written, quotes included. The rows show that * binds
// tighter than +. -set keeps everything after the first '=' as the value, so v=a=b gives "a=b". An
// empty value adds as nothing, so a+1 gives 1. The quotes around 'ab' make it a string that +
// joins with c's value 7.
TEST(EvalTool, PrintsWhatAReferenceGives) {
    struct Row {
        const char* arguments;
        const char* output;
        int status;
    };
    const Row rows[] = {
        {"'1+2*3'", "7\n", 0},
        {"'x==5 && y<3' -set x=5 -set y=2", "1\n", 0},
        {"'x==5' -set x=05", "0\n", 0}, // -set stores strings, so == compares text
        {"\"'ab'+c\" -set c=7", "ab7\n", 0},
        {"'a+1' -set a=", "1\n", 0},
        {"'v' -set v=a=b", "a=b\n", 0},
        {"'1+1' -charset utf-8", "2\n", 0},
    };
    for (const Row& row : rows) {
        std::string output;
        int status = test::RunCommand(test::ToolBinary() + " eval " + row.arguments, &output);
        EXPECT_EQ(status, row.status) << row.arguments;
        EXPECT_EQ(output, row.output) << row.arguments;
    }
}

// Each row is a different failure: division by zero, an unset name, no expression, -set without
// '=' or without any argument, an unknown charset, and two expressions. Every one must exit with 1
// and print a line naming velmora-tool eval.
TEST(EvalTool, FailuresPrintAnEmptyLineAndFail) {
    const char* rows[] = {"'1/0'", "'-x'", "", "'1' -set novalue", "'1' -charset latin1", "'1' -set", "'1' '2'"};
    for (const char* arguments : rows) {
        std::string output;
        EXPECT_EQ(test::RunCommand(test::ToolBinary() + " eval " + arguments, &output), 1) << arguments;
        EXPECT_NE(output.find("velmora-tool eval"), std::string::npos) << arguments << ": " << output;
    }
}

} // namespace
} // namespace velmora
