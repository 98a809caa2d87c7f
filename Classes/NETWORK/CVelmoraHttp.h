// The scenario's network tags: `httpget` and `httppost` (one request at a time, the interpreter in
// the HTTP wait until it ends, then the result variables and the tag's event target) and `unison`
// (save transfer, waited for the same way).
//
// Every request has a timeout of silence (parameter `timeout` in milliseconds, 30 000 by default)
// counted in wall-clock time. In a headless run, whose frames cost nothing, each frame of the wait
// sleeps until the socket can make progress (at most a few milliseconds), so a test against a
// local server behaves the same however fast frames run.
#pragma once

#include <memory>
#include <string>

#include "SCRIPT/CScriptBlock.h"
#include "SCRIPT/EngineHosts.h"

namespace velmora {

class CHttpSocket;
class CSaveTransfer;
class CVelmora;

class CVelmoraHttp : public INetworkHost {
public:
    static constexpr uint32_t kDefaultTimeout = 30000;
    static const char kStartFailed[];
    static const char kSendFailed[];
    static const char kReceiveFailed[];

    explicit CVelmoraHttp(CVelmora& engine);
    ~CVelmoraHttp() override;
    CVelmoraHttp(const CVelmoraHttp&) = delete;
    CVelmoraHttp& operator=(const CVelmoraHttp&) = delete;

    // Installs the tags and the HTTP wait on the engine.
    void Register();
    // Starts a request for an `httpget`/`httppost` block; nothing when one is active.
    void Start(const CScriptBlock& block);
    bool UpdateHttpWait() override;
    bool IsActive() const { return m_request != nullptr || m_transfer != nullptr; }
    // Receives a reply through time the frame loop would sleep, so a large body is not held to a
    // frame's budget; what it ends with is acted on by the next frame. Returns the time left.
    uint32_t UseIdle(uint32_t milliseconds);

private:
    void Finish(int code, const std::string& text);
    void Release();
    bool BuildPost(const CScriptBlock& block, std::string& body, std::string& contentType);
    void StartTransfer(const CScriptBlock& block);
    bool UpdateTransfer();
    void IdleWait();

    CVelmora& m_engine;
    std::shared_ptr<CHttpSocket> m_request;
    CScriptBlock m_block;
    std::string m_body;
    std::unique_ptr<CSaveTransfer> m_transfer;
    CScriptBlock m_transferBlock;
    // The reply ended while the loop was idle: complete, or failed.
    bool m_idleEnded = false;
    bool m_idleFailed = false;
};

} // namespace velmora
