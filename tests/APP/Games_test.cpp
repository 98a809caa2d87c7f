// Whole games played by the real engine binary: headless, driven by an -input script, judged by the
// exit status, the variables the game leaves behind (-dumpvars) and what the engine reports.
//
// The fixed clock makes frames exact: input frame n is seen by the engine's n-th step (counted from
// 0), and 60 frames are one second.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace velmora;

namespace {

// Four click waits in a row; each sets a variable before it.
const char kFourWaits[] = "[var name=t.a data=1]\n[@]\n[var name=t.b data=1]\n[@]\n"
                          "[var name=t.c data=1]\n[@]\n[var name=t.d data=1]\n[@]\n[exit]\n";

std::string FourWaitsAfter(const std::string& header) {
    return header + "\n" + kFourWaits;
}

// A timed wait that no click cuts short, then one that a click may end.
const char kTimedWaits[] = "[wait time=1000]\n[var name=t.a data=1]\n[wait time=1000 input=1]\n"
                           "[var name=t.b data=1]\n[exit]\n";

// Runs through its waits once, jumps back and runs them a second time.
std::string TwoPasses(const std::string& skip) {
    return skip + "\n[var name=t.pass data=0]\n*top\n[var name=t.pass data=$t.pass+1]\n[@]\n"
                  "[var name=t.a data=$t.pass]\n[@]\n[var name=t.b data=$t.pass]\n"
                  "[if estimate=$t.pass==1]\n[jump label=top]\n[/if]\n[var name=t.new data=1]\n[@]\n[exit]\n";
}

// Diagnostics on standard output down to the per-block trace.
const char kTrace[] = "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n";

// Automode on, with text that takes a second to appear.
const char kAutomodeText[] = "[&linetag allow=0][automode allow=1]\n[var name=s.automodewait data=200]\n[exec command=automode]\n"
                             "[scetween mode=add type=in param=alpha diff=-255 msec=100 delay=100]\nabcdefghij@\n"
                             "[var name=t.a data=1]\n[wait time=5000]\n";

// Automode allowed, advancing half a second after each click wait.
const char kAutomode500[] = "[automode allow=1]\n[var name=s.automodewait data=500]";

// Asks for the right-click subroutine, then waits for a click.
const char kExecRclick[] = "[exec command=rclick]\n[var name=t.a data=1]\n[@]\n[var name=t.b data=1]\n[exit]\n";

// A menu that waits for a click, left through its label "leave".
const char kMenu[] = "[var name=t.menu data=$t.menu+1]\n[@]\n[var name=t.menuclick data=1]\n"
                     "*leave\n[var name=t.left data=1]\n[return]\n";

struct GameCase {
    const char* name;
    std::map<std::string, std::string> files; // main.iet, rclick.iet, system.ini, ...
    const char* input;                        // the -input script
    int maxFrames;
    int status; // expected exit status
    // Expected variables as "name=value"; "!name" means the variable must not exist.
    std::vector<std::string> vars;
    // Texts the engine must print.
    std::vector<std::string> output = {};
    const char* switches = ""; // more command-line switches
};

void PrintTo(const GameCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off: a case reads best on a line or two, not one field a line
const GameCase kCases[] = {
    // ---- click waits and key roles ----------------------------------------------------------------
    {"NoInputKeepsWaiting", {{"main.iet", kFourWaits}}, "", 30, 3, {"t.a=1", "!t.b"}},
    {"EachClickEndsOneClickWait", {{"main.iet", kFourWaits}}, "5 click 10 10\n12 click 10 10\n", 60, 3,
     {"t.c=1", "!t.d"}},
    {"WheelDownAndEnterDecideToo", {{"main.iet", kFourWaits}},
     "5 wheel down\n12 key enter\n20 down 10 10\n21 up 10 10\n", 60, 3, {"t.d=1"}},
    {"RightButtonAndOtherKeysDoNotDecide", {{"main.iet", kFourWaits}},
     "5 click 10 10 right\n8 key space\n10 key z\n12 wheel up\n", 60, 3, {"t.a=1", "!t.b"}},
    {"AltEnterNeverDecides", {{"main.iet", kFourWaits}},
     "5 keydown alt\n5 key enter\n6 keyup alt\n10 keydown ralt\n10 key enter\n11 keyup ralt\n", 30, 3,
     {"t.a=1", "!t.b"}},
    {"EnterAfterAltEnterDecides", {{"main.iet", kFourWaits}},
     "5 keydown alt\n5 key enter\n6 keyup alt\n10 key enter\n", 30, 3, {"t.b=1", "!t.c"}},
    {"AutoclickPlaysThrough", {{"main.iet", kFourWaits}}, "", 600, 0, {"t.d=1"}, {}, "-autoclick"},

    // ---- timed waits --------------------------------------------------------------------------------
    {"ClickCannotCutATimedWait", {{"main.iet", kTimedWaits}}, "5 click 10 10\n30 key enter\n", 55, 3, {"!t.a"}},
    {"TimedWaitEndsAfterItsTime", {{"main.iet", kTimedWaits}}, "", 70, 3, {"t.a=1", "!t.b"}},
    {"ClickCutsATimedWaitWithInput1", {{"main.iet", kTimedWaits}}, "65 click 10 10\n", 80, 0, {"t.b=1"}},

    // ---- automode -----------------------------------------------------------------------------------
    {"AutomodeWaitsItsDelay", {{"main.iet", FourWaitsAfter(kAutomode500)}}, "5 key a\n", 30, 3,
     {"t.a=1", "!t.b", "s.status.automode=1"}},
    {"AutomodeAdvancesAfterItsDelay", {{"main.iet", FourWaitsAfter(kAutomode500)}}, "5 key a\n", 50, 3,
     {"t.b=1", "!t.c", "s.status.automode=1"}},
    {"AutomodePlaysThrough", {{"main.iet", FourWaitsAfter(kAutomode500)}}, "5 key a\n", 200, 0,
     {"t.d=1", "s.status.automode=1"}},
    {"AutomodeNeedsAllow", {{"main.iet", FourWaitsAfter("[var name=s.automodewait data=500]")}}, "5 key a\n", 200, 3,
     {"t.a=1", "!t.b", "s.status.automode=0"}},
    {"ClickStopsAutomodeWithoutAdvancing", {{"main.iet", FourWaitsAfter(kAutomode500)}},
     "5 key a\n10 click 10 10\n", 200, 3, {"t.a=1", "!t.b", "s.status.automode=0"}},
    {"WithoutStopByClickAClickAdvancesAndAutomodeGoesOn",
     {{"main.iet", FourWaitsAfter(std::string(kAutomode500) + "\n[automode allow=1 stopbyclick=0]")}},
     "5 key a\n10 click 10 10\n", 30, 3, {"t.b=1", "!t.c", "s.status.automode=1"}},
    {"WithoutStopByClickTheRightButtonStillStopsAutomode",
     {{"main.iet", FourWaitsAfter(std::string(kAutomode500) + "\n[automode allow=1 stopbyclick=0]")}},
     "5 key a\n10 click 10 10 right\n", 200, 3, {"t.a=1", "!t.b", "s.status.automode=0"}},
    {"ExecAutomodeNeedsNoAllow",
     {{"main.iet", FourWaitsAfter("[var name=s.automodewait data=100]\n[exec command=automode]")}}, "", 200, 0,
     {"t.d=1", "s.status.automode=1"}},

    // ---- skip and control skip ----------------------------------------------------------------------
    {"SkipStopsAtTheFirstUnreadBlock", {{"main.iet", FourWaitsAfter("[skip allow=1]")}}, "5 key shift\n", 60, 3,
     {"t.b=1", "!t.c", "s.status.commandskip=0"}},
    {"SkipRunsThroughBlocksReadInAnEarlierPass", {{"main.iet", TwoPasses("[skip allow=1]")}},
     "5 click 10 10\n10 click 10 10\n20 key shift\n", 60, 3,
     {"t.pass=2", "t.b=2", "t.new=1", "s.status.commandskip=0"}},
    {"SkipRunsThroughUnreadBlocksWhenAllowed", {{"main.iet", TwoPasses("[skip allow=1 unread=1]")}},
     "5 click 10 10\n10 click 10 10\n20 key shift\n", 60, 0, {"t.new=1", "s.status.commandskip=1"}},
    {"SkipNeedsAllow", {{"main.iet", FourWaitsAfter("[skip allow=0]")}}, "5 key shift\n", 60, 3,
     {"t.a=1", "!t.b", "s.status.commandskip=0"}},
    // The first pass reads up to the third wait, the right button resets, the second pass (after the
    // one-second fade-in) skips.
    {"ReadBlocksOutliveReset",
     {{"main.iet", FourWaitsAfter("[skip allow=1]\n[rclick allow=1]")}, {"rclick.iet", "[reset]\n"}},
     "5 click 10 10\n10 click 10 10\n15 click 10 10 right\n85 key shift\n", 120, 3,
     {"t.c=1", "t.d=1", "s.status.commandskip=0"}},
    {"ControlSkipRunsThroughUnreadBlocksWhileHeld", {{"main.iet", kFourWaits}}, "5 keydown ctrl\n", 60, 0,
     {"t.d=1", "s.status.controlskip=1"}},
    // Skipping passes every click wait it reaches in the frame; a timed wait still ends the frame.
    {"ControlSkipEndsWithTheKey",
     {{"main.iet", "[var name=t.a data=1]\n[@]\n[var name=t.b data=1]\n[@]\n[wait time=100]\n[var name=t.c data=1]\n"
                   "[@]\n[var name=t.d data=1]\n[exit]\n"}},
     "5 keydown ctrl\n6 keyup ctrl\n", 60, 3, {"t.c=1", "!t.d", "s.status.controlskip=0"}},
    {"ControlSkipNeedsSkipAllowed", {{"main.iet", FourWaitsAfter("[skip allow=0]")}}, "5 keydown ctrl\n", 60, 3,
     {"t.a=1", "!t.b", "s.status.controlskip=0"}},

    // ---- right-click subroutine ---------------------------------------------------------------------
    {"RightButtonCallsTheMenuAndLeavesThroughLeave",
     {{"main.iet", FourWaitsAfter("[rclick allow=1]")}, {"rclick.iet", kMenu}},
     "5 click 10 10 right\n10 click 10 10 right\n15 click 10 10\n", 60, 3,
     {"t.menu=1", "!t.menuclick", "t.left=1", "t.b=1", "!t.c"}},
    {"EscCallsAndLeavesTheMenuToo", {{"main.iet", FourWaitsAfter("[rclick allow=1]")}, {"rclick.iet", kMenu}},
     "5 key esc\n10 key backspace\n", 60, 3, {"t.menu=1", "t.left=1", "t.a=1", "!t.b"}},
    {"AClickInsideTheMenuGoesOnInTheMenu", {{"main.iet", FourWaitsAfter("[rclick allow=1]")}, {"rclick.iet", kMenu}},
     "5 click 10 10 right\n10 click 10 10\n15 click 10 10\n", 60, 3,
     {"t.menu=1", "t.menuclick=1", "t.left=1", "t.b=1", "!t.c"}},
    // t.left is 2 when the menu went on after its call instead of leaving.
    {"LeavingFromANestedCallUnwindsToTheMenuFirst",
     {{"main.iet", FourWaitsAfter("[rclick allow=1]")},
      {"rclick.iet", "[var name=t.menu data=1]\n[call file=sub.iet]\n[var name=t.back data=1]\n[@]\n*leave\n"
                     "[var name=t.left data=$t.back+1]\n[return]\n"},
      {"sub.iet", "[var name=t.sub data=1]\n[@]\n[return]\n"}},
     "5 click 10 10 right\n10 click 10 10 right\n15 click 10 10\n", 60, 3, {"t.sub=1", "t.left=1", "t.b=1", "!t.c"}},
    {"MenuNeedsAllow", {{"main.iet", kFourWaits}, {"rclick.iet", kMenu}}, "5 click 10 10 right\n", 60, 3,
     {"!t.menu", "t.a=1", "!t.b"}},
    {"TheMenuFileNamedByRclick", {{"main.iet", FourWaitsAfter("[rclick allow=1 file=menu.iet]")}, {"menu.iet", kMenu}},
     "5 click 10 10 right\n10 click 10 10 right\n", 60, 3, {"t.menu=1", "t.left=1", "!t.b"}},
    {"RightButtonInsideTheMenuFileDoesNothing",
     {{"main.iet", "[rclick allow=1 file=main.iet]\n[var name=t.a data=$t.a+1]\n[@]\n[var name=t.b data=1]\n[@]\n"}},
     "5 click 10 10 right\n10 click 10 10\n", 60, 3, {"t.a=1", "t.b=1"}},
    {"MenuWithoutLeaveLabelStaysInTheMenu",
     {{"main.iet", FourWaitsAfter("[rclick allow=1]")}, {"rclick.iet", "[var name=t.menu data=1]\n[@]\n"},
      {"system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n"}},
     "5 click 10 10 right\n10 click 10 10 right\n", 60, 3, {"t.menu=1", "t.a=1", "!t.b"},
     {"rclick.iet(2): [jump file=\"rclick.iet\" label=\"leave\"] 指定された場所は見つかりません。"}},
    {"ExecRclickCallsTheMenuAtTheNextClickWait",
     {{"main.iet", kExecRclick}, {"rclick.iet", "[var name=t.menu data=1]\n[return]\n"}}, "", 30, 3,
     {"t.a=1", "t.menu=1", "!t.b"}},
    {"ExecRclickReturnsToTheClickWait",
     {{"main.iet", kExecRclick}, {"rclick.iet", "[var name=t.menu data=1]\n[return]\n"}}, "10 click 10 10\n", 30, 0,
     {"t.menu=1", "t.b=1"}},

    // ---- hide ---------------------------------------------------------------------------------------
    {"HiddenUntilAKeyOfUnhideAndThatKeyDoesNotAdvance", {{"main.iet", FourWaitsAfter("[hide allow=1]")}},
     "5 key space\n10 click 10 10\n15 key enter\n", 60, 3, {"t.b=1", "!t.c"}},
    {"HideNeedsAllow", {{"main.iet", kFourWaits}}, "5 key space\n10 click 10 10\n", 60, 3, {"t.b=1", "!t.c"}},

    // ---- message layers and the text tags (what goes wrong is said, and play goes on) -----------------
    {"FontEndWithOneEntryChangesNothing", {{"main.iet", "[&linetag allow=0][/font]\n[var name=t.a data=1]\n[exit]\n"}, {"system.ini", kTrace}},
     "", 10, 0, {"t.a=1"}, {"main.iet(1): [/font] 対になるfontタグが見つかりません。"}},
    {"FontStackZeroReplacesTheTop", {{"main.iet", "[&linetag allow=0][font size=20]\n[font size=30 stack=0]\n[/font]\n[/font]\n[exit]\n"},
      {"system.ini", kTrace}}, "", 10, 0, {}, {"main.iet(4): [/font] 対になるfontタグが見つかりません。"}},
    // The first ruby text stays: ten letters over one are wider than the base alone.
    {"SecondRubyKeepsTheFirst", {{"main.iet", "[&linetag allow=0][ruby text=abcdefghij]\n[ruby text=b]\nX\n[/ruby]\n"
                                             "[var name=t.w system=get_message_layer_width]\n"
                                             "[if estimate=$t.w>20]\n[var name=t.kept data=1]\n[/if]\n[exit]\n"},
                                {"system.ini", kTrace}},
     "", 10, 0, {"t.kept=1"}, {"main.iet(2): [ruby] rubyタグは二重にできません。"}},
    {"RubyEndWithoutRuby", {{"main.iet", "[&linetag allow=0][/ruby]\n[var name=t.a data=1]\n[exit]\n"}, {"system.ini", kTrace}}, "", 10, 0,
     {"t.a=1"}, {"main.iet(1): [/ruby] 対になるrubyタグが見つかりません。"}},
    {"AWordWiderThanTheLineIsDroppedWithTheRestOfItsRun",
     {{"main.iet", "[&linetag allow=0][font width=100]\nAbcdefghijklmnopqrstuvwxyzabcd rest\n[var name=t.w system=get_message_layer_width]\n[exit]\n"},
      {"system.ini", kTrace}},
     "", 10, 0, {"t.w=0"},
     {"main.iet(2): このシナリオブロックは単体で一行に収まらないため無視されます。(Abcdefghijklmnopqrstuvwxyzabcd rest)"}},
    {"BadTextTagsAreHarmless",
     {{"main.iet", "[&linetag allow=0][indent pair=([{]\n[scetween mode=add type=sideways param=alpha diff=-255]\n"
                   "[scetween mode=add type=in param=spin ease=nosuch msec=-5 delay=-9]\n[scetween mode=reset type=in]\n"
                   "[glyph layer=nope]\n[prohibit head= foot=]\nab\xE3\x81\n[rt]\n(x[y]@\n[var name=t.a data=1]\n[exit]\n"},
      {"system.ini", kTrace}},
     "5 click 10 10\n", 20, 0, {"t.a=1"}, {"main.iet(5): [glyph id=\"nope\"] 指定されたレイヤーが見つかりません。"}},
    {"MessageTagsListThePageAndItsFonts",
     {{"main.iet", "[&linetag allow=0][font size=20]\nHello\n[rt]\n[var name=t.m system=get_message_tags id=]\n[rp]\n"
                   "[var name=t.f system=get_message_tags id=\"\" allfont=1]\n[var name=t.none system=get_message_tags id=nosuch]\n[exit]\n"}},
     "", 10, 0, {"t.m.size=3", "t.m.0=font,size,20", "t.m.2=rt", "t.f.size=2", "!t.none.size"}},
    {"ChgmsgWithoutIdMakesANumberedLayer",
     {{"main.iet", "[&linetag allow=0][chgmsg]\n[var name=t.l data=$s.current_message_layer]\n[if estimate=$t.l>=0]\n[if estimate=$t.l<=65535]\n"
                   "[var name=t.num data=1]\n[/if]\n[/if]\n[/chgmsg]\n[exit]\n"}},
     "", 10, 0, {"t.num=1", "s.current_message_layer="}},
    // Automode waits for the text to finish appearing (ten characters 100 ms apart), then s.automodewait.
    {"AutomodeWaitsForTheTextThenTheAutomodeWait", {{"main.iet", kAutomodeText}}, "", 50, 3, {"!t.a"}},
    {"AutomodeGoesOnOnceTheTextHasAppeared", {{"main.iet", kAutomodeText}}, "", 90, 3, {"t.a=1"}},
    {"BrokenShiftJisTextIsHarmless",
     {{"main.iet", "[&linetag allow=0]ab\x82\n[rt]\n\x82 x\n[var name=t.a data=1]\n[exit]\n"},
      {"system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n"}},
     "", 10, 0, {"t.a=1"}},
    {"LyPropReachesMessageLayers",
     {{"main.iet", "[chgmsg id=name]\n[lyprop id=~name left=5]\n[lyprop id=~nosuch left=5]\n[var name=t.a data=1]\n[exit]\n"},
      {"system.ini", kTrace}},
     "", 10, 0, {"t.a=1"}, {"main.iet(3): [lyprop id=\"~nosuch\"] 指定されたレイヤーが見つかりません。"}},
    {"FontsCanBeListed", {{"main.iet", "[var name=t.f system=get_font]\n[var name=t.v system=get_font vertical=1]\n[exit]\n"}},
     "", 10, 0, {"t.v.size=0"}},

    // ---- reset (the boot script restarts after a one-second fade-in) -----------------------------------
    {"ResetRestartsTheBootScriptWithFreshVariables",
     {{"main.iet", "[var name=t.a data=$t.a+1]\n[@]\n[var name=t.b data=1]\n[reset]\n"}}, "5 click 10 10\n", 90, 3,
     {"t.a=1", "!t.b", "s.engineversion=1534", "s.automodewait=1000"}},

    // ---- the window and the screen -------------------------------------------------------------------
    // The software renderer scales into any window, so full screen works without a GPU too.
    {"FullscreenAndScreenSizeOnTheSoftwareRenderer",
     {{"main.iet", "[exec command=fullscreen]\n[var name=t.fs system=fullscreen]\n[var name=t.w system=screen_width]\n"
                   "[var name=t.h system=screen_height]\n[exec command=fullscreen]\n[var name=t.back system=fullscreen]\n[@]\n"}},
     "", 10, 3, {"t.fs=1", "t.w=320", "t.h=240", "t.back=0"}, {}, "-renderer soft"},

    // ---- the input script and the window -------------------------------------------------------------
    {"BadInputLinesAreReportedAndIgnored", {{"main.iet", kFourWaits}},
     "# a comment\n5 key nosuchkey\nthis is no event\n7 click 10 10 sideways\n9 jump 1 2\n\n20 click 10 10\n", 60, 3,
     {"t.b=1", "!t.c"},
     {"input.txt(2): unknown key \"nosuchkey\"", "input.txt(3): ", "input.txt(4): unknown button \"sideways\"",
      "input.txt(5): unknown command \"jump\""}},
    {"AltF4InAWaitEndsTheRunCleanly", {{"main.iet", kFourWaits}}, "5 keydown alt\n5 key f4\n", 60, 0,
     {"t.a=1", "!t.b", "s.engineversion=1534"}},
    {"AltF4InATimedWaitEndsTheRunCleanly", {{"main.iet", kTimedWaits}}, "5 keydown alt\n5 key f4\n", 60, 0,
     {"!t.a", "s.engineversion=1534"}},
};
// clang-format on

class Games : public testing::TestWithParam<GameCase> {};

TEST_P(Games, Play) {
    const GameCase& c = GetParam();
    test::TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
    for (const auto& [name, content] : c.files)
        game.Write(name, content);
    // Paths relative to the game folder: an absolute path to a file that does not exist yet would be
    // read as a switch.
    std::string command = "cd '" + game.Path() + "' && '" + test::EngineBinary() + "' '" + game.Path() +
                          "' -headless -dumpvars vars.txt -maxframes " + std::to_string(c.maxFrames) + " " +
                          c.switches;
    if (*c.input) {
        game.Write("input.txt", c.input);
        command += " -input input.txt";
    }

    std::string out;
    EXPECT_EQ(test::RunCommand(command, &out), c.status) << out;
    for (const std::string& text : c.output)
        EXPECT_NE(out.find(text), std::string::npos) << text << " in:\n" << out;

    std::map<std::string, std::string> vars = test::ReadVariableDump(game / "vars.txt");
    ASSERT_FALSE(vars.empty()) << "no variable dump; output:\n" << out;
    for (const std::string& expected : c.vars) {
        if (expected[0] == '!') {
            EXPECT_EQ(vars.count(expected.substr(1)), 0u) << expected.substr(1) << " should not exist";
            continue;
        }
        size_t eq = expected.find('=');
        std::string name = expected.substr(0, eq);
        auto it = vars.find(name);
        ASSERT_NE(it, vars.end()) << name << " missing";
        EXPECT_EQ(it->second, expected.substr(eq + 1)) << name;
    }
}

// A typo'd jump target ([jump labl=...]) jumps to the top of the file for ever. Frames still end:
// -maxframes applies, SIGINT and SIGTERM end the run like closing the window (the variable dump on
// exit shows the orderly shutdown), and a full trace of the loop stays a few lines long.
TEST(RunawayScript, EndsAtMaxFramesAndOnQuitSignalsWithAShortLog) {
    test::TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n");
    game.Write("main.iet", "[jump labl=second]\n*second\n[exit]\n");
    const std::string run = "cd '" + game.Path() + "' || exit 9; '" + test::EngineBinary() + "' '" + game.Path() +
                            "' -headless -dumpvars vars.txt";

    std::string out;
    EXPECT_EQ(test::RunCommand(run + " -maxframes 5", &out), 3);
    EXPECT_NE(out.find("main.iet(1): スクリプトが 100000 ブロックの間待たずに実行され続けたため"), std::string::npos) << out;
    EXPECT_LT(out.size(), 2000u) << out;
    EXPECT_FALSE(test::ReadFileBytes(game / "vars.txt").empty());

    for (const char* signal : {"TERM", "INT"}) {
        std::remove((game / "vars.txt").c_str());
        // No frame limit: only the signal ends it, sent once the first frame has logged. The engine
        // runs in the background and is signalled by its process id.
        std::string script = run + " > log.txt 2>&1 & pid=$!; for i in $(seq 300); do [ -s log.txt ] && break; "
                                   "sleep 0.1; done; kill -" + signal + " $pid; wait $pid; echo status=$?";
        EXPECT_EQ(test::RunCommand(script, &out), 0);
        EXPECT_NE(out.find("status=0"), std::string::npos) << signal << ": " << out;
        EXPECT_FALSE(test::ReadFileBytes(game / "vars.txt").empty()) << signal;
        EXPECT_LT(test::ReadFileBytes(game / "log.txt").size(), 4000u) << signal;
    }
}

INSTANTIATE_TEST_SUITE_P(StateMachine, Games, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GameCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
