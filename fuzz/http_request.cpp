// Requests as the debug server's connections receive them: split anywhere, many on one connection.
#include "FuzzTarget.h"
#include "NETWORK/CHttpActor.h"

#include <cstdint>

namespace {

// Answers every request so the writer runs too; no socket: the answers only queue.
class CAnsweringActor : public velmora::CHttpActor {
public:
    CAnsweringActor() : CHttpActor(velmora::Platform::kInvalidSocket, "fuzz") {}

protected:
    void OnGet(const std::string& path) override { SendOK(path + GetHeader("host")); }
    void OnPost(const std::string& path, const std::string& body) override { SendResponse("200", path + body, false); }
};

} // namespace

VELMORA_FUZZ_TARGET(http_request) {
    // The first byte sets how the bytes arrive: pieces of 1 to 256 bytes.
    if (size < 1) return 0;
    const size_t piece = size_t(data[0]) + 1;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    size_t left = size - 1;
    CAnsweringActor actor;
    while (left > 0) {
        const size_t n = left < piece ? left : piece;
        // The server hands each piece over followed by a zero byte, as a receive buffer holds it.
        std::string block(bytes, n);
        if (actor.OnReceive(block.c_str(), n)) return 0; // the server would close the connection here
        bytes += n;
        left -= n;
    }
    return 0;
}
