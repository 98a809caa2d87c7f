// The save data beyond the end-to-end game (tests/games/save_load): which of the two system files a
// change writes, and the dates the save folder's files carry.
#include <gtest/gtest.h>

#include <utime.h>

#include <ctime>
#include <map>
#include <string>

#include "APP/CDynamicVariables.h"
#include "APP/CSaveData.h"
#include "SCRIPT/CharsetKind.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// A `g.` change writes only saveg.dat at the next click wait, an `s.` change only system.dat.
TEST(SaveData, GlobalAndSystemChangesWriteOnlyTheirFile) {
    test::TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=64\nCHARSET=utf-8\n");
    game.Write("main.iet", "[&linetag allow=0]@\n"
                           // Both files were written at that wait (the engine's s. status variables changed).
                           "[file command=delete target=saveg.dat]\n[file command=delete target=system.dat]\n"
                           "[var name=g.count data=1]\n@\n"
                           "[var name=t.global1 system=file_exist file=saveg.dat save=1]\n"
                           "[var name=t.system1 system=file_exist file=system.dat save=1]\n"
                           "[file command=delete target=saveg.dat]\n"
                           "[var name=s.volume data=5]\n@\n"
                           "[var name=t.global2 system=file_exist file=saveg.dat save=1]\n"
                           "[var name=t.system2 system=file_exist file=system.dat save=1]\n"
                           "[var name=g.count data=1]\n@\n" // the value it has: no change
                           "[var name=t.global3 system=file_exist file=saveg.dat save=1]\n[exit]\n");
    std::string out;
    ASSERT_EQ(test::RunCommand("cd '" + game.Path() + "' && '" + test::EngineBinary() + "' '" + game.Path() +
                                   "' -headless -autoclick -maxframes 100 -dumpvars vars.txt",
                               &out),
              0)
        << out;
    std::map<std::string, std::string> vars = test::ReadVariableDump(game / "vars.txt");
    EXPECT_EQ(vars["t.global1"], "1");
    EXPECT_EQ(vars["t.system1"], "0");
    EXPECT_EQ(vars["t.global2"], "0");
    EXPECT_EQ(vars["t.system2"], "1");
    EXPECT_EQ(vars["t.global3"], "0");
}

TEST(SaveData, FileDatesFollowTheFormat) {
    test::TempDir dir;
    CDynamicVariables::GetInstance()->SetString("SaveDataPath", dir.Path());
    dir.Write("slot.dat", "x");
    std::tm when = {};
    when.tm_year = 2005 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    const std::time_t t = std::mktime(&when);
    utimbuf times{t, t};
    ASSERT_EQ(utime((dir / "slot.dat").c_str(), &times), 0);
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"", "2005/03/04 05:06:07"},
        {"yy/M/d", "05/3/4"},
        {"h:m:s", "5:6:7"},
        {"yyyy年MM月dd日", "2005年03月04日"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSaveData::FileDate("slot.dat", c.format, CHARSET_UTF8), c.expected) << c.format;
    EXPECT_EQ(CSaveData::FileDate("missing.dat", "", CHARSET_UTF8), "");
    CDynamicVariables::GetInstance()->SetString("SaveDataPath", "");
}

} // namespace
