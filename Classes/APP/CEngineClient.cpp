#include "APP/CEngineClient.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "APP/CDynamicVariables.h"
#include "APP/CFocus.h"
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
#include "PLATFORM/CharsetKind.h"
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformWatch.h"
#include "NETWORK/CDebugActor.h"
#include "NETWORK/CVelmoraHttp.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/MessageNotes.h"
#include "SOUND/CSoundSystem.h"
#include "TEXT/CMessageLayers.h"
#include "TEXT/FT/CSystemFont.h"
#include "UI/CDevStrip.h"
#include "UI/CDialog.h"
#include "UI/CUserInterface.h"
#include "UI/CUISliders.h"

namespace velmora {

namespace {

const uint32_t kHeadlessDebugWaitMs = 4;
// About three frames at 60 per second: long enough that no ordinary frame comes near it.
const uint32_t kWindowFrameBudgetMs = 50;
// The window hook through which the text field, the input method and dialogs see the events.
const int32_t kUserInterfaceHook = 23;
// The error strip's, before it: its dismissing click is no dialog's either.
const int32_t kDevStripHook = 22;
constexpr int32_t kShift = 16, kEsc = 27, kKeyR = 'R';

// A file whose change reloads the game under -watch: a script, or the line tags they are read with.
bool IsScriptFile(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto endsWith = [&lower](const char* tail) {
        const size_t n = std::strlen(tail);
        return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
    };
    return endsWith(".iet") || lower == "tag.ini" || endsWith("/tag.ini");
}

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
    m_developer = window.GetOptions().developer;
    if (m_developer) {
        // The author's terminal gets the warnings whatever system.ini says, and every error is
        // also shown in the window, where the author looks.
        m_engine->SetTerminalLevel(2);
        m_engine->SetErrorListener([this](const std::string& message) { ShowError(message); });
    } else if (Platform::IsStandardErrorTerminal() &&
               CDynamicVariables::GetInstance()->GetInt("ini.DebugMode") == 0) {
        // Started from a shell: the errors are said there. A player starting from a desktop has no
        // terminal and sees nothing, as before.
        m_engine->SetTerminalLevel(1);
    }
    // A window ends a long frame by the clock too, so it keeps answering (and can be closed) while a
    // script runs slow tags back to back; headless frames stay counted in blocks alone.
    if (!Platform::IsHeadless()) m_engine->SetFrameTimeBudget(kWindowFrameBudgetMs);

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
    m_window.RemoveHook(kDevStripHook);
    m_engine->SetErrorListener(nullptr);
    m_ui.reset(); // its widgets hold surfaces of the renderer
    m_strip.reset();
    m_stripContext = CUiContext(); // its fonts, before the renderer goes
    m_engine->SetSaveHost(nullptr);
    m_saveData.reset();
    m_engine->SetMessageHost(nullptr);
    m_graphics->SetOverlays(nullptr);
    m_graphics->SetOverlayUpdate(nullptr);
    m_focus.reset();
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
        if (m_strip) m_strip->Draw(screen);
    });
    m_graphics->SetOverlayUpdate([this](const CMatrix2D& screen) { m_sliders->Update(screen); });
    m_focus = std::make_unique<CFocus>(m_input, m_keys, [this](std::vector<CFocusSpot>& out) {
        m_messages->CollectLinks(out);
        m_graphics->CollectClickable(out);
        m_sliders->Collect(out);
    });
    m_movieSound = std::make_unique<CMovieSound>(m_sound->GetMixer());
    m_graphics->Video().SetAudioOut(m_movieSound.get());
    m_graphics->Video().SetFixedClock(m_outputs.audio.headless);
    m_engine->SetResetHook([this] {
        m_graphics->ResetLayers();
        m_sliders->Clear();
        m_focus->Reset();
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
    if (m_developer) StartDeveloperMode();
    StartSelfVoicing();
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

CUiContext CEngineClient::MakeUiContext() {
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
    return context;
}

void CEngineClient::StartUserInterface() {
    CUiContext context = MakeUiContext();
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    m_ui = std::make_unique<CUserInterface>(*m_engine, *m_messages, std::move(context),
                                            vars->GetInt("ini.Width"), vars->GetInt("ini.Height"));
    m_ui->Register();
    m_window.AddHook(kUserInterfaceHook,
                     [this](const Platform::Event& event) { return m_ui->OnEvent(event); });
}

bool CEngineClient::IsInputSuspended() const {
    return (m_ui && m_ui->IsModal()) || m_stripHold || m_stripReleased;
}

// ---- developer mode -------------------------------------------------------------------------------

void CEngineClient::StartDeveloperMode() {
    m_stripContext = MakeUiContext();
    m_strip =
        std::make_unique<CDevStrip>(m_stripContext, CDynamicVariables::GetInstance()->GetInt("ini.Width"));
    m_window.AddHook(kDevStripHook, [this](const Platform::Event& event) { return OnStripEvent(event); });
    m_graphics->TrackImageChanges(true);
    for (const std::string& message : m_earlyErrors)
        ShowError(message);
    m_earlyErrors.clear();
    if (!m_window.GetOptions().watch) return;
    m_watch = std::make_unique<Platform::FolderWatch>();
    std::string error;
    if (m_watch->Start(CDynamicVariables::GetInstance()->GetString("GameDataPath"), error)) {
        std::fprintf(stderr,
                     "velmora: -watch: the game folder cannot be watched (%s); Shift+R still reloads\n",
                     error.c_str());
        m_watch.reset();
    }
}

void CEngineClient::ShowError(const std::string& message) {
    if (!m_strip) {
        m_earlyErrors.push_back(message);
        return;
    }
    int kind = 0;
    m_strip->Add(message, EnglishNoteFor(message, kind));
}

bool CEngineClient::OnStripEvent(const Platform::Event& event) {
    using T = Platform::EventType;
    const bool press = event.type == T::ButtonDown || event.type == T::KeyDown;
    const bool release = event.type == T::ButtonUp || event.type == T::KeyUp;
    if (m_stripHold) {
        if (release && event.vk == m_stripKey) {
            m_stripHold = false;
            m_stripReleased = true;
        }
        return !(press || release);
    }
    if (!m_strip || !m_strip->IsShown()) return true;
    const bool click = event.type == T::ButtonDown && (event.vk == 1 || event.vk == 2);
    const bool escape = event.type == T::KeyDown && event.vk == kEsc && !event.repeat;
    if (!click && !escape) return true;
    m_strip->Dismiss();
    m_stripHold = true;
    m_stripKey = event.vk;
    return false;
}

void CEngineClient::StepDeveloperKeys() {
    if (m_input.IsPressed(kShift)) m_shiftChord = false;
    const bool reload = m_input.IsDown(kShift) && m_input.IsPressed(kKeyR);
    if (reload) m_shiftChord = true;
    m_skipOnShiftUp = m_input.IsReleased(kShift) && !m_shiftChord;
    bool saved = false;
    if (m_watch)
        for (const std::string& name : m_watch->TakeChanges())
            saved = saved || IsScriptFile(name);
    if (reload || saved) ReloadGame();
}

void CEngineClient::ReloadGame() {
    if (m_engine->IsExit()) return;
    const auto start = std::chrono::steady_clock::now();
    std::string problem;
    if (m_saveData->ReloadGame([this] { m_graphics->DropChangedImages(); }, problem)) {
        m_engine->Log(1, "%s", problem.c_str());
        return;
    }
    // The time it took is the author's wait: said, so that a slow reload is noticed.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    m_engine->Log(0, "%s: スクリプトを再読み込みしました（%lld ms）。", m_engine->Caret().file.c_str(),
                  static_cast<long long>(ms.count()));
}

void CEngineClient::StartSelfVoicing() {
    CSelfVoice& voice = m_sound->SelfVoice();
    // Japanese scripts are read in Japanese unless the game says otherwise; a UTF-8 script may be in
    // any language, and English is espeak's and most desktops' default.
    const std::string language = CDynamicVariables::GetInstance()->GetString("ini.Language");
    const int32_t kind = m_engine->GetCharsetKind();
    voice.SetLanguage(kind == CHARSET_UTF8 ? "en" : "ja");
    voice.SetLanguage(language); // a malformed key leaves the default
    voice.SetLog([this](const std::string& error) { m_engine->Log(1, "%s", error.c_str()); });
    m_messages->SetReadingSink([&voice](const std::string& text, bool pageEnd) {
        if (pageEnd) voice.Stop();
        else voice.Say(text);
    });
}

void CEngineClient::AnnounceFocus() {
    // What the arrows reached is said once, when it changes; a dialog's field is left to say itself,
    // or every typed letter would read the whole field again.
    const CDialog* dialog = m_ui ? m_ui->GetDialog() : nullptr;
    const bool field = dialog && dialog->IsOpen() && dialog->GetFocus() == CDialog::CONTROL_EDIT;
    const std::string text = field ? std::string() : GetFocusedText();
    if (text == m_announcedFocus) return;
    m_announcedFocus = text;
    std::string spoken;
    if (!text.empty() && m_sound->IsSelfVoicing() && !ScriptTextToUtf8(m_engine->GetCharsetKind(), text, spoken))
        m_sound->AnnounceForSelfVoicing(spoken);
}

void CEngineClient::ToggleSelfVoicing() {
    // Typed into a text field or an open dialog, V is a letter.
    if (m_ui && (!m_ui->IsSettled() || m_ui->IsModal())) return;
    const bool on = !m_sound->IsSelfVoicing();
    m_sound->SetSelfVoicing(on);
    // A player who turns it on mid-page wants to hear the page they are looking at.
    if (on) m_sound->SelfVoice().Say(m_messages->GetPageReading());
}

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
    // While a dialog holds the input the window does not sample the keys (nor in the frame the
    // dialog closes in), so the press that opened it would look new in each of those frames and fire
    // its layer's click handler again and again.
    const bool sampled = !IsInputSuspended();
    if (m_developer) StepDeveloperKeys();
    m_stripReleased = false; // this frame's input was held back already
    // A release the window never saw (the pointer left it, the focus went) must not hold the game's
    // input for good.
    if (m_stripHold && !Platform::IsKeyDown(m_stripKey)) {
        m_stripHold = false;
        m_stripReleased = true;
    }
    m_graphics->UpdateVideo(now);
    if (m_ui) m_ui->Update(now);
    if (m_focus) {
        // The arrows are the focus's while the game waits for the player, and not while a text field
        // takes them for its caret.
        const int32_t state = m_engine->Caret().state;
        const bool typing = m_ui && (m_ui->GetField() || m_ui->GetIme());
        m_focus->Update(
            !IsInputSuspended() && !typing &&
            (state == STATE_CLICK_WAIT || state == STATE_STOPPED || state == STATE_CONDITION_WAIT));
    }
    AnnounceFocus();
    if (sampled && !IsInputSuspended()) m_graphics->UpdateLayerEvents(*this);
    m_engine->Step(now);
    // A headless run with a debug server sleeps on its sockets a little each frame instead of
    // spinning: a test talking to it gets its answers in real time at no cost.
    m_debug->Update(Platform::IsHeadless() && m_debug->HasServer() ? kHeadlessDebugWaitMs : 0);
    m_sound->Pump(now);
    ReportSoundFailures(); // a sound card opened in the background may have said no by now
    if (m_engine->IsExit()) m_window.PostDestroy();
}

std::string CEngineClient::GetFocusedText() const {
    if (m_ui && m_ui->GetDialog() && m_ui->GetDialog()->IsOpen()) return m_ui->GetDialog()->GetFocusedText();
    return m_focus ? m_focus->GetFocusedText() : std::string();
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
    // Shift is half of Shift+R in developer mode: skipping waits for Shift to come up alone.
    if (m_developer && role == CVelmoraKeyConfig::kSkipStart) {
        auto keys = m_keys.GetKeys().find(role);
        if (keys != m_keys.GetKeys().end() && keys->second.count(kShift))
            return m_skipOnShiftUp ||
                   (m_keys.IsTriggered(role) && !m_input.IsDown(kShift) && !m_input.IsReleased(kShift));
    }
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
