// Hostile or broken games that once crashed the engine or exhausted the machine: each now ends
// with a message while the engine keeps running frames, both when -maxframes ends the run and
// when SIGTERM does, and the whole run stays within a fixed memory bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "GRAPHICS/ImageFixtures.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// Under ASan the engine itself starts at about 100 MB; each runaway used to take gigabytes.
constexpr long kMemoryBoundKb = 600 * 1024;

std::string LongConcatenation(int terms) {
    std::string data = "$'a'";
    for (int i = 1; i < terms; ++i)
        data += "+'a'";
    return data;
}

struct Runaway {
    const char* name;
    std::map<std::string, std::string> files; // besides system.ini
    const char* message;                      // what the engine must say about it
};

void PrintTo(const Runaway& r, std::ostream* os) {
    *os << r.name;
}

// Each game does its runaway, then sets t.after and waits for a click that never comes.
const char kAfter[] = "\n[var name=t.after data=1]\n[@]\n";

// Runs `body` (lines ending in a newline) `times` times over.
std::string Repeat(const std::string& body, int times) {
    return "[var name=t.i data=0]\n*again\n" + body + "[var name=t.i data=$t.i+1]\n[if estimate=$t.i<" +
           std::to_string(times) + "]\n[jump label=again]\n[/if]\n";
}

// Numbers at the ends of 32 bits and past them, in the tags that add them up.
const char kExtremeNumbers[] =
    "[font kerning=2147483647]\nあいう\n"
    "[font kerning=2147483648 rubykerning=-2147483648]\n[ruby text=かんじ]漢字[/ruby]\n"
    "えお\n[font kerning=-2147483648]\nかきく\n"
    "[font width=2147483648 spacetop=-2147483648]\nけこ\n"
    "[font entireanchorx=2147483647 entireanchory=-2147483648 anchorcenter=0]\nさし\n"
    "[font vertical=1 left=2147483647 top=-2147483648 height=2147483648]\nすせ\n"
    "[lyc id=x anchory=-2147483648 anchorx=2147483648 left=2147483648 top=-99999999999]\n"
    "[lyprop id=x xscale=2147483647 yscale=-2147483648 rotate=2147483647]\n[flip]\n"
    "[lytween id=x param=left from=-2147483648 to=2147483647 msec=2147483648]\n";

std::vector<Runaway> AllRunaways() {
    return {
        {"TagRecursion",
         {{"main.iet", std::string("[var name=t.x data=\"tag,data,$t.x\"]\n[tag data=$t.x]") + kAfter}},
         "main.iet(2): [tag] ブロックの入れ子が64段を超えたため"},
        {"MacroRecursion",
         {{"main.iet", std::string("[rec]") + kAfter}, {"macro.iet", "*rec\n[rec]\n[return]\n"}},
         "macro.iet(2): [rec] 呼び出しの入れ子が1000段を超えたため"},
        // Never waits at all: the frame's block budget ends each frame, so -maxframes and signals still act.
        {"JumpLoop",
         {{"main.iet", "[var name=t.after data=1]\n*top\n[jump label=top]\n"}},
         "スクリプトが 100000 ブロックの間待たずに実行され続けた"},
        {"LongConcatenation",
         {{"main.iet", "[var name=t.s data=\"" + LongConcatenation(60000) + "\"]" + kAfter}},
         nullptr},
        // A text area shorter than one line: the page's first line goes on it anyway instead of
        // turning to another such page for ever; an autosave at exit finishes that page too.
        {"PageShorterThanALine",
         {{"main.iet", std::string("[font height=1]\n「あ」") + kAfter}},
         "メッセージレイヤーの高さが一行に足りないため"},
        {"AutosaveOfAPageShorterThanALine",
         {{"main.iet", std::string("[autosave allow=1]\n[font height=1]\n「あ」") + kAfter}},
         "メッセージレイヤーの高さが一行に足りないため"},
        // Buffers that collect until a closing tag, or a page turn, that never comes.
        {"RubyNeverClosed",
         {{"main.iet", "[ruby text=x]\n" + Repeat("「あ」\n[rp]\n", 1000) + kAfter}},
         "rubyタグの親文字が 4096 バイトを超えたため"},
        {"TweensetNeverClosed",
         {{"main.iet", "[lyc id=x file=dot.png]\n[tweenset]\n" +
                           Repeat("[lytween id=x param=left from=0 to=9 msec=99]\n", 10001) + kAfter},
          {"dot.png", test::SolidRgbaPng(1, 1)}},
         "tweensetの中のトゥイーンが 10000 個に達したため"},
        {"PageNeverTurned",
         {{"main.iet", Repeat("[font size=20]\n", 20001) + kAfter}},
         "このページのタグ記録が 20000 ブロックに達したため"},
        {"NumbersAtThe32BitEnds", {{"main.iet", std::string(kExtremeNumbers) + kAfter}}, nullptr},
        // Slow tags back to back: frames end after fewer of them, which used to take minutes each
        // (a signal is taken at the next tag, and a save being written is finished first).
        {"BrokenImageLoop",
         {{"main.iet", "[var name=t.after data=1]\n*top\n[lyc id=x file=broken.png]\n[jump label=top]\n"},
          {"broken.png", "P"}},
         "[lyc file=\"broken.png\"] 指定されたファイルは見つからないか、非対応形式です。"},
        {"SaveLoop",
         {{"main.iet", "[var name=t.after data=1]\n*top\n[save file=s.dat]\n[jump label=top]\n"}},
         nullptr},
        {"ImageBombs",
         {{"main.iet", std::string("[lyc id=a file=bomb.png]\n[lyc id=b file=bomb.jpg]") + kAfter},
          {"bomb.png", test::PngBomb(16384, 16384)},
          {"bomb.jpg", test::JpegBomb(16384, 16384)}},
         "[lyc file=\"bomb.jpg\"] 指定されたファイルは見つからないか、非対応形式です。"},
    };
}

class Runaways : public testing::TestWithParam<Runaway> {
protected:
    void SetUp() override {
        m_game.Write("system.ini",
                     "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n"
                     "SAVEPATH=save\n");
        for (const auto& [name, content] : GetParam().files)
            m_game.Write(name, content);
    }

    // Starts the engine on the game; its output goes to out.txt in the game folder.
    pid_t Start(const std::string& extra) {
        const std::string command = "cd '" + m_game.Path() + "' && exec '" + test::EngineBinary() + "' '" +
                                    m_game.Path() + "' -headless -dumpvars vars.txt " + extra +
                                    " >out.txt 2>&1";
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // Waits up to `seconds` for the engine to end; false when it is still running.
    static bool WaitFor(pid_t pid, int seconds, int& status, rusage& usage) {
        for (int i = 0;; ++i) {
            if (wait4(pid, &status, WNOHANG, &usage) == pid) return true;
            if (i >= seconds * 100) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string Output() const { return test::ReadFileBytes(m_game / "out.txt"); }

    // Every save the game left reads back whole, however the run was ended.
    void ExpectWholeSaves() const {
        for (const char* name : {"s.dat", "autosave.dat", "system.dat", "saveg.dat"}) {
            const std::string path = m_game / (std::string("save/") + name);
            if (access(path.c_str(), F_OK) != 0) continue;
            std::string out;
            EXPECT_EQ(test::RunCommand("'" + test::ToolBinary() + "' saveinfo '" + path + "' 2>&1", &out), 0)
                << name << ": " << out;
        }
    }

    void ExpectMessage() const {
        const Runaway& r = GetParam();
        if (r.message) {
            EXPECT_NE(Output().find(r.message), std::string::npos) << Output();
        }
    }

    test::TempDir m_game;
};

TEST_P(Runaways, EndUnderMaxFrames) {
    const pid_t pid = Start("-maxframes 30");
    int status = 0;
    rusage usage{};
    if (!WaitFor(pid, 120, status, usage)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still running after 2 minutes:\n" << Output();
    }
    ASSERT_TRUE(WIFEXITED(status)) << Output();
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the frames ran out in the click wait after the runaway\n"
                                      << Output();
    ExpectMessage();
    EXPECT_NE(test::ReadFileBytes(m_game / "vars.txt").find("t.after=1"), std::string::npos)
        << "play went on after the runaway";
    EXPECT_LT(usage.ru_maxrss, kMemoryBoundKb);
    ExpectWholeSaves();
}

TEST_P(Runaways, EndUnderSigterm) {
    const pid_t pid = Start("");
    int status = 0;
    rusage usage{};
    // Running frames in the click wait after the runaway: the variable dump is written only at the
    // end, so the sign of life is the message, or a moment of running for a runaway without one.
    const Runaway& r = GetParam();
    for (int i = 0; i < 6000 && r.message && Output().find(r.message) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_FALSE(WaitFor(pid, 0, status, usage)) << "the engine ended by itself:\n" << Output();
    kill(pid, SIGTERM);
    if (!WaitFor(pid, 30, status, usage)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "SIGTERM did not end the engine";
    }
    EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGTERM : WIFEXITED(status)) << status;
    ExpectMessage();
    ExpectWholeSaves();
    EXPECT_LT(usage.ru_maxrss, kMemoryBoundKb);
}

INSTANTIATE_TEST_SUITE_P(Game, Runaways, testing::ValuesIn(AllRunaways()),
                         [](const testing::TestParamInfo<Runaway>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
