#include "APP/CEngineClient.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "APP/CDynamicVariables.h"
#include "APP/CInput.h"
#include "APP/CMainWindow.h"
#include "APP/CMovieSound.h"
#include "APP/CSaveData.h"
#include "APP/CVelmoraKeyConfig.h"
#include "FILE/CPackFile.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CGraphicsSystem.h"
#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CTweenRegistry.h"
#include "PLATFORM/Platform.h"
#include "NETWORK/CDebugActor.h"
#include "NETWORK/CVelmoraHttp.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/MessageNotes.h"
#include "SOUND/CSoundSystem.h"
#include "TEXT/CMessageLayers.h"
#include "TEXT/FT/CSystemFont.h"
#include "UI/CUserInterface.h"
#include "UI/CUISliders.h"

namespace velmora {

namespace {

const uint32_t kHeadlessDebugWaitMs = 4;
// The window hook through which the text field, the input method and dialogs see the events.
const int32_t kUserInterfaceHook = 23;

} // namespace

CEngineClient::CEngineClient(CMainWindow& window, CInput& input, CFileFactory& files, ExitOutputs outputs)
    : m_window(window), m_input(input), m_keys(&input), m_files(files),
      m_engine(std::make_unique<CVelmora>(files)), m_graphics(std::make_unique<CGraphicsSystem>()),
      m_sound(std::make_unique<CSoundSystem>(*m_engine, files)),
      m_http(std::make_unique<CVelmoraHttp>(*m_engine)), m_debug(std::make_unique<CVelmoraDebug>(*m_engine)),
      m_outputs(std::move(outputs)) {
    m_keys.SetDefaults();
    m_engine->SetSoundHost(m_sound.get());
    RegisterSoundTags(*m_engine, *m_sound);
    m_http->Register();
    m_engine->SetInput(this);
    m_engine->SetFullscreenToggle([this] { ToggleFullscreen(); });
    m_engine->SetFullscreenQuery([this] { return m_window.IsFullscreen(); });
    m_engine->SetEnglishNotes(!IsJapaneseLocale());

    CVelmora& engine = *m_engine;
    auto logger = [&engine](const CScriptBlock& block) {
        return [&engine, &block](int32_t level, const std::string& message) {
            engine.Log(level, "%s", block.Describe(engine.Caret().file, message).c_str());
        };
    };
    engine.SetHandler("keyconfig", [this, logger](CScriptBlock& block, bool) {
        m_keys.ApplyKeyConfigTag({block.parameters.begin(), block.parameters.end()}, logger(block));
        return false;
    });
    engine.SetHandler("mouse", [this](CScriptBlock& block, bool) {
        m_input.ApplyMouseTag({block.parameters.begin(), block.parameters.end()});
        return false;
    });
    engine.SetHandler("caption", [this](CScriptBlock& block, bool) {
        auto it = block.parameters.find("data");
        m_window.SetCaptionFromScript(it == block.parameters.end() ? std::string() : it->second,
                                      m_engine->GetCharsetKind());
        return false;
    });
}

CEngineClient::~CEngineClient() {
    if (m_fontsPrepared.joinable()) m_fontsPrepared.join();
    if (m_outputs.report) m_outputs.report(*m_engine);
    if (!m_outputs.dumpPath.empty() && m_engine->DumpVariables(m_outputs.dumpPath))
        std::fprintf(stderr, "velmora: %s: the variable dump cannot be written: %s\n",
                     m_outputs.dumpPath.c_str(), std::strerror(errno));
    std::string error;
    if (!m_outputs.shotPath.empty() &&
        m_graphics->SaveShot(m_outputs.shotPath, m_outputs.shotAtOutputSize, &error))
        std::fprintf(stderr, "velmora: %s: the frame cannot be written (%s)\n", m_outputs.shotPath.c_str(), error.c_str());
    // Layers hold images of the surface cache and run tweens; they go before the engine. The text
    // layers hold glyph pages of the renderer, which the glyph cache shares.
    m_window.RemoveHook(kUserInterfaceHook);
    m_ui.reset(); // its widgets hold surfaces of the renderer
    m_engine->SetSaveHost(nullptr);
    m_saveData.reset();
    m_engine->SetMessageHost(nullptr);
    m_graphics->SetOverlays(nullptr);
    m_graphics->SetOverlayUpdate(nullptr);
    m_sliders.reset();
    m_messages.reset();
    CFontRenderer::ResetGlyphCache();
    m_engine->SetLayerHost(nullptr);
    m_engine->SetResetHook(nullptr);
    m_engine->SetSoundHost(nullptr);
    m_engine->SetVideoHost(nullptr);
    m_graphics.reset(); // stops a movie, whose sound is a voice of the mixer
    m_movieSound.reset();
    m_sound.reset(); // closes the sound dump with its final sizes
    CTweenRegistry::GetInstance().Clear();
}

bool CEngineClient::Init() {
    // The first line of text needs the system's font configuration, which takes a while to read:
    // it is read beside the rest of the start.
    m_fontsPrepared = std::thread([] { CSystemFont::Prepare(); });
    // A sound card is looked for beside the rest of the start (see CDeferredAudioDevice); a headless
    // run's silent device and its dump open where they always did, once the engine has booted.
    if (!m_outputs.audio.headless) m_sound->OpenOutput(m_outputs.audio, m_soundFailures);
    if (m_graphics->Init(m_window.GetHandle(), m_files, *m_engine)) {
        m_initError = "no renderer could start:\n" + m_graphics->GetError();
        return true;
    }
    // A back end that was tried and failed is worth a line: the player sees a slower game otherwise.
    for (const std::string& failure : m_graphics->GetRendererFailures())
        std::fprintf(stderr, "velmora: %s; drawing with the %s renderer\n", failure.c_str(),
                     m_graphics->GetRendererName().c_str());
    UpdateMouseMapping();
    m_engine->SetLayerHost(&m_graphics->Layers());
    m_messages = std::make_unique<CMessageLayers>(
        *m_engine, m_graphics->Layers(), m_graphics->GetLayerFactory(),
        [this] { return CreateFontRenderer(m_files, m_graphics->Loaders(), m_graphics->GetSurfaceFactory()); });
    m_messages->Register();
    m_engine->SetMessageHost(m_messages.get());
    m_saveData = std::make_unique<CSaveData>(*m_engine, m_graphics->Layers(), *m_messages, *m_sound, m_keys);
    m_saveData->Register();
    m_engine->SetSaveHost(m_saveData.get());
    m_sliders = std::make_unique<CUISliders>(*m_engine, *m_graphics);
    m_sliders->Register();
    // Sliders first, then the message layers the tree does not host, then text fields and dialogs:
    // a dialog covers everything.
    m_graphics->SetOverlays([this](const CMatrix2D& screen) {
        m_sliders->Draw(screen);
        m_messages->Draw(screen);
        if (m_ui) m_ui->Draw(screen);
    });
    m_graphics->SetOverlayUpdate([this](const CMatrix2D& screen) { m_sliders->Update(screen); });
    m_movieSound = std::make_unique<CMovieSound>(m_sound->GetMixer());
    m_graphics->Video().SetAudioOut(m_movieSound.get());
    m_graphics->Video().SetFixedClock(m_outputs.audio.headless);
    m_engine->SetResetHook([this] {
        m_graphics->ResetLayers();
        m_sliders->Clear();
        m_messages->Reset();
        m_sound->Reset();
        if (m_ui) m_ui->Reset();
    });
    if (m_engine->Init()) {
        CDynamicVariables* vars = CDynamicVariables::GetInstance();
        const std::string archive = CPackFile::GetMainArchivePath();
        m_initError = "the boot script \"" + vars->GetString("ini.Boot") + "\" is neither a file in " +
                      vars->GetString("GameDataPath") + " nor an entry of " +
                      (archive != vars->GetString("ApplicationPath") && Platform::IsRegularFile(archive)
                           ? "the archive " + archive
                           : std::string("an archive (there is no root.pfs there)")) +
                      "; a game folder is given as the first item: velmora GAME_FOLDER";
        return true;
    }
    StartUserInterface();
    m_debug->StartServer(CDynamicVariables::GetInstance()->GetInt("ini.DebugServer"));
    if (m_outputs.audio.headless) m_sound->OpenOutput(m_outputs.audio, m_soundFailures);
    // Said once the diagnostic settings are known, so that a missing sound card is said once.
    ReportSoundFailures();
    return false;
}

void CEngineClient::ReportSoundFailures() {
    m_sound->TakeOutputFailures(m_soundFailures);
    for (const std::string& failure : m_soundFailures) {
        m_engine->Log(1, "%s; playing on without sound", failure.c_str());
        // A dump that was asked for and cannot be written is the test driver's business.
        if (m_outputs.audio.headless) std::fprintf(stderr, "velmora: %s\n", failure.c_str());
    }
    m_soundFailures.clear();
}

void CEngineClient::StartUserInterface() {
    // Made once the engine booted: the widgets draw in the game's character set.
    CUiContext context;
    context.charset = m_engine->GetCharsetKind();
    context.now = [this] { return NowMs(); };
    context.surfaces = m_graphics->GetSurfaceFactory();
    context.layers = m_graphics->GetLayerFactory();
    context.makeFont = [] { return CreateInstalledFont(); };
    context.toClient = [this](int32_t& x, int32_t& y) {
        CPoint p = m_input.LogicalToClient(x, y);
        x = p.x;
        y = p.y;
    };
    context.toLogical = [this](int32_t& x, int32_t& y) {
        CPoint p = m_input.ClientToLogical(x, y);
        x = p.x;
        y = p.y;
    };
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    m_ui = std::make_unique<CUserInterface>(*m_engine, *m_messages, std::move(context),
                                            vars->GetInt("ini.Width"), vars->GetInt("ini.Height"));
    m_ui->Register();
    m_window.AddHook(kUserInterfaceHook,
                     [this](const Platform::Event& event) { return m_ui->OnEvent(event); });
}

bool CEngineClient::IsInputSuspended() const { return m_ui && m_ui->IsModal(); }

bool CEngineClient::IsSoftwareRenderer() const { return m_graphics->IsSoftware(); }

void CEngineClient::Tick(uint32_t now) { UpdateAllTweens(now); }

void CEngineClient::Render() {
    const uint64_t presented = m_graphics->GetPresentedFrames();
    m_graphics->Render();
    // A present talks to the window system, which may leave events where only SDL looks.
    if (m_graphics->GetPresentedFrames() != presented) Platform::NoteVideoActivity();
}

void CEngineClient::OnWindowSizeChanged() {
    m_graphics->OnWindowSizeChanged(m_window.GetHandle(), false);
    UpdateMouseMapping();
}

void CEngineClient::OnWindowExposed() { m_graphics->Invalidate(); }

uint32_t CEngineClient::UseIdle(uint32_t milliseconds) { return m_http->UseIdle(milliseconds); }

uint32_t CEngineClient::GetIdleTime(uint32_t now) {
    // Every part is asked whether anything of its own moves by the clock; any doubt means a frame.
    // A key or button down repeats, drags and holds roles; one released this frame reports it next.
    if (m_input.IsAnyActive() || !m_soundFailures.empty()) return 0;
    if (!m_graphics->IsSettled() || !m_messages->IsSettled()) return 0;
    if ((m_ui && !m_ui->IsSettled()) || m_http->IsActive() || !m_debug->IsSettled()) return 0;
    return std::min(m_sound->GetIdleTime(), m_engine->GetIdleTime(now));
}

void CEngineClient::UpdateMouseMapping() {
    float scale, x, y;
    m_graphics->GetMouseMapping(scale, x, y);
    m_input.SetScreenMapping(scale, x, y);
}

void CEngineClient::Step(uint32_t now) {
    m_graphics->UpdateVideo(now);
    if (m_ui) m_ui->Update(now);
    m_graphics->UpdateLayerEvents(*this);
    m_engine->Step(now);
    // A headless run with a debug server sleeps on its sockets a little each frame instead of
    // spinning: a test talking to it gets its answers in real time at no cost.
    m_debug->Update(Platform::IsHeadless() && m_debug->HasServer() ? kHeadlessDebugWaitMs : 0);
    m_sound->Pump(now);
    ReportSoundFailures(); // a sound card opened in the background may have said no by now
    if (m_engine->IsExit()) m_window.PostDestroy();
}

bool CEngineClient::IsExit() const { return m_engine->IsExit(); }
bool CEngineClient::IsSkipping() const { return m_engine->IsSkipping(); }
void CEngineClient::Shutdown() { m_engine->Shutdown(); }

void CEngineClient::ToggleFullscreen() {
    m_window.ToggleFullscreen();
    m_graphics->OnWindowSizeChanged(m_window.GetHandle(), true);
    UpdateMouseMapping();
}

bool CEngineClient::IsRoleTriggered(int role) {
    if (role == CVelmoraKeyConfig::kDecide && m_window.IsAutoClick() && m_engine->Caret().state == STATE_CLICK_WAIT) return true;
    return m_keys.IsTriggered(role);
}

bool CEngineClient::IsRoleHeld(int role) { return m_keys.IsHeld(role); }
bool CEngineClient::IsKeyPressed(int virtualKey) { return m_input.IsPressed(virtualKey); }
bool CEngineClient::IsKeyReleased(int virtualKey) {
    return m_input.IsReleased(virtualKey);
}
bool CEngineClient::IsKeyDown(int virtualKey) {
    return m_input.IsDown(virtualKey);
}
bool CEngineClient::IsKeyPush(int virtualKey) {
    return m_input.IsPush(virtualKey);
}
uint32_t CEngineClient::NowMs() {
    return m_window.GetClock().NowMs();
}

void CEngineClient::GetMousePoint(int32_t& x, int32_t& y) {
    CPoint point = m_input.GetMousePoint();
    x = point.x;
    y = point.y;
}

} // namespace velmora
