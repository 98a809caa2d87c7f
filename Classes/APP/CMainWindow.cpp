#include "APP/CMainWindow.h"

#include <cstdio>

#include "APP/CDynamicVariables.h"
#include "APP/CInput.h"
#include "PLATFORM/Platform.h"

namespace velmora {

namespace {
constexpr int32_t kEnter = 13, kF4 = 115, kF10 = 121, kV = 86;
} // namespace

CMainWindow::CMainWindow(const CRunOptions& options, ClientFactory factory)
    : CGameApplication(MakeClock(options.headless)), m_options(options), m_factory(std::move(factory)) {}

CMainWindow::~CMainWindow() {
    GetClock().SetIdleWork(nullptr);
    if (m_gamepadsStarted) Platform::StopGamepads();
    // The engine may still talk to the window while it goes.
    m_client.reset();
    Destroy();
}

uint32_t CMainWindow::StyleFromConfig() {
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    if (vars->GetBool("ini.Frameless")) return kStylePopup;
    if (vars->GetBool("ini.Resizable")) return kStyleOverlappedWindow;
    return kStyleCaption | kStyleSysMenu | kStyleMinimizeBox;
}

bool CMainWindow::CreateFromConfig() {
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    // -scale stands in for a window the player made larger than the game.
    return Create(kCentered, kCentered, vars->GetInt("ini.Width") * m_options.scale,
                  vars->GetInt("ini.Height") * m_options.scale, "Velmora", "", StyleFromConfig());
}

bool CMainWindow::Create(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& className,
                         const std::string& title, uint32_t style) {
    if (m_options.headless) Platform::SetHeadless(true);
    // Nobody hands focus to a window without a display, nor to one driven by a script.
    Platform::SetAssumeForeground(m_options.headless || !m_options.inputFile.empty());
    bool openGL = m_options.WantsOpenGL();
    std::string error;
    if (Platform::InitVideo(openGL, &error)) {
        m_bootError = "the video system cannot start: " + error;
        return true;
    }
    m_extraFlags = openGL ? static_cast<uint32_t>(Platform::kWindowOpenGL) : 0u;
    if (CGameWindow::Create(x, y, width, height, className, title, style)) {
        m_bootError =
            "a window of " + std::to_string(width) + "x" + std::to_string(height) + " cannot be made";
        return true;
    }

    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    SetFixedAspect(vars->GetBool("ini.FixedAspectRatio"));
    m_screenSaver = vars->GetBool("ini.ScreenSaver");
    Platform::SetGamepadEnabled(vars->GetBool("ini.Gamepad"));

    CInput* input = CInput::GetInstance(GetHandle());
    if (input->GetWindow() != GetHandle()) {
        CInput::DestroyInstance(); // left over from an earlier window of this process
        input = CInput::GetInstance(GetHandle());
    }
    m_input = input;
    m_client = m_factory ? m_factory(*this, *m_input) : nullptr;
    if (m_client) GetClock().SetIdleWork([this](uint32_t ms) { return m_client->UseIdle(ms); });
    if (!m_client) {
        m_bootError = "no engine to run";
        return true;
    }

    if (!m_options.inputFile.empty()) {
        // An unreadable script leaves the run without input; the reason is on standard error.
        (void)m_script.Load(m_options.inputFile,
                            [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
    }
    GetFps().SetNoWait(m_options.headless);
    if (m_client->Init()) {
        m_bootError = m_client->GetInitError();
        return true;
    }
    return false;
}

void CMainWindow::Update() {
    uint32_t now = GetFps().GetLastClock();
    m_client->Tick(now);
    if (!m_client->IsInputSuspended())
        m_input->Update(now);
    else
        Platform::DiscardKeyPresses(); // the click that closes a dialog must not also advance the script
    m_client->Step(now);
    if (m_client->IsExit()) PostDestroy();
    GetFps().SetNoWait(m_client->IsSkipping() || m_options.headless);
}

void CMainWindow::Render() {
    // Skipping runs frames back to back; the screen is still drawn only at the frame rate, or
    // skipping would spend its time presenting frames nobody can see.
    if (GetFps().IsNoWait() && !m_options.headless) {
        const uint32_t now = GetFps().GetLastClock();
        if (m_drawnOnce && now - m_lastDrawn < kMinDrawInterval) return;
        m_lastDrawn = now;
        m_drawnOnce = true;
    }
    m_client->Render();
    // Opening the controllers scans the input devices: done once the first frame is on screen, so
    // it never delays it. A headless run has nobody holding a controller; its pad keys are scripted.
    if (!m_gamepadsStarted && !m_options.headless) {
        m_gamepadsStarted = true;
        std::string error;
        if (Platform::StartGamepads(&error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
}

void CMainWindow::PostDestroy() {
    if (m_destroyPosted) return;
    m_destroyPosted = true;
    Platform::Event e;
    e.type = Platform::EventType::Destroy;
    e.window = GetHandle();
    Platform::PostEvent(e);
}

void CMainWindow::BeforeFrame(uint64_t frame) {
    if (m_input) m_script.Inject(frame, GetHandle(), *m_input);
}

void CMainWindow::AfterFrame(uint64_t framesRun) {
    if (m_options.maxFrames == 0 || framesRun < m_options.maxFrames || m_destroyPosted) return;
    SetExitStatus(kExitFrameLimit);
    PostDestroy();
}

uint32_t CMainWindow::GetIdleTime() {
    // Only a window a person plays sleeps between frames: headless runs, scripted input, frame
    // limits and -autoclick count or act in frames, and must see each one exactly as always.
    if (m_options.headless || !m_options.inputFile.empty() || m_options.maxFrames != 0 || m_options.autoClick)
        return 0;
    // A late frame was not drawn; skipping runs frames back to back; a closing window goes on.
    if (!m_client || m_destroyPosted || GetFps().IsNoWait() || GetFps().IsLate()) return 0;
    return m_client->GetIdleTime(GetClock().NowMs());
}

bool CMainWindow::OnScreenSaverMessage(const Platform::Event& event) {
    using T = Platform::EventType;
    switch (event.type) {
    case T::KeyDown:
    case T::ButtonDown:
    case T::MouseWheel:
        PostDestroy();
        return true;
    case T::MouseMove: {
        CPoint p{event.x, event.y};
        // The first move is the cursor being where it already was; only a real move ends the show.
        if (m_saverMouse == CPoint{})
            m_saverMouse = p;
        else if (p != m_saverMouse)
            PostDestroy();
        return true;
    }
    default:
        return false;
    }
}

bool CMainWindow::OnMessage(const Platform::Event& event) {
    CGameWindow::OnMessage(event); // the aspect lock never handles a message
    using T = Platform::EventType;
    switch (event.type) {
    case T::Destroy:
        if (!m_destroyed) {
            m_destroyed = true;
            if (m_client && !m_client->IsExit()) m_client->Shutdown();
            Platform::PostQuit();
        }
        return false;
    case T::Close:
        PostDestroy();
        return false;
    case T::Exposed:
        if (m_client) m_client->OnWindowExposed();
        return false;
    case T::Size:
        if (!m_client) return false;
        if (event.size == Platform::SizeKind::Maximized)
            m_client->ToggleFullscreen();
        else if (event.size == Platform::SizeKind::Restored)
            m_client->OnWindowSizeChanged();
        return false;
    default:
        break;
    }
    // A notch turned while a dialog holds the input would otherwise wait in CInput and advance the
    // game once the dialog closes.
    if (event.type == T::MouseWheel && m_input && event.wheel != 0 && !(m_client && m_client->IsInputSuspended()))
        m_input->Wheel(event.wheel > 0);
    if (m_screenSaver && OnScreenSaverMessage(event)) return false;
    if (event.type == T::KeyDown && !event.repeat && m_input) m_input->NoteKeyDown(event.vk, event.alt);
    if (event.type == T::KeyDown && (event.alt || event.vk == kF10)) {
        // System keys: Alt+Enter switches full screen (once per press, not per auto-repeat), Alt+F4
        // closes the window.
        if (event.vk == kEnter) {
            if (!event.repeat && m_client) m_client->ToggleFullscreen();
            return false;
        }
        if (event.vk == kF4) {
            PostDestroy();
            return false;
        }
    }
    if (event.type == T::KeyDown && event.vk == kV && !event.alt && !event.repeat && m_client)
        m_client->ToggleSelfVoicing();
    // Left for the hooks (text fields, input method).
    return true;
}

void CMainWindow::SetCaptionFromScript(const std::string& text, int32_t charsetKind) {
    std::string utf8 = text;
    if (charsetKind == 0 || charsetKind == 1) {
        std::string converted;
        if (!Platform::ConvertEncoding(charsetKind == 0 ? "CP932" : "EUC-JP", "UTF-8", text, converted))
            utf8 = converted;
    }
    SetCaption(utf8);
}

} // namespace velmora
