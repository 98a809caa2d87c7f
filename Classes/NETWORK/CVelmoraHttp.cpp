/*
 * Connects the httpget, httppost and unison tags to the engine. Each tag puts the engine into
 * STATE_HTTP_WAIT. UpdateHttpWait then drives either a single CHttpSocket request or a
 * CSaveTransfer and returns true once it has ended. Finish writes a request's result to the
 * variables the tag names and defers the tag's event block; Release follows each Finish so the
 * next tag can start. UseIdle lets time between frames read the reply, leaving its outcome in
 * m_body, m_idleEnded and m_idleFailed for the next UpdateHttpWait.
 */
#include "NETWORK/CVelmoraHttp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "NETWORK/CHttpSocket.h"
#include "NETWORK/CMimeMultiPart.h"
#include "NETWORK/CSaveTransfer.h"
#include "NETWORK/CUrl.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"

namespace velmora {

const char CVelmoraHttp::kStartFailed[] = "ドメインが見つからないか、不正なURLです";
const char CVelmoraHttp::kSendFailed[] = "サーバとの通信に失敗しました";
const char CVelmoraHttp::kReceiveFailed[] = "サーバからの受信に失敗しました";

namespace {

// A headless frame waits this long for the socket at most.
const uint32_t kHeadlessWaitMs = 4;
// The most of a frame spent reading a reply that keeps arriving.
const uint32_t kFramePollBudgetMs = 2;

bool Has(const CScriptBlock& block, const std::string& key) {
    return block.parameters.count(key) != 0;
}

std::string Param(const CScriptBlock& block, const std::string& key) {
    auto it = block.parameters.find(key);
    return it == block.parameters.end() ? std::string() : it->second;
}

uint32_t TimeoutOf(const CScriptBlock& block) {
    std::string text = Param(block, "timeout");
    if (text.empty()) return CVelmoraHttp::kDefaultTimeout;
    // strtoul gives 0 for text that is not a number, so a missing, zero or non-numeric timeout
    // falls back to kDefaultTimeout.
    unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    return value == 0 ? CVelmoraHttp::kDefaultTimeout : static_cast<uint32_t>(value);
}

std::string SaveFolder() {
    return CDynamicVariables::GetInstance()->GetString("SaveDataPath");
}

// Failures before a byte could go to the server: the request never started.
bool IsStartFailure(int code) {
    return code == 111 || code == 149 || code == 174 || code == 200;
}

} // namespace

CVelmoraHttp::CVelmoraHttp(CVelmora& engine) : m_engine(engine) {}

CVelmoraHttp::~CVelmoraHttp() {
    // Clears the engine's pointer to this object before the object goes away.
    m_engine.SetNetworkHost(nullptr);
}

void CVelmoraHttp::Register() {
    m_engine.SetNetworkHost(this);
    // httpget and httppost share one handler. s.http.cancel is reset first, so a cancel left from
    // an earlier wait does not end this request at once.
    auto request = [this](CScriptBlock& block, bool) {
        m_engine.SetState(STATE_HTTP_WAIT);
        m_engine.Variables().SetInt("s.http.cancel", 0);
        Start(block);
        return false;
    };
    m_engine.SetHandler("httpget", request);
    m_engine.SetHandler("httppost", request);
    // unison leaves s.http.cancel alone; UpdateHttpWait checks for a transfer before reading that
    // flag, so the flag cannot end a running transfer.
    m_engine.SetHandler("unison", [this](CScriptBlock& block, bool) {
        StartTransfer(block);
        return false;
    });
}

void CVelmoraHttp::Release() {
    m_request.reset();
    m_body.clear();
    // The idle flags are reset so an outcome from the previous request cannot end the next one.
    // m_block is kept.
    m_idleEnded = m_idleFailed = false;
}

uint32_t CVelmoraHttp::UseIdle(uint32_t milliseconds) {
    // Connecting and sending stay with the frames; only the wait for the reply's bytes is idle.
    if (!m_request || m_idleEnded || !m_request->IsEstablished() || m_request->PendingBytes() > 0)
        return milliseconds;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    bool complete = false;
    // The budget is multiplied by 1000, so it is passed in microseconds. A failure sets both
    // flags, and the next UpdateHttpWait reports kReceiveFailed.
    if (m_request->ReceiveFor(m_body, complete, milliseconds * 1000u))
        m_idleEnded = m_idleFailed = true;
    else
        m_idleEnded = complete;
    auto used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Returns the unused time. Example: 10 ms offered and 3 used gives 7 back; a read that
    // overruns its budget returns 0.
    return used >= milliseconds ? 0 : milliseconds - static_cast<uint32_t>(used);
}

bool CVelmoraHttp::BuildPost(const CScriptBlock& block, std::string& body, std::string& contentType) {
    const std::string& file = m_engine.Caret().file;
    std::string form;
    std::vector<CMimeMultiPart> parts;
    bool hasFile = false;
    // Fields are read from key0 upward and stop at the first missing keyN. A key with neither a
    // value nor a file is logged and skipped, as is a file that cannot be read.
    for (int n = 0;; ++n) {
        std::string index = std::to_string(n);
        std::string keyName = "key" + index, valueName = "value" + index, fileName = "file" + index;
        if (!Has(block, keyName)) break;
        std::string key = Param(block, keyName);
        std::string disposition = "Content-Disposition: form-data; name=\"" + key + "\"";
        if (Has(block, valueName)) {
            std::string value = Param(block, valueName);
            if (!form.empty()) form += "&";
            form += key + "=" + value;
            parts.emplace_back(disposition, value);
        } else if (Has(block, fileName)) {
            std::string path = Param(block, fileName);
            CFile f;
            std::string bytes;
            if (f.Open(path) || f.ReadAll(bytes)) {
                m_engine.Log(0, "%s(%d): httppostタグ %sパラメータで指定されたファイルが見つかりません。",
                             file.c_str(), block.line, fileName.c_str());
                continue;
            }
            parts.emplace_back(disposition + "; filename=\"" + GameNameLastComponent(path) + "\"",
                               std::move(bytes));
            hasFile = true;
        } else {
            m_engine.Log(
                0,
                "%s(%d): httppostタグ %sパラメータに対応する %sパラメータまたは %sパラメータがありません。",
                file.c_str(), block.line, keyName.c_str(), valueName.c_str(), fileName.c_str());
        }
    }
    // With no file part the values are sent as a plain form body. A single file switches the whole
    // body to multipart, which also carries every value part.
    if (!hasFile) {
        body = form;
        contentType = "application/x-www-form-urlencoded";
    } else {
        contentType = "multipart/form-data; boundary=" + CMimeMultiPart::Write(body, parts);
    }
    return false;
}

void CVelmoraHttp::Start(const CScriptBlock& block) {
    // A second tag while a request is running is ignored; the first request and its block are
    // kept.
    if (m_request) return;
    // A copy is kept because Finish later reads varname_code, varname_data and the line number
    // from it.
    m_block = block;
    CUrl url(Param(block, "url"));
    m_request = std::make_shared<CHttpSocket>(url.GetHost(), url.GetPort(), url.IsSecure());
    m_request->SetAsynchronous(true);
    m_request->SetTimeout(TimeoutOf(block));

    std::map<std::string, std::string> headers;
    for (int n = 0;; ++n) {
        std::string key = "header_key" + std::to_string(n), value = "header_value" + std::to_string(n);
        // A pair with a missing key or value ends the header list. A repeated key keeps its last
        // value.
        if (!Has(block, key) || !Has(block, value)) break;
        headers[Param(block, key)] = Param(block, value);
    }
    // With filename, the reply goes to a file under the save folder. A name that resolves outside
    // it ends the tag with code -1, and nothing is sent.
    if (Has(block, "filename")) {
        std::string path;
        if (ResolveInsideFolder(SaveFolder(), Param(block, "filename"), path)) {
            m_engine.Log(1, "%s(%d): [%s filename=\"%s\"] %s", m_engine.Caret().file.c_str(), block.line,
                         block.command.c_str(), Param(block, "filename").c_str(),
                         CSaveTransfer::kOutsideSaveFolder);
            Finish(-1, CSaveTransfer::kOutsideSaveFolder);
            Release();
            return;
        }
        m_request->SetOutputFile(path);
    }

    bool failed;
    if (block.command == "httppost") {
        std::string body, contentType;
        (void)BuildPost(block, body, contentType);
        // Set after the header list is read, so it overrides any header_key with this name.
        headers["Content-Type"] = contentType;
        m_request->SetHeaders(std::move(headers));
        failed = m_request->Post(url.GetPathAndQuery(), body);
    } else {
        m_request->SetHeaders(std::move(headers));
        failed = m_request->Get(url.GetPathAndQuery());
    }
    // A request that could not start reports -1 with kStartFailed.
    if (failed) {
        Finish(-1, kStartFailed);
        Release();
    }
}

void CVelmoraHttp::Finish(int code, const std::string& text) {
    CVelmoraVariables& vars = m_engine.Variables();
    std::string codeName = Param(m_block, "varname_code"), dataName = Param(m_block, "varname_data");
    // A result goes only to the variables the tag names; an empty or missing name is skipped.
    if (!codeName.empty()) vars.SetInt(codeName, code);
    if (!dataName.empty()) {
        // A negative code is a failure: the data variable gets the text followed by "(error,system
        // error)" from the socket, or "(0,0)" when there is none. Finish always runs before
        // Release, so m_request is still set here.
        if (code < 0) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "(%d,%d)", m_request ? m_request->GetErrorCode() : 0,
                          m_request ? m_request->GetSystemError() : 0);
            vars.SetString(dataName, text + suffix);
        } else {
            vars.SetString(dataName, text);
        }
    }
    if (m_request && !m_request->GetErrorText().empty())
        m_engine.Log(1, "%s(%d): [%s] %s", m_engine.Caret().file.c_str(), m_block.line,
                     m_block.command.c_str(), m_request->GetErrorText().c_str());
    // Taken once the wait is left, so a `call` returns to the running state.
    m_engine.DeferEventBlock(m_block);
}

void CVelmoraHttp::IdleWait() {
    if (!Platform::IsHeadless()) return; // a window's frames are paced; they wait anyway
    if (m_transfer)
        m_transfer->WaitForActivity(kHeadlessWaitMs);
    else if (m_request)
        m_request->WaitForActivity(kHeadlessWaitMs);
}

bool CVelmoraHttp::UpdateHttpWait() {
    if (m_transfer) return UpdateTransfer();
    if (!m_request) return true;
    // A nonzero s.http.cancel ends the wait without calling Finish, so no result is written and no
    // event block is deferred.
    if (m_engine.Variables().GetInt("s.http.cancel") != 0) return true;
    // An outcome reached during idle time is reported first, before any more socket work.
    if (m_idleEnded) {
        if (m_idleFailed)
            Finish(-3, kReceiveFailed);
        else
            Finish(m_request->GetStatus(), m_body);
        Release();
        return true;
    }
    if (m_request->PendingBytes() > 0 || !m_request->IsEstablished()) {
        // Flush drives connecting and sending; true is failure. A start failure reports -1 and any
        // other failure -2.
        if (m_request->Flush()) {
            Finish(IsStartFailure(m_request->GetErrorCode()) ? -1 : -2,
                   IsStartFailure(m_request->GetErrorCode()) ? kStartFailed : kSendFailed);
            Release();
            return true;
        }
        // Still connecting or sending: the frame ends after an idle wait, without reading.
        if (m_request->PendingBytes() > 0 || !m_request->IsEstablished()) {
            IdleWait();
            return false;
        }
    }
    bool complete = false;
    // Reading is capped at kFramePollBudgetMs, so a reply that keeps arriving does not hold up the
    // frame; a read failure reports -3.
    if (m_request->PollFor(m_body, complete, kFramePollBudgetMs)) {
        Finish(-3, kReceiveFailed);
        Release();
        return true;
    }
    if (!complete) {
        IdleWait();
        return false;
    }
    // A complete reply ends the wait even with an empty body (a 204, an empty page).
    Finish(m_request->GetStatus(), m_body);
    Release();
    return true;
}

void CVelmoraHttp::StartTransfer(const CScriptBlock& block) {
    CSaveTransfer::Params p;
    // Parameters the tag leaves out become empty strings.
    p.file = Param(block, "file");
    p.server = Param(block, "server");
    p.appname = Param(block, "appname");
    p.id = Param(block, "id");
    p.pass = Param(block, "pass");
    p.saveFolder = SaveFolder();
    p.timeout = TimeoutOf(block);
    // The file name is captured by value. The lambda runs later, during the download, while
    // m_transfer is still owned by this object.
    p.acceptDownload = [this, file = p.file](const std::string& bytes) {
        return m_engine.SaveHost().AcceptsDownload(file, bytes);
    };
    // Global and system data changed since the last click wait live only in memory until then:
    // written now, the comparison sees the player's real progress and an upload carries it.
    m_engine.SaveHost().SaveSystem(false);
    m_transferBlock = block;
    // The constructor sends the info request at once; a refused file name has already ended the
    // transfer before the first UpdateTransfer.
    m_transfer = std::make_unique<CSaveTransfer>(std::move(p));
    m_engine.SetState(STATE_HTTP_WAIT);
}

bool CVelmoraHttp::UpdateTransfer() {
    if (!m_transfer->Update()) {
        IdleWait();
        return false;
    }
    const std::string& error = m_transfer->GetError();
    if (!error.empty()) {
        m_engine.Log(1, "%s(%d): [%s] %s", m_engine.Caret().file.c_str(), m_transferBlock.line,
                     m_transferBlock.command.c_str(), error.c_str());
        // A failure goes to the log and to s.result; success leaves s.result as it was.
        m_engine.Variables().SetString("s.result", error);
    } else if (m_transfer->GetDirection() == 1) {
        // Only a download replaced the file on disk, so only then does the engine reload it.
        m_engine.SaveHost().ReloadReplaced(Param(m_transferBlock, "file"));
    }
    // Once the transfer is released, a later UpdateHttpWait falls through to the request path, and
    // the next unison tag can start a new transfer.
    m_transfer.reset();
    return true;
}

} // namespace velmora
