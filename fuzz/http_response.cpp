// HTTP responses as the client receives them: split anywhere, with the connection closing after;
// a redirect's target goes through the checks the client makes before following it.
#include "FuzzTarget.h"
#include "NETWORK/CHttpResponseParser.h"
#include "NETWORK/CUrl.h"

#include <cstdint>

namespace {

class CCountingSink : public velmora::CHttpResponseParser::IBodySink {
public:
    int Write(const char*, size_t length) override {
        m_bytes += length;
        return kOk;
    }
    uint64_t Limit() const override { return 1u << 20; }

private:
    uint64_t m_bytes = 0;
};

} // namespace

VELMORA_FUZZ_TARGET(http_response) {
    using velmora::CHttpResponseParser;
    // The first byte sets how the bytes arrive: pieces of 1 to 256 bytes.
    if (size < 1) return 0;
    const size_t piece = size_t(data[0]) + 1;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    size_t left = size - 1;
    CCountingSink sink;
    CHttpResponseParser parser(&sink);
    CHttpResponseParser::Result result = CHttpResponseParser::Result::NeedMore;
    while (left > 0) {
        size_t used = 0;
        const size_t n = left < piece ? left : piece;
        result = parser.Feed(bytes, n, used);
        if (result == CHttpResponseParser::Result::Failed || result == CHttpResponseParser::Result::Complete)
            return 0;
        if (used == 0 && result != CHttpResponseParser::Result::HeadersComplete) return 0; // nothing taken: stuck
        if (result == CHttpResponseParser::Result::HeadersComplete) {
            // What the client does with a redirect's target before it goes anywhere.
            const std::string location = parser.GetHeader("location");
            (void)velmora::IsRedirectAllowed(true, location);
            (void)velmora::IsRedirectAllowed(false, location);
            velmora::CUrl url(location);
            (void)url.GetPort();
        }
        bytes += used;
        left -= used;
    }
    (void)parser.FeedEnd();
    (void)parser.GetHeader("content-type");
    return 0;
}
