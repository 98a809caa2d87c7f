// The main window, which is also the application object with the message loop. It owns the engine
// (through IFrameClient, made by a factory the entry passes in), uses the process's CInput, and
// runs the headless driver's parts: the fixed-step clock, -maxframes and -input.
//
// Exit status of Run: 0 when the game ended or the window was closed, 3 when -maxframes ran out.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "APP/CGameApplication.h"
#include "APP/CGameWindow.h"
#include "APP/CPoint.h"
#include "APP/CRunOptions.h"
#include "APP/CScriptedInput.h"
#include "APP/IFrameClient.h"

namespace velmora {

class CInput;

class CMainWindow : public CGameApplication, public CGameWindow {
public:
    static constexpr int kExitFrameLimit = 3;
    using ClientFactory = std::function<std::unique_ptr<IFrameClient>(CMainWindow& window, CInput& input)>;

    CMainWindow(const CRunOptions& options, ClientFactory factory);
    ~CMainWindow() override;

    // The style the configuration asks for: ini.Frameless → popup, ini.Resizable → overlapped
    // window, otherwise caption, system menu and minimise box.
    static uint32_t StyleFromConfig();
    // Creates the window centred with the configured size (ini.Width × ini.Height) and style, the
    // class name "Velmora" and an empty title, then creates and boots the engine. True on failure.
    [[nodiscard]] bool CreateFromConfig();
    // The full creation: window (fitted to the desktop if needed), fixed-aspect and screen-saver
    // flags from the configuration, input object, engine, engine boot.
    [[nodiscard]] bool Create(int32_t x, int32_t y, int32_t width, int32_t height,
                              const std::string& className, const std::string& title,
                              uint32_t style) override;

    void Update() override;
    void Render() override;
    bool OnMessage(const Platform::Event& event) override;

    CInput* GetInput() const { return m_input; }
    // After a failed Create: what failed and why.
    const std::string& GetBootError() const { return m_bootError; }
    IFrameClient* GetClient() const { return m_client.get(); }
    const CRunOptions& GetOptions() const { return m_options; }
    bool IsAutoClick() const { return m_options.autoClick; }
    bool IsScreenSaver() const { return m_screenSaver; }
    // The `caption` tag: the text is in the script's character set (0 Shift_JIS, 1 EUC-JP, 2 UTF-8).
    void SetCaptionFromScript(const std::string& text, int32_t charsetKind);
    // Asks the loop to end after this frame, as closing the window does.
    void PostDestroy();

protected:
    void BeforeFrame(uint64_t frame) override;
    void AfterFrame(uint64_t framesRun) override;
    uint32_t GetIdleTime() override;

private:
    bool OnScreenSaverMessage(const Platform::Event& event);

    CRunOptions m_options;
    ClientFactory m_factory;
    CInput* m_input = nullptr;
    std::unique_ptr<IFrameClient> m_client;
    bool m_screenSaver = false;
    CPoint m_saverMouse;
    // When the last frame was drawn (ms), for drawing at most at the frame rate while frames run
    // back to back.
    static constexpr uint32_t kMinDrawInterval = 16;
    uint32_t m_lastDrawn = 0;
    bool m_drawnOnce = false;
    bool m_gamepadsStarted = false;
    bool m_destroyPosted = false;
    bool m_destroyed = false;
    CScriptedInput m_script;
    std::string m_bootError;
};

} // namespace velmora
