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

private:
    void UpdateMouseMapping();
    void StartUserInterface();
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
    std::unique_ptr<CSaveData> m_saveData;      // made with the message layers, whose state it saves
    std::unique_ptr<CMovieSound> m_movieSound; // after the sound system: it goes first
    std::unique_ptr<CVelmoraHttp> m_http; // after the engine: it goes first
    std::unique_ptr<CVelmoraDebug> m_debug;
    ExitOutputs m_outputs;
    std::string m_initError;
    std::vector<std::string> m_soundFailures;
    std::thread m_fontsPrepared;
};

} // namespace velmora
