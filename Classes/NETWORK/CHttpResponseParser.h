// The incremental HTTP/1.1 response parser: bytes go in as they arrive, split anywhere; the body
// goes to a sink. It knows nothing of sockets, so anything can feed it (the client, tests, a fuzzer).
//
// Limits: the status line and headers together 64 KiB, a chunk-size line 1 KiB, 10 interim 1xx
// answers; the body's limit is the sink's (see CHttpSocket). Failures carry the client's error codes
// (CClientSocket.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace velmora {

class CHttpResponseParser {
public:
    // Where the body goes. Write returns 0, or the kind of failure.
    class IBodySink {
    public:
        enum { kOk = 0, kOpenFailed = 1, kWriteFailed = 2, kTooLarge = 3 };
        virtual ~IBodySink() = default;
        virtual int Write(const char* data, size_t length) = 0;
        // The most the sink takes (bodies announcing more fail at once).
        virtual uint64_t Limit() const = 0;
        // The body's announced length (within the limit), before its first byte.
        virtual void Reserve(uint64_t length) {}
    };

    enum class Result {
        NeedMore,        // every byte was taken; more are needed
        HeadersComplete, // the header section just ended (the caller may stop here, e.g. to redirect)
        Complete,        // the response is complete; bytes after it were not taken
        Failed           // GetErrorCode() says why
    };

    static constexpr size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr size_t kMaxChunkLine = 1024;
    // Interim answers ("100 Continue") taken before the real one; one more fails (code 233).
    static constexpr int kMaxInterim = 10;

    explicit CHttpResponseParser(IBodySink* sink = nullptr) : m_sink(sink) {}
    void SetSink(IBodySink* sink) { m_sink = sink; }
    void Reset();

    // Takes bytes from `data`; `used` tells how many. Call again with the rest after HeadersComplete.
    Result Feed(const char* data, size_t length, size_t& used);
    // The peer closed the connection: completes a body that runs to the close, fails anything
    // unfinished (code 160, a body shorter than announced included).
    Result FeedEnd();

    int GetStatus() const { return m_status; }
    int GetErrorCode() const { return m_errorCode; }
    bool IsComplete() const { return m_state == kComplete; }
    bool HasHeaders() const { return m_state != kHeaders; }
    // Lower-case names; repeated headers and continuation lines are joined without a separator.
    const std::map<std::string, std::string>& GetHeaders() const { return m_headers; }
    std::string GetHeader(const std::string& lowerName) const;
    const std::string& GetRawHeader() const { return m_headerText; }
    uint64_t GetBodyReceived() const { return m_bodyReceived; }

private:
    enum State { kHeaders, kKnownLength, kChunkSize, kChunkData, kChunkEnd, kToClose, kComplete, kFailed };

    Result Fail(int code);
    Result ParseHeaderSection();
    Result ChooseBodyMode();
    Result Sink(const char* data, size_t length, bool chunked);

    IBodySink* m_sink;
    State m_state = kHeaders;
    int m_errorCode = 0;
    int m_status = 0;
    int m_interim = 0;
    std::string m_headerText;
    std::map<std::string, std::string> m_headers;
    uint64_t m_bodyExpected = 0;
    uint64_t m_bodyReceived = 0;
    uint64_t m_chunkLeft = 0;
    std::string m_chunkLine;
};

} // namespace velmora
