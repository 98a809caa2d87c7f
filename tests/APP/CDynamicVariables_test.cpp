/*
 * Checks the typed setters and getters of CDynamicVariables. Each type reads back what was set,
 * and an absent key gives false, 0, an empty string or an empty map. The Try readers leave their
 * output alone when the key is absent. In debug builds, a read with the wrong type dies with the
 * key name in its message.
 */
#include <gtest/gtest.h>

#include "APP/CDynamicVariables.h"

using velmora::CDynamicVariables;

TEST(CDynamicVariables, TypedReadsAndMissingDefaults) {
    CDynamicVariables v;
    v.SetBool("b", true);
    v.SetInt("i", -5);
    v.SetString("s", "text");
    v.SetStringMap("m", {{"0", "game"}});
    EXPECT_TRUE(v.GetBool("b"));
    EXPECT_EQ(v.GetInt("i"), -5);
    EXPECT_EQ(v.GetString("s"), "text");
    EXPECT_EQ(v.GetStringMap("m").at("0"), "game");
    EXPECT_FALSE(v.GetBool("nb"));
    EXPECT_EQ(v.GetInt("ni"), 0);
    EXPECT_EQ(v.GetString("ns"), "");
    EXPECT_TRUE(v.GetStringMap("nm").empty());

    // The Try readers return true when the key is absent and leave the output as it was; they
    // return false when they found the key and filled the output.
    bool b = false;
    std::string s = "untouched";
    EXPECT_TRUE(v.TryGetString("missing", s));
    EXPECT_EQ(s, "untouched");
    EXPECT_FALSE(v.TryGetString("s", s));
    EXPECT_EQ(s, "text");
    EXPECT_FALSE(v.TryGetBool("b", b));
    EXPECT_TRUE(b);
}

#ifndef NDEBUG
TEST(CDynamicVariablesDeathTest, WrongTypeReadAbortsWithTheKeyName) {
    CDynamicVariables v;
    v.SetInt("ini.Width", 800);
    EXPECT_DEATH(v.GetString("ini.Width"), "ini.Width");
}
#endif
