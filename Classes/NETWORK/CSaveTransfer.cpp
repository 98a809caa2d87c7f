/*
 * Runs the save sync as up to two HTTP requests driven by Update. Begin checks the path and sends
 * the "info" query. OnInfo compares the server's time stamp with the local file's modification
 * time, then starts a "down" GET or a multipart "up" POST, and OnDownload or OnUpload ends the
 * exchange. Every ending goes through End, which records the text, sets kDone and drops the
 * socket, so later Update calls return true at once. As elsewhere in this code, a bool result of
 * true means failure or refusal.
 */
#include "NETWORK/CSaveTransfer.h"

#include <cstdlib>
#include <vector>

#include "FILE/CFile.h"
#include "NETWORK/CHttpSocket.h"
#include "NETWORK/CMimeMultiPart.h"
#include "NETWORK/CUrl.h"
#include "PLATFORM/CharsetKind.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVarFunctions.h"

namespace velmora {

const char CSaveTransfer::kConnectFailed[] = "サーバへの接続に失敗しました";
const char CSaveTransfer::kCommunicationFailed[] = "サーバとの通信中に問題が発生しました";
const char CSaveTransfer::kBadInfoReply[] = "情報取得中にサーバが不正な応答を返しました";
const char CSaveTransfer::kCannotOpenFile[] = "指定されたファイルが開けません";
const char CSaveTransfer::kBadUploadReply[] = "アップロード中にサーバが不正な応答を返しました";
const char CSaveTransfer::kOutsideSaveFolder[] = "セーブデータフォルダの外を指すファイル名は使えません";
const char CSaveTransfer::kBadDownload[] = "サーバから正しいセーブデータを受け取れませんでした";

namespace {

// The first two items of a comma-separated reply; true when there are at least two.
bool FirstTwoItems(const std::string& reply, std::string& first, std::string& second) {
    // Example: "OK,12345,x" gives first "OK" and second "12345". A bare "OK" gives first "OK" and
    // returns false, because substr up to npos takes the whole reply.
    size_t comma = reply.find(',');
    first = reply.substr(0, comma);
    if (comma == std::string::npos) return false;
    size_t next = reply.find(',', comma + 1);
    // The length next - comma - 1 leaves out both commas; with no second comma the rest of the
    // reply is taken.
    second = reply.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    return true;
}

// Failures before a byte could go to the server (no address, no socket, no connection at once).
bool IsStartFailure(int code) {
    return code == 111 || code == 149 || code == 174 || code == 200;
}

} // namespace

// Stepping by CharLength moves over whole characters, so a separator byte that is the trail of a
// double-byte character never lands under p. Example: "a/b\\c" gives "c", and a name ending in a
// separator gives an empty string.
std::string GameNameLastComponent(const std::string& name) {
    const int32_t kind = GameCharsetKind();
    const char* begin = name.data();
    const char* end = begin + name.size();
    const char* after = begin;
    for (const char* p = begin; p < end; p += CharLength(kind, p, end))
        if (*p == '/' || *p == '\\') after = p + 1;
    return std::string(after, end);
}

bool ResolveInsideFolder(const std::string& folder, const std::string& relative, std::string& out) {
    // An empty name is refused before any conversion; on any refusal `out` is left as it was.
    if (relative.empty()) return true;
    // Named in the game's character set: a Shift_JIS trail byte 0x5C (表, ソ) is no separator, and the
    // file lands under the same name a save of that name gets.
    const std::string path = GameNameToLocalPath(relative);
    // The check runs on the converted name, the same form that is joined to the folder below.
    if (!IsInsideFolder(path)) return true;
    // With an empty folder the resolved relative path is used as it stands.
    out = folder.empty() ? path : folder + "/" + path;
    return false;
}

CSaveTransfer::CSaveTransfer(Params params) : m_params(std::move(params)) {
    // Begin runs here, so a refused path ends the exchange before the first Update, with m_socket
    // still null; Update tests kDone before touching the socket.
    Begin();
}

CSaveTransfer::~CSaveTransfer() = default;

std::string CSaveTransfer::Query(const char* mode) const {
    // Every value except mode and the server URL is URL-encoded. The filename field carries only
    // the last name component, not the folder part.
    return m_params.server + "?mode=" + mode + "&appname=" + CVarFunctions::UrlEncode(m_params.appname) +
           "&id=" + CVarFunctions::UrlEncode(m_params.id) +
           "&pass=" + CVarFunctions::UrlEncode(m_params.pass) +
           "&filename=" + CVarFunctions::UrlEncode(m_baseName);
}

void CSaveTransfer::Begin() {
    // m_step starts at kInfo, so the reply to the request sent below goes to OnInfo.
    if (ResolveInsideFolder(m_params.saveFolder, m_params.file, m_localPath)) {
        End(kOutsideSaveFolder);
        return;
    }
    m_baseName = GameNameLastComponent(m_params.file);
    // The result is ignored because a failed start has already gone through End.
    StartRequest(Query("info"), nullptr, std::string());
}

bool CSaveTransfer::StartRequest(const std::string& address, const std::string* multipartBody,
                                 const std::string& boundary) {
    CUrl url(address);
    // Each request gets a new socket; assigning it releases the one from the previous step.
    m_socket = std::make_unique<CHttpSocket>(url.GetHost(), url.GetPort(), url.IsSecure());
    m_socket->SetAsynchronous(true);
    m_socket->SetTimeout(m_params.timeout);
    bool failed;
    if (multipartBody) {
        m_socket->SetHeaders({{"Content-Type", "multipart/form-data; boundary=" + boundary}});
        // Only the upload passes a body. The boundary must be the one CMimeMultiPart::Write used
        // inside that body.
        failed = m_socket->Post(url.GetPathAndQuery(), *multipartBody);
    } else {
        failed = m_socket->Get(url.GetPathAndQuery());
    }
    // The socket's error code chooses between the two messages, so the player can tell an
    // unreachable server from a broken exchange.
    if (failed) return End(IsStartFailure(m_socket->GetErrorCode()) ? kConnectFailed : kCommunicationFailed);
    return false;
}

// Always returns true, so callers can write `return End(...)` as the result of Update or
// StartRequest.
bool CSaveTransfer::End(const std::string& error) {
    m_error = error;
    m_step = kDone;
    // With the socket gone, WaitForActivity does nothing and Update stops at the kDone test.
    m_socket.reset();
    return true;
}

void CSaveTransfer::OnInfo(const std::string& body) {
    std::string first, second;
    bool two = FirstTwoItems(body, first, second);
    // An "NG" reply carries the server's own error text as its second item, and that text becomes
    // GetError.
    if (two && first == "NG") {
        End(second);
        return;
    }
    if (!two || first != "OK") {
        End(kBadInfoReply);
        return;
    }
    // strtoll gives 0 for text that is not a number, so an unreadable server time compares as the
    // oldest.
    int64_t serverTime = std::strtoll(second.c_str(), nullptr, 10);
    // A local file whose time cannot be read counts as time 0. Example: server 500 with no local
    // file gives 0 < 500, so the save is downloaded; a server time of 0 ends with nothing done.
    if (Platform::GetFileModifiedTime(m_localPath, m_localTime)) m_localTime = 0;
    if (m_localTime < serverTime) {
        m_step = kDown;
        m_direction = 1;
        StartRequest(Query("down"), nullptr, std::string());
    } else if (serverTime < m_localTime) {
        CFile file;
        std::string bytes;
        // Either call returning true ends the exchange; an unreadable local save is never
        // uploaded.
        if (file.Open(m_localPath) || file.ReadAll(bytes)) {
            End(kCannotOpenFile);
            return;
        }
        const std::string form = "Content-Disposition: form-data; name=\"";
        std::vector<CMimeMultiPart> parts = {
            {form + "mode\"", "up"},
            {form + "appname\"", m_params.appname},
            {form + "id\"", m_params.id},
            {form + "pass\"", m_params.pass},
            {form + "filename\"", m_baseName},
            {form + "filetime\"", std::to_string(static_cast<long long>(m_localTime))},
            {form + "file\"; filename=\"" + m_params.file + "\"\r\nContent-Type: application/octet-stream",
             std::move(bytes)},
        };
        std::string body;
        // Write fills `body` and returns the boundary it chose.
        std::string boundary = CMimeMultiPart::Write(body, parts);
        m_step = kUp;
        m_direction = 2;
        // Posted to the bare server URL: mode and credentials travel as form fields, not in the
        // query.
        StartRequest(m_params.server, &body, boundary);
    } else {
        // Equal times mean there is nothing to move; this is success with direction 0.
        End(std::string());
    }
}

void CSaveTransfer::OnUpload(const std::string& body) {
    std::string first, second;
    // A bare "OK" with no comma also succeeds, because `first` is set even when FirstTwoItems
    // returns false.
    if (FirstTwoItems(body, first, second) && first == "NG")
        End(second);
    else if (first != "OK")
        End(kBadUploadReply);
    else
        End(std::string());
}

void CSaveTransfer::OnDownload(const std::string& body) {
    // An error page, a partial reply (206) or anything that is not a whole save of this kind must
    // never take the place of the player's progress.
    if (m_socket->GetStatus() != 200 || !m_params.acceptDownload || !m_params.acceptDownload(body)) {
        // An empty acceptDownload is tested before the call, so without it every download is
        // refused.
        End(kBadDownload);
        return;
    }
    std::string error;
    // The bytes pass through a ".part" file beside the save, so a failed write leaves the old save
    // in place; true is failure.
    if (Platform::WriteFileAtomically(m_localPath, body.data(), body.size(), error, ".part")) {
        End(kCannotOpenFile);
        return;
    }
    // m_direction is already 1 from OnInfo, so the caller can tell that a file was replaced.
    End(std::string());
}

bool CSaveTransfer::Update() {
    // This also covers an exchange that ended in the constructor, where m_socket is null.
    if (m_step == kDone) return true;
    std::string body;
    bool complete = false;
    // A poll failure ends the exchange with the same choice of message as a failed start.
    if (m_socket->Poll(body, complete))
        return End(IsStartFailure(m_socket->GetErrorCode()) ? kConnectFailed : kCommunicationFailed);
    if (!complete) return false;
    switch (m_step) {
    case kInfo:
        OnInfo(body);
        break;
    case kDown:
        OnDownload(body);
        break;
    case kUp:
        OnUpload(body);
        break;
    case kDone:
        break;
    }
    // OnInfo may have started the next request and set kDown or kUp; then this returns false and
    // the next call polls the new socket.
    return m_step == kDone;
}

void CSaveTransfer::WaitForActivity(uint32_t milliseconds) {
    if (m_socket) m_socket->WaitForActivity(milliseconds);
}

std::string CSaveTransfer::Run(Params params) {
    // Blocking form: it sleeps at most 5 ms between polls and returns only once the exchange has
    // ended, at the latest when a request times out.
    CSaveTransfer transfer(std::move(params));
    while (!transfer.Update())
        transfer.WaitForActivity(5);
    return transfer.GetError();
}

} // namespace velmora
