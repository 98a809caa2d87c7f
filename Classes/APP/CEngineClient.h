// The engine as the main window sees it: CVelmora with the key roles, the window-owned tags
// (`caption`, `keyconfig`, `mouse`) and the headless driver's -autoclick and -dumpvars.
#pragma once

#include <memory>
#include <string>

#include "APP/CVelmoraKeyConfig.h"
#include "APP/IFrameClient.h"
#include "SCRIPT/EngineHosts.h"

namespace velmora {

class CFileFactory;
class CInput;
class CMainWindow;
class CVelmora;

class CEngineClient : public IFrameClient, public IRoleInput {
public:
    // `files` opens every game file and must outlive the client. With a non-empty `dumpPath` every
    // variable is written there when the client goes away.
    CEngineClient(CMainWindow& window, CInput& input, CFileFactory& files, std::string dumpPath);
    ~CEngineClient() override;

    bool Init() override;
    bool IsSoftwareRenderer() const override { return true; }
    void Tick(uint32_t now) override {}
    bool IsInputSuspended() const override { return false; }
    void Step(uint32_t now) override;
    bool IsExit() const override;
    bool IsSkipping() const override;
    void Render() override {}
    void Shutdown() override;
    void ToggleFullscreen() override;
    void OnWindowSizeChanged() override {}

    // Key roles for the engine; -autoclick presses decide whenever the engine sits in a click wait.
    bool IsRoleTriggered(int role) override;
    bool IsRoleHeld(int role) override;
    bool IsKeyPressed(int virtualKey) override;

    CVelmora& Engine() { return *m_engine; }

private:
    CMainWindow& m_window;
    CInput& m_input;
    CVelmoraKeyConfig m_keys;
    std::unique_ptr<CVelmora> m_engine;
    std::string m_dumpPath;
};

} // namespace velmora
