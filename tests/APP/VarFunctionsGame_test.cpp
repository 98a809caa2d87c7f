// Every function of the `var` tag in one game played by the real engine (layers, sounds and files
// included): for each, its main result and what it leaves when it fails. A row is a few script
// lines with the variables they must leave (or must not, "!name") and the messages they must log.
//
// The functions that read message layers, fonts and the backlog (get_message_layer_width,
// get_message_layer_height, get_message_tags, get_font, get_backlog_size, get_backlog_tags) come
// with those subsystems and are tested there.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "GRAPHICS/ImageFixtures.h"
#include "SOUND/SoundFixtures.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// One row of the table: the var function it covers (also the trace label), the script lines it
// runs, the variables they must leave, and the messages that must appear in the output, where "@"
// stands for a line number.
struct VarRow {
    const char* function;
    const char* script;
    std::vector<std::string> vars; // "name=value", or "!name" for a variable that must not exist
    // Defaults to empty, so most rows check no messages; each listed message only has to appear
    // somewhere in the output, in any order.
    std::vector<std::string> log = {};
};

// clang-format off: a row reads best as the script next to what it leaves
const VarRow kRows[] = {
    {"no system", "[var name=t.plain data=5 system=array]\n[var name=t.nosys]\n[var name=t.unknown system=Length source=a]",
     {"t.plain=5", "!t.plain.size", "!t.nosys", "!t.unknown"}},
    {"var_exist", "[var name=t.ve.x data=1]\n[var name=t.ve.yes system=var_exist target=t.ve.x]\n"
                  "[var name=t.ve.no system=var_exist target=t.ve.none]\n[var name=t.ve.local system=var_exist target=t.ve.x local=1]",
     {"t.ve.yes=1", "t.ve.no=0", "t.ve.local=0"}},
    {"delete", "[var name=t.del.a data=1]\n[var name=t.del.a system=delete]\n[var name=t.del.b system=delete]",
     {"!t.del.a", "!t.del.b"}},
    {"array", "[var name=t.arr system=array]", {"t.arr.size=0"}},
    {"random", "[var name=t.rnd system=random min=1 max=6]\n[var name=t.rnd.ok data=$t.rnd>=1&&t.rnd<=6]\n"
               "[var name=t.r16 system=random]\n[var name=t.r16.ok data=$t.r16>=0&&t.r16<=65535]",
     {"t.rnd.ok=1", "t.r16.ok=1"}},
    {"length", "[var name=t.len system=length source=あい]\n[var name=t.len0 system=length]", {"t.len=6", "t.len0=0"}},
    {"find", "[var name=t.find system=find source=abcabc string=ca]\n[var name=t.find0 system=find source=abc string=x]",
     {"t.find=2", "t.find0=-1"}},
    {"substr", "[var name=t.sub system=substr source=abcdef position=1 length=3]\n[var name=t.subx data=kept]\n"
               "[var name=t.subx system=substr source=abcdef position=4 length=3]",
     {"t.sub=bcd", "t.subx=kept"},
     {"main.iet(@): positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。"}},
    {"explode", "[var name=t.ex system=explode source=\"a,b\\\\,c\"]\n[var name=t.ex0 system=explode]",
     {"t.ex.size=2", "t.ex.0=a", "t.ex.1=b,c", "!t.ex0.size"}},
    {"implode", "[var name=t.im system=implode source=t.ex delimiter=/]\n[var name=t.im0 data=kept]\n[var name=t.im0 system=implode]",
     {"t.im=a/b,c", "t.im0=kept"}},
    {"convert_encoding", "[var name=t.ce system=convert_encoding from=utf8 to=euc source=あ]\n"
                         "[var name=t.ce1 system=convert_encoding to=euc source=あ]\n"
                         "[var name=t.ce2 system=convert_encoding from=big5 to=euc source=あ]\n"
                         "[var name=t.ce3 system=convert_encoding from=sjis to=sjis source=あ]",
     {"t.ce=\xA4\xA2", "!t.ce1", "!t.ce2", "!t.ce3"},
     {"[var system=\"convert_encoding\"] 変換元文字コード(from)または変換先文字コード(to)の指定がありません。",
      "[var system=\"convert_encoding\"] 変換元文字コード(from)に未知の文字コードが指定されています。",
      "[var system=\"convert_encoding\"] 変換先文字コード(to)に未知の文字コードが指定されています。"}},
    {"to_sjis and to_utf8", "[var name=t.sj system=to_sjis source=あ]\n[var name=t.u8 system=to_utf8 source=$t.sj]\n"
                            "[var name=t.sjx system=to_sjis source=😀]",
     {"t.sj=\x82\xA0", "t.u8=あ", "t.sjx="}},
    {"character_reference_to_utf8", "[var name=t.cr system=character_reference_to_utf8 source=\"&#12354;&#x3044;.\"]",
     {"t.cr=あい."}},
    {"url_encode and url_decode", "[var name=t.ue system=url_encode source=\"a b/あ\"]\n"
                                  "[var name=t.ud system=url_decode source=a+b%41]",
     {"t.ue=a%20b%2F%E3%81%82", "t.ud=a bA"}},
    {"base64_encode", "[var name=t.b64 system=base64_encode source=abcd]\n[var name=t.b640 system=base64_encode]",
     {"t.b64=YWJjZA==", "t.b640="}},
    {"hmac_sha1_base64", "[var name=t.hm system=hmac_sha1_base64 message=message key=01234567890123456789]\n"
                         "[var name=t.hm0 system=hmac_sha1_base64 message=message key=0123456789012345678]",
     {"t.hm=F+Te1tpYAeUwgJIo9JGzJm5jkXo=", "t.hm0="}},
    {"date and unixtime", "[var name=t.d system=date]\n[var name=t.d.ok data=$t.d.year>=2020&&t.d.month>=1&&t.d.month<=12&&t.d.second<=60]\n"
                          "[var name=t.ut system=unixtime]\n[var name=t.ut.ok data=$t.ut>1600000000]",
     {"t.d.ok=1", "t.ut.ok=1"}},
    {"os", "[var name=t.os system=os]", {"t.os=windows"}},
    {"screen_width, screen_height and fullscreen", "[var name=t.sw system=screen_width]\n[var name=t.sh system=screen_height]\n"
                                                   "[var name=t.fs system=fullscreen]",
     {"t.sw=320", "t.sh=240", "t.fs=0"}},
    {"get_layer_info", "[lyc id=pic file=pic.png left=3 alpha=200]\n[var name=t.li system=get_layer_info id=pic]\n"
                       "[var name=t.ll system=get_layer_info]\n[var name=t.lm system=get_layer_info style=map]\n"
                       "[var name=t.lz system=get_layer_info id=zz]",
     {"t.li.left=3", "t.li.width=4", "t.li.alpha=200", "t.li.xscale=100", "t.ll.size=1", "t.ll.0.id=pic",
      "t.lm.pic.height=2", "!t.lz.left", "!t.lz"}},
    {"get_sound_info", "[seplay id=hum file=hum.wav loop=1]\n[var name=t.sa system=get_sound_info]\n"
                       "[var name=t.s1 system=get_sound_info id=hum]\n[var name=t.s0 system=get_sound_info id=zz]",
     {"t.sa.playing=0", "t.sa.size=1", "t.sa.0.id=hum", "t.sa.0.playing=1", "t.sa.0.gain=1000", "t.s1.playing=1",
      "t.s1.gain=1000", "t.s0.playing=0", "!t.s0.gain"}},
    {"file_exist", "[var name=t.fe system=file_exist file=PIC.PNG]\n[var name=t.fe0 system=file_exist file=nothere.png]\n"
                   "[var name=t.fes system=file_exist file=crc.txt save=1]",
     {"t.fe=1", "t.fe0=0", "t.fes=1"}},
    {"file_update_time", "[var name=t.ft system=file_update_time file=crc.txt format=yyyy]\n[var name=t.ft.ok data=$t.ft>=2020]\n"
                         "[var name=t.ft0 system=file_update_time file=nothere.txt noexist=none]",
     {"t.ft.ok=1", "t.ft0=none"}},
    {"file_crc", "[var name=t.crc system=file_crc file=crc.txt zerox=1 caps=1]\n[var name=t.crc1 system=file_crc file=crc.txt]\n"
                 "[var name=t.crc0 system=file_crc file=nothere.txt]",
     {"t.crc=0xCBF43926", "t.crc1=cbf43926", "t.crc0="}},
};
// clang-format on

TEST(VarFunctionsGame, EveryFunctionGivesItsResultAndItsFailureResult) {
    // One folder serves every row: the 320x240 size the screen rows expect, a picture for
    // get_layer_info, a wave for get_sound_info and crc.txt for the file rows.
    test::TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    // Solid 4x2 picture: the get_layer_info rows expect width 4 and height 2.
    game.Write("pic.png", test::SolidRgbaPng(4, 2, 255, 0, 0));
    game.Write("hum.wav", test::ConstantWave(1000, 44100));
    // The ASCII digits 123456789 have the standard CRC-32 check value cbf43926, which the file_crc
    // row expects in both spellings.
    game.Write("crc.txt", "123456789");
    // Each row's lines in turn; a row's "@" in a message stands for the line of its last block.
    std::string script;
    // lastLines[i] holds the 1-based line number of row i's last script line, used in place of
    // "@".
    std::vector<int> lastLines;
    int line = 0;
    for (const VarRow& row : kRows) {
        script += std::string(row.script) + "\n";
        for (const char* p = row.script; *p; ++p) line += *p == '\n';
        lastLines.push_back(++line);
    }
    // The closing [exit] ends the game after the last row so the run finishes and the dump is
    // written.
    game.Write("main.iet", script + "[exit]\n");

    std::string out;
    // Runs the engine binary from inside the game folder with no window; -dumpvars names the file
    // that receives the final variables, and the captured output carries the logged messages the
    // rows check.
    EXPECT_EQ(test::RunCommand("cd '" + game.Path() + "' && '" + test::EngineBinary() + "' '" + game.Path() +
                                   "' -headless -dumpvars vars.txt -maxframes 10",
                               &out),
              0)
        << out;
    std::map<std::string, std::string> vars = test::ReadVariableDump(game / "vars.txt");
    // An empty dump means the run stopped before writing it; stopping here avoids one failure per
    // expected variable.
    ASSERT_FALSE(vars.empty()) << out;
    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
        const VarRow& row = kRows[i];
        SCOPED_TRACE(row.function);
        for (const std::string& expected : row.vars) {
            // A leading '!' means the name must be absent from the dump.
            if (expected[0] == '!') {
                EXPECT_EQ(vars.count(expected.substr(1)), 0u) << expected.substr(1) << " should not exist";
                continue;
            }
            // Splits at the first '=', so the value may itself hold '=', as the base64 result
            // "YWJjZA==" does.
            size_t eq = expected.find('=');
            auto it = vars.find(expected.substr(0, eq));
            // ASSERT ends the whole test at the first missing variable, printing the engine output
            // once.
            ASSERT_NE(it, vars.end()) << expected << "\n" << out;
            EXPECT_EQ(it->second, expected.substr(eq + 1)) << expected;
        }
        // Taken by value because the "@" replacement edits the string.
        for (std::string message : row.log) {
            size_t at = message.find('@');
            // Only the first "@" is replaced, with the line of this row's last block.
            if (at != std::string::npos) message.replace(at, 1, std::to_string(lastLines[i]));
            EXPECT_NE(out.find(message), std::string::npos) << message << " in:\n" << out;
        }
    }
}

} // namespace
