// The main window and its loop, headless: a small stand-in for the engine records what each frame
// saw. Covers -maxframes, the exit state, closing, scripted input reaching CInput and the key roles,
// the fixed-step clock, full screen, fitting to the desktop and the software-renderer rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "APP/CDynamicVariables.h"
#include "APP/CInput.h"
#include "APP/CMainWindow.h"
#include "APP/CVelmoraKeyConfig.h"
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformGl.h"
#include "PLATFORM/PlatformWindow.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// What the stand-in engine saw, kept by the test (the window deletes the engine).
struct Record {
    // knobs
    bool software = false;
    // Init returns this value, and true means a failed boot, since Create then returns true.
    bool failInit = false;
    int dialogFrom = -1, dialogTo = -1; // input suspended for these steps
    // The number of recorded steps after which IsExit reports true; a negative value means never.
    int exitAfterSteps = -1;
    // The step index during which the engine posts a Close event to its own window.
    int closeAtStep = -1;
    // The scale given to SetScreenMapping, so logical = client × scale.
    float scale = 1.0f;
    // observations
    std::vector<uint32_t> nows;
    int renders = 0, shutdowns = 0, toggles = 0, sizeChanges = 0;
    // The step index and logical mouse point of each frame in which button 1 showed its press
    // edge.
    std::vector<std::pair<size_t, CPoint>> clicks;
    // The step indices in which kDecide triggered.
    std::vector<size_t> decides;
};

class StandInEngine : public IFrameClient {
public:
    // Its own key config reads the CInput the window passes in, so role checks see the scripted
    // input; the screen mapping is set once here.
    StandInEngine(CMainWindow& window, CInput& input, Record& r)
        : m_window(window), m_input(input), m_r(r), m_keys(&input) {
        input.SetScreenMapping(r.scale, 0, 0);
    }
    bool Init() override { return m_r.failInit; }
    bool IsSoftwareRenderer() const override { return m_r.software; }
    void Tick(uint32_t now) override {}
    // nows.size() is the index of the next Step, so the frames from dialogFrom up to dialogTo-1
    // see the input as suspended.
    bool IsInputSuspended() const override {
        int step = static_cast<int>(m_r.nows.size());
        return step >= m_r.dialogFrom && step < m_r.dialogTo;
    }
    // The frame index is the count taken before this push, so the first Step is frame 0.
    void Step(uint32_t now) override {
        size_t frame = m_r.nows.size();
        m_r.nows.push_back(now);
        if (m_input.IsPressed(1)) m_r.clicks.emplace_back(frame, m_input.GetMousePoint());
        if (m_keys.IsTriggered(CVelmoraKeyConfig::kDecide)) m_r.decides.push_back(frame);
        // Posting the Close event instead of closing directly sends it through the window's
        // ordinary event path on its next pump.
        if (static_cast<int>(frame) == m_r.closeAtStep) {
            Platform::Event e;
            e.type = Platform::EventType::Close;
            e.window = m_window.GetHandle();
            Platform::PostEvent(e);
        }
    }
    // This becomes true once exitAfterSteps steps have run, and the run stops without another
    // Step.
    bool IsExit() const override {
        return m_r.exitAfterSteps >= 0 && static_cast<int>(m_r.nows.size()) >= m_r.exitAfterSteps;
    }
    bool IsSkipping() const override { return false; }
    void Render() override { ++m_r.renders; }
    void Shutdown() override { ++m_r.shutdowns; }
    // In software mode the toggle is only counted; otherwise the window really switches to full
    // screen.
    void ToggleFullscreen() override {
        ++m_r.toggles;
        if (!m_r.software) m_window.ToggleFullscreen();
    }
    void OnWindowSizeChanged() override { ++m_r.sizeChanges; }

private:
    CMainWindow& m_window;
    CInput& m_input;
    Record& m_r;
    CVelmoraKeyConfig m_keys;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform runs headless with a fresh input state, and message boxes are collected
        // into `boxes` instead of being shown.
        Platform::SetHeadless(true);
        Platform::ResetInputState();
        Platform::SetMessageBoxHandler([this](const std::string& caption, const std::string& text,
                                              Platform::MessageBoxIcon) { boxes.push_back(text); });
    }
    void TearDown() override {
        // The window, the input singleton, the platform flags, the desktop size and the
        // screen-saver variable are all process-wide, so each is restored here to keep tests
        // apart.
        window.reset();
        CInput::DestroyInstance();
        Platform::ResetInputState();
        Platform::SetAssumeForeground(false);
        Platform::SetVirtualDesktopSize(3840, 2160);
        Platform::SetMessageBoxHandler(nullptr);
        CDynamicVariables::GetInstance()->SetBool("ini.ScreenSaver", false);
    }

    // Builds a headless window whose engine factory makes a StandInEngine that shares this test's
    // Record; a non-empty script is written to a temporary input file that the window reads.
    CMainWindow& Make(const std::string& input = "", uint64_t maxFrames = 0) {
        CRunOptions o;
        o.headless = true;
        o.maxFrames = maxFrames;
        if (!input.empty()) o.inputFile = dir.Write("input.txt", input);
        window = std::make_unique<CMainWindow>(
            o, [this](CMainWindow& w, CInput& in) { return std::make_unique<StandInEngine>(w, in, record); });
        return *window;
    }
    // Returns true on failure, as the ASSERT_FALSE calls show; by default the window is a centred
    // 800x600 window with a fixed-size style.
    bool Create(CMainWindow& w, int32_t width = 800, int32_t height = 600,
                uint32_t style = kStyleCaption | kStyleSysMenu | kStyleMinimizeBox) {
        return w.Create(CWindow::kCentered, CWindow::kCentered, width, height, "Velmora", "", style);
    }
    // Drains the pending platform events into the window dispatch, as the loop itself would.
    void Pump() {
        Platform::Event e;
        while (Platform::PollEvent(e))
            CWindow::DispatchEvent(e);
    }

    test::TempDir dir;
    Record record;
    std::vector<std::string> boxes;
    std::unique_ptr<CMainWindow> window;
};

} // namespace

TEST_F(MainWindowTest, MaxFramesEndsTheRunWithStatusThreeOnTheFixedClock) {
    CMainWindow& w = Make("", 10);
    ASSERT_FALSE(Create(w));
    EXPECT_EQ(w.Run(), 3);
    ASSERT_EQ(record.nows.size(), 10u);
    // On the fixed clock, frame k sees (k+1)×1000/60 ms: 16, 33, 50 and so on, up to 166 for the
    // tenth frame.
    for (size_t k = 0; k < 10; ++k)
        EXPECT_EQ(record.nows[k], (k + 1) * 1000 / 60) << "frame " << k;
    EXPECT_EQ(record.renders, 10) << "a headless run is never late";
    EXPECT_EQ(record.shutdowns, 1) << "running out of frames closes the window like the player would";
    EXPECT_EQ(w.GetFrameCount(), 10u);
}

TEST_F(MainWindowTest, TheExitStateEndsTheRunWithStatusZero) {
    record.exitAfterSteps = 5;
    CMainWindow& w = Make("", 100);
    ASSERT_FALSE(Create(w));
    // The exit state is reached at step 5 of the 100 allowed, and it returns 0 rather than the
    // running-out status 3.
    EXPECT_EQ(w.Run(), 0);
    EXPECT_EQ(record.nows.size(), 5u) << "no frame runs after the exit state";
    EXPECT_EQ(record.shutdowns, 0) << "the engine has already saved on its way out";
}

TEST_F(MainWindowTest, ExitOnTheLastAllowedFrameIsStillAnOrdinaryEnd) {
    record.exitAfterSteps = 5;
    CMainWindow& w = Make("", 5);
    ASSERT_FALSE(Create(w));
    // When the exit state and the frame limit both land on step 5, the run returns 0, not 3.
    EXPECT_EQ(w.Run(), 0);
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheRunAtOnce) {
    record.closeAtStep = 3;
    CMainWindow& w = Make("", 100);
    ASSERT_FALSE(Create(w));
    // The Close posted during step 3 is handled after that step, so 4 steps ran and Shutdown ran
    // once.
    EXPECT_EQ(w.Run(), 0);
    EXPECT_EQ(record.nows.size(), 4u);
    EXPECT_EQ(record.shutdowns, 1);
}

TEST_F(MainWindowTest, AltF4ClosesTheWindow) {
    // Script lines read "<frame> <action> ...": Alt goes down at frame 3 and F4 is tapped in the
    // same frame, so the window closes before step 3 runs.
    CMainWindow& w = Make("3 keydown alt\n3 key f4\n", 100);
    ASSERT_FALSE(Create(w));
    EXPECT_EQ(w.Run(), 0);
    EXPECT_EQ(record.nows.size(), 3u);
    EXPECT_EQ(record.shutdowns, 1);
}

TEST_F(MainWindowTest, ScriptedInputReachesTheEngineAtItsFrame) {
    record.scale = 2.0f; // the screen is shown at half size: logical = 2 × client
    // Script coordinates are logical. The left click at 100,50 shows up unchanged in clicks. The
    // right click at 700,500 moves the client point to 350,250 but adds nothing, since only button
    // 1 is recorded. The line that is not input is skipped.
    CMainWindow& w = Make("2 click 100 50\n"
                          "this line is not input\n"
                          "4 key enter\n"
                          "6 wheel down\n"
                          "8 keydown alt\n"
                          "8 key enter\n"
                          "9 keyup alt\n"
                          "10 click 700 500 right\n",
                          12);
    ASSERT_FALSE(Create(w));
    EXPECT_EQ(w.Run(), 3);
    ASSERT_EQ(record.clicks.size(), 1u);
    EXPECT_EQ(record.clicks[0].first, 2u);
    EXPECT_EQ(record.clicks[0].second, (CPoint{100, 50}));
    EXPECT_EQ(w.GetInput()->GetClientMousePoint(), (CPoint{350, 250}));
    // kDecide triggers from the left click at 2, Enter at 4 and the wheel-down notch at 6, all of
    // them default keys of role 0.
    EXPECT_EQ(record.decides, (std::vector<size_t>{2, 4, 6})) << "Alt+Enter at frame 8 does not decide";
    EXPECT_EQ(record.toggles, 1) << "Alt+Enter toggles full screen";
    EXPECT_TRUE(w.IsFullscreen());
}

TEST_F(MainWindowTest, AltEnterDoesNotDecideWhenAltIsUpBeforeTheFrameSamples) {
    // In a window, full screen takes the focus for a moment and the desktop releases Alt before the
    // next frame looks at the keys; only the window saw Enter go down with Alt.
    CMainWindow& w = Make("2 keydown alt\n4 key enter\n4 keyup alt\n6 key enter\n", 8);
    ASSERT_FALSE(Create(w));
    EXPECT_EQ(w.Run(), 3);
    EXPECT_EQ(record.decides, (std::vector<size_t>{6})) << "only Enter alone decides";
    // Alt+Enter at frame 4 still toggles full screen once, even though Alt is released in that
    // same frame.
    EXPECT_EQ(record.toggles, 1);
}

TEST_F(MainWindowTest, PressesWhileADialogIsOpenAreNotDeliveredAfterwards) {
    record.dialogFrom = 2;
    record.dialogTo = 4;
    // The click at 2 and Enter at 3 fall inside the suspended steps 2 and 3 and are dropped, while
    // Space pressed at 3 and never released is still down afterwards.
    CMainWindow& w = Make("2 click 10 10\n3 key enter\n3 keydown space\n6 click 10 10\n", 8);
    ASSERT_FALSE(Create(w));
    EXPECT_EQ(w.Run(), 3);
    ASSERT_EQ(record.clicks.size(), 1u);
    EXPECT_EQ(record.clicks[0].first, 6u);
    EXPECT_EQ(record.decides, (std::vector<size_t>{6}));
    EXPECT_TRUE(w.GetInput()->IsDown(32)) << "a key still held after the dialog counts as held";
}

TEST_F(MainWindowTest, AltEnterTwiceReturnsToThePlaceAndSizeBefore) {
    CMainWindow& w = Make();
    ASSERT_FALSE(Create(w));
    // The window is centred on the 3840x2160 desktop that TearDown restores: (3840-800)/2 = 1520
    // and (2160-600)/2 = 780.
    EXPECT_EQ(w.GetX(), (3840 - 800) / 2);
    EXPECT_EQ(w.GetY(), (2160 - 600) / 2);
    Platform::SetWindowGeometry(w.GetHandle(), 100, 50, 800, 600, 0); // the player moved it
    Pump();

    w.ToggleFullscreen();
    Pump();
    EXPECT_TRUE(w.IsFullscreen());
    EXPECT_EQ(w.GetX(), 0);
    int32_t cw = 0, ch = 0, x = 0, y = 0;
    Platform::GetWindowClientSize(w.GetHandle(), cw, ch);
    EXPECT_EQ(cw, 3840);
    EXPECT_EQ(ch, 2160);
    EXPECT_EQ(w.GetWidth(), 800) << "the windowed size is kept for the way back";

    w.ToggleFullscreen();
    Pump();
    EXPECT_FALSE(w.IsFullscreen());
    Platform::GetWindowClientSize(w.GetHandle(), cw, ch);
    Platform::GetWindowPosition(w.GetHandle(), x, y);
    EXPECT_EQ(cw, 800);
    EXPECT_EQ(ch, 600);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_GT(record.sizeChanges, 0) << "the engine hears of every size change to rescale";
}

TEST_F(MainWindowTest, ATooLargeWindowIsFittedToTheDesktop) {
    Platform::SetVirtualDesktopSize(1366, 768);
    struct Case {
        int32_t width, height, fittedWidth, fittedHeight, x, y;
    };
    // Fitting keeps the aspect. 1920x1080 is limited by height: 768×1920/1080 ≈ 1365.3 gives 1365.
    // 1024x1366 gives 768×1024/1366 ≈ 575.7, which becomes 576, centred at (1366-576)/2 = 395.
    // 2732x1000 is limited by width: 1366×1000/2732 = 500, centred at (768-500)/2 = 134.
    const Case cases[] = {
        {1920, 1080, 1365, 768, 0, 0},   // wide: the height limits
        {1024, 1366, 576, 768, 395, 0},  // tall
        {2732, 1000, 1366, 500, 0, 134}, // wider than the desktop's aspect: the width limits
        {1366, 768, 1366, 768, 0, 0},    // exactly the desktop: no fitting
    };
    for (const Case& c : cases) {
        CMainWindow& w = Make();
        ASSERT_FALSE(Create(w, c.width, c.height)) << c.width << "x" << c.height;
        // Only the window exactly the size of the desktop is left unfitted.
        EXPECT_EQ(w.IsFitted(), c.width != 1366);
        EXPECT_EQ(w.GetWidth(), c.fittedWidth);
        EXPECT_EQ(w.GetHeight(), c.fittedHeight);
        EXPECT_EQ(w.GetX(), c.x);
        EXPECT_EQ(w.GetY(), c.y);
        window.reset();
    }
    // Fitting happens without any message box.
    EXPECT_TRUE(boxes.empty());
}

// The software renderer scales the game into the window as OpenGL does: the window stays resizable
// and a game larger than the desktop starts in a fitted window.
TEST_F(MainWindowTest, TheSoftwareRendererKeepsEveryWindowFeature) {
    record.software = true;
    CMainWindow& w = Make();
    // The thick frame and maximize box bits requested with the overlapped style survive Create in
    // software mode.
    ASSERT_FALSE(Create(w, 800, 600, kStyleOverlappedWindow));
    EXPECT_EQ(w.GetStyle() & (kStyleThickFrame | kStyleMaximizeBox), kStyleThickFrame | kStyleMaximizeBox);
    window.reset();

    Platform::SetVirtualDesktopSize(1366, 768);
    CMainWindow& big = Make();
    ASSERT_FALSE(Create(big, 1920, 1080));
    EXPECT_TRUE(big.IsFitted());
    EXPECT_EQ(big.GetHeight(), 768);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, ABootFailureFailsTheCreation) {
    record.failInit = true;
    CMainWindow& w = Make();
    // Init returning true makes Create return true, which is the failure result.
    EXPECT_TRUE(Create(w));
}

TEST_F(MainWindowTest, ScreenSaverModeEndsOnTheFirstRealMove) {
    CDynamicVariables::GetInstance()->SetBool("ini.ScreenSaver", true);
    // In screen-saver mode the moves at frames 1 and 2 to the same point 10,10 do not end the run;
    // the move to 20,10 before frame 3 does.
    CMainWindow& w = Make("1 move 10 10\n2 move 10 10\n3 move 20 10\n", 100);
    ASSERT_FALSE(Create(w));
    EXPECT_TRUE(w.IsScreenSaver());
    EXPECT_EQ(w.Run(), 0);
    EXPECT_EQ(record.nows.size(), 3u) << "the move before frame 3 closes the window";

    record = Record();
    window.reset();
    // A key press ends screen-saver mode as well, before step 2.
    CMainWindow& keyed = Make("2 key space\n", 100);
    ASSERT_FALSE(Create(keyed));
    EXPECT_EQ(keyed.Run(), 0);
    EXPECT_EQ(record.nows.size(), 2u);
}

TEST_F(MainWindowTest, TheFixedAspectHoldsWhileResizing) {
    CMainWindow& w = Make();
    ASSERT_FALSE(Create(w, 800, 600, kStyleOverlappedWindow));
    // With the fixed aspect on, a Size event of 1000x600 is corrected from the width to 1000x750,
    // keeping 800:600.
    w.SetFixedAspect(true);
    Platform::Event e;
    e.type = Platform::EventType::Size;
    e.window = w.GetHandle();
    e.x = 1000;
    e.y = 600;
    Platform::PostEvent(e);
    Pump();
    int32_t cw = 0, ch = 0;
    Platform::GetWindowClientSize(w.GetHandle(), cw, ch);
    EXPECT_EQ(cw, 1000);
    EXPECT_EQ(ch, 750);
    EXPECT_EQ(w.GetWidth(), 1000);
    EXPECT_EQ(w.GetHeight(), 750);
}

TEST(GameWindow, LockAspectPicksTheDrivingAxis) {
    // LockAspect takes the old size, the proposed size, the aspect and which axis drove the last
    // step, and returns the corrected size and the axis that drove it. Only the height changing in
    // 800x900 gives a width of 900×4/3 = 1200. A height-driven corner at 1000x700 gives 700×4/3 ≈
    // 933.3, which becomes 933.
    const float aspect = 800.0f / 600.0f;
    struct Case {
        int32_t newWidth, newHeight;
        bool lastWidth;
        int32_t width, height;
        bool widthDriven;
    };
    const Case cases[] = {
        {1000, 600, true, 1000, 750, true},  // right edge
        {800, 900, true, 1200, 900, false},  // bottom edge
        {1000, 700, true, 1000, 750, true},  // corner: the width kept driving
        {1000, 700, false, 933, 700, false}, // corner: the height kept driving
        {1000, 600, false, 1000, 750, true}, // side edge after a height step
    };
    for (const Case& c : cases) {
        CGameWindow::SizingStep s =
            CGameWindow::LockAspect(800, 600, c.newWidth, c.newHeight, aspect, c.lastWidth);
        EXPECT_EQ(s.width, c.width) << c.newWidth << "x" << c.newHeight;
        EXPECT_EQ(s.height, c.height) << c.newWidth << "x" << c.newHeight;
        EXPECT_EQ(s.widthDriven, c.widthDriven) << c.newWidth << "x" << c.newHeight;
    }
}

TEST(RunOptions, ReadsTheDriverSwitches) {
    std::vector<std::string> warnings;
    // Arguments are name/value pairs without the leading dash, and switches that take no value
    // have empty values.
    CRunOptions o = CRunOptions::FromArguments(
        {{"headless", ""}, {"maxframes", "120"}, {"input", "/tmp/in.txt"}, {"autoclick", ""}}, &warnings);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.maxFrames, 120u);
    EXPECT_EQ(o.inputFile, "/tmp/in.txt");
    EXPECT_TRUE(o.autoClick);
    EXPECT_FALSE(o.WantsOpenGL()) << "headless draws in software unless -renderer gl";
    EXPECT_TRUE(warnings.empty());

    // An empty value, zero, a negative number, trailing text and a number beyond 64 bits each give
    // 0 with exactly one warning.
    for (const char* bad : {"", "0", "-5", "12x", "99999999999999999999999"}) {
        warnings.clear();
        EXPECT_EQ(CRunOptions::FromArguments({{"maxframes", bad}}, &warnings).maxFrames, 0u) << bad;
        EXPECT_EQ(warnings.size(), 1u) << bad;
    }
    CRunOptions relative =
        CRunOptions::FromArguments({{"input", "in.txt"}, {"renderer", "gl"}, {"headless", ""}});
    // A relative -input path is resolved against the current directory.
    EXPECT_EQ(relative.inputFile, Platform::GetCurrentDirectory() + "/in.txt");
    EXPECT_TRUE(relative.WantsOpenGL());
    EXPECT_FALSE(CRunOptions::FromArguments({{"fsr", ""}}).WantsOpenGL());
    EXPECT_FALSE(CRunOptions::FromArguments({{"fsr", ""}, {"renderer", "gl"}}).WantsOpenGL()) << "fsr wins";
    EXPECT_EQ(CRunOptions::FromArguments({}).WantsOpenGL(), Platform::HasGpuDevice())
        << "a visible window uses OpenGL only where a GPU runs it";

    warnings.clear();
    // -watch together with -dev passes without a warning; -watch alone gives one warning that
    // mentions -dev.
    CRunOptions author = CRunOptions::FromArguments({{"dev", ""}, {"watch", ""}}, &warnings);
    EXPECT_TRUE(author.developer && author.watch);
    EXPECT_TRUE(warnings.empty());
    (void)CRunOptions::FromArguments({{"watch", ""}}, &warnings);
    ASSERT_EQ(warnings.size(), 1u) << "-watch reloads only in developer mode";
    EXPECT_NE(warnings[0].find("-dev"), std::string::npos);
}
