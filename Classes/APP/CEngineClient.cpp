#include "APP/CEngineClient.h"

#include <cstdio>

#include "APP/CInput.h"
#include "APP/CMainWindow.h"
#include "SCRIPT/CVelmora.h"

namespace velmora {

CEngineClient::CEngineClient(CMainWindow& window, CInput& input, CFileFactory& files, std::string dumpPath)
    : m_window(window), m_input(input), m_keys(&input), m_engine(std::make_unique<CVelmora>(files)),
      m_dumpPath(std::move(dumpPath)) {
    m_keys.SetDefaults();
    m_engine->SetInput(this);
    m_engine->SetFullscreenToggle([this] { ToggleFullscreen(); });

    CVelmora& engine = *m_engine;
    auto logger = [&engine](const CScriptBlock& block) {
        return [&engine, &block](int32_t level, const std::string& message) {
            engine.Log(level, "%s", block.Describe(engine.Caret().file, message).c_str());
        };
    };
    engine.SetHandler("keyconfig", [this, logger](CScriptBlock& block, bool) {
        m_keys.ApplyKeyConfigTag(block.parameters, logger(block));
        return false;
    });
    engine.SetHandler("mouse", [this](CScriptBlock& block, bool) {
        m_input.ApplyMouseTag(block.parameters);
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
    if (!m_dumpPath.empty() && m_engine->DumpVariables(m_dumpPath))
        std::fprintf(stderr, "velmora: %s: the variable dump cannot be written\n", m_dumpPath.c_str());
}

bool CEngineClient::Init() { return m_engine->Init(); }

void CEngineClient::Step(uint32_t now) {
    m_engine->Step(now);
    if (m_engine->IsExit()) m_window.PostDestroy();
}

bool CEngineClient::IsExit() const { return m_engine->IsExit(); }
bool CEngineClient::IsSkipping() const { return m_engine->IsSkipping(); }
void CEngineClient::Shutdown() { m_engine->Shutdown(); }

void CEngineClient::ToggleFullscreen() {
    // The software renderer cannot scale, so its window keeps the game's exact size.
    if (!IsSoftwareRenderer()) m_window.ToggleFullscreen();
}

bool CEngineClient::IsRoleTriggered(int role) {
    if (role == ROLE_DECIDE && m_window.IsAutoClick() && m_engine->Caret().state == STATE_CLICK_WAIT) return true;
    return m_keys.IsTriggered(role);
}

bool CEngineClient::IsRoleHeld(int role) { return m_keys.IsHeld(role); }
bool CEngineClient::IsKeyPressed(int virtualKey) { return m_input.IsPressed(virtualKey); }

} // namespace velmora
