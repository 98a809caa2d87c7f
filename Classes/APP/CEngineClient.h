// The engine as the main window sees it: CVelmora with the key roles, the window-owned tags
// (`caption`, `keyconfig`, `mouse`), the graphics and sound systems, and the headless driver's
// -autoclick, -dumpvars and -audiodump.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "APP/CVelmoraKeyConfig.h"
#include "APP/IFrameClient.h"
#include "SCRIPT/EngineHosts.h"
#include "SOUND/IAudioDevice.h"
#include "UI/CWidget.h"

namespace velmora {

class CFileFactory;
class CGraphicsSystem;
class CInput;
class CMainWindow;
class CMessageLayers;
class CMovieSound;
class CSaveData;
class CSoundSystem;
class CUserInterface;
class CUISliders;
class CVelmora;
class CVelmoraDebug;
class CVelmoraHttp;
class CDevStrip;
namespace Platform {
class FolderWatch;
struct Event;
} // namespace Platform

class CFocus;

class CEngineClient : public IFrameClient, public IRoleInput {
public:
    // What the headless driver asks to be written when the client goes away (empty: nothing).
    struct ExitOutputs {
        std::string dumpPath; // every variable, "name=value" lines
        std::string shotPath; // the last composed frame as PNG
        bool shotAtOutputSize = false;         // as composed for the window (-scale), not at the game's size
        std::function<void(CVelmora&)> report; // told where the engine stands (velmora-tool run)
        CAudioOptions audio;  // and how sound goes out: silently on the fixed clock, into a WAVE dump
    };

    // `files` opens every game file and must outlive the client.
    CEngineClient(CMainWindow& window, CInput& input, CFileFactory& files, ExitOutputs outputs);
    ~CEngineClient() override;

    bool Init() override;
    std::string GetInitError() const override { return m_initError; }
    bool IsSoftwareRenderer() const override;
    void Tick(uint32_t now) override;
    bool IsInputSuspended() const override;
    void Step(uint32_t now) override;
    bool IsExit() const override;
    bool IsSkipping() const override;
    void Render() override;
    void Shutdown() override;
    void ToggleFullscreen() override;
    void ToggleSelfVoicing() override;
    void OnWindowSizeChanged() override;
    void OnWindowExposed() override;
    uint32_t UseIdle(uint32_t milliseconds) override;
    uint32_t GetIdleTime(uint32_t now) override;

    // Key roles for the engine; -autoclick presses decide whenever the engine sits in a click wait.
    bool IsRoleTriggered(int role) override;
    bool IsRoleHeld(int role) override;
    bool IsKeyPressed(int virtualKey) override;
    bool IsKeyReleased(int virtualKey) override;
    bool IsKeyDown(int virtualKey) override;
    bool IsKeyPush(int virtualKey) override;
    void GetMousePoint(int32_t& x, int32_t& y) override;
    uint32_t NowMs() override;

    CVelmora& Engine() { return *m_engine; }
    // The keyboard and controller focus (null before Init).
    CFocus* Focus() const { return m_focus.get(); }
    // What the item with the focus says: a dialog's focused button or edit while a dialog is open,
    // otherwise the focused link's text or slider's id; empty when nothing has the focus.
    std::string GetFocusedText() const;

    // The author's reload (Shift+R in developer mode, a saved script with -watch): every script read
    // again, changed images forgotten, the game restored where it stood. Says on screen why when it
    // cannot, and the game goes on as it was.
    void ReloadGame();

private:
    // ---- developer mode (-dev, -watch) -------------------------------------------------------------
    void StartDeveloperMode();
    void ShowError(const std::string& message);
    // The click or Esc that dismisses the error strip, held back from the game until it is released.
    bool OnStripEvent(const Platform::Event& event);
    void StepDeveloperKeys();
    CUiContext MakeUiContext();

    void UpdateMouseMapping();
    void StartUserInterface();
    void StartSelfVoicing();
    // Speaks the focused item when the focus moves and self-voicing is on.
    void AnnounceFocus();
    // Logs why no sound card plays (the reasons known so far, each once).
    void ReportSoundFailures();

    CMainWindow& m_window;
    CInput& m_input;
    CVelmoraKeyConfig m_keys;
    CFileFactory& m_files;
    std::unique_ptr<CVelmora> m_engine;
    std::unique_ptr<CGraphicsSystem> m_graphics;
    std::unique_ptr<CSoundSystem> m_sound;
    std::unique_ptr<CMessageLayers> m_messages; // made once the graphics run
    std::unique_ptr<CUserInterface> m_ui;       // text fields and dialogs, once the engine booted
    std::unique_ptr<CUISliders> m_sliders;      // likewise
    std::string m_announcedFocus; // the focused item last spoken (its text)
    std::unique_ptr<CFocus> m_focus;            // moves over the three above
    std::unique_ptr<CSaveData> m_saveData;      // made with the message layers, whose state it saves
    std::unique_ptr<CMovieSound> m_movieSound; // after the sound system: it goes first
    std::unique_ptr<CVelmoraHttp> m_http; // after the engine: it goes first
    std::unique_ptr<CVelmoraDebug> m_debug;
    ExitOutputs m_outputs;
    std::string m_initError;
    std::vector<std::string> m_soundFailures;
    std::thread m_fontsPrepared;

    bool m_developer = false;
    CUiContext m_stripContext;
    std::unique_ptr<CDevStrip> m_strip;
    std::vector<std::string> m_earlyErrors; // said before the strip could be drawn
    bool m_stripHold = false;               // a click or Esc dismissed the strip and is still down
    bool m_stripReleased = false;           // and went up before this frame's input
    int32_t m_stripKey = 0;
    // Shift is half of Shift+R: in developer mode skipping starts when Shift comes up alone.
    bool m_shiftChord = false, m_skipOnShiftUp = false;
    std::unique_ptr<Platform::FolderWatch> m_watch;
};

} // namespace velmora
