// The HTTP client against a real server on 127.0.0.1: good answers, broken answers, dead servers.
#include <gtest/gtest.h>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NETWORK/CHttpSocket.h"
#include "NETWORK/CUrl.h"
#include "NETWORK/TestHttpServer.h"
#include "PLATFORM/PlatformNet.h"

using namespace velmora;

namespace {

// Holds what one request left behind: failed is true when Get, Post or Poll reported failure, and
// the other fields are read from the socket after the loop.
struct Outcome {
    bool failed = false;
    int code = 0;
    int systemError = 0;
    int status = 0;
    std::string body;
    std::string errorText;
};

// A null post means a GET; otherwise the pointed-to string is posted. Port stays 0 until At or the
// caller fills it in.
struct Request {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string path;
    const std::string* post = nullptr;
    std::map<std::string, std::string> headers;
    std::string outputFile;
    uint32_t timeout = 10000;
    bool secure = false;
    uint32_t lowSpeedWindow = CClientSocket::kLowSpeedWindowMs;
};

// Runs one request the way the engine does: asynchronous, polled until it ends.
Outcome RunRequest(const Request& r, CHttpSocket* keep = nullptr) {
    // A caller's socket replaces the local one so that the caller can read its redirect count or
    // headers afterwards.
    CHttpSocket local(r.host, static_cast<uint16_t>(r.port), r.secure);
    CHttpSocket& s = keep ? *keep : local;
    s.SetAsynchronous(true);
    s.SetTimeout(r.timeout);
    s.SetLowSpeedWindow(r.lowSpeedWindow);
    s.SetHeaders(r.headers);
    if (!r.outputFile.empty()) s.SetOutputFile(r.outputFile);
    Outcome o;
    bool complete = false;
    o.failed = r.post ? s.Post(r.path, *r.post) : s.Get(r.path);
    // The 20 s cap ends a request that never completes. WaitForActivity waits up to 5 ms between
    // polls instead of spinning.
    uint64_t giveUp = Platform::MonotonicMs() + 20000;
    while (!o.failed && !complete && Platform::MonotonicMs() < giveUp) {
        o.failed = s.Poll(o.body, complete);
        if (!complete) s.WaitForActivity(5);
    }
    EXPECT_TRUE(o.failed || complete) << "the request never ended";
    o.code = s.GetErrorCode();
    o.systemError = s.GetSystemError();
    o.status = s.GetStatus();
    o.errorText = s.GetErrorText();
    return o;
}

// One server for the suite: starting Python costs more than all of its requests.
class HttpClient : public testing::Test {
protected:
    // One server lives for the whole suite. Each test object binds m_server to it on construction,
    // so it must exist before any test starts.
    static void SetUpTestSuite() { s_server = new test::TestHttpServer(); }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    Request At(const std::string& path) {
        Request r;
        r.port = s_server->Port();
        r.path = path;
        return r;
    }
    static test::TestHttpServer* s_server;
    test::TestHttpServer& m_server = *s_server;
};
test::TestHttpServer* HttpClient::s_server = nullptr;

TEST_F(HttpClient, AnswersThatComplete) {
    struct Case {
        const char* path;
        int status;
        std::string body;
    } cases[] = {
        {"/hello", 200, "abc"},
        {"/chunked", 200, "Hello, world" + std::string(26, 'z')}, // dribbled one byte per segment
        {"/redirect?3", 200, "arrived"},
        {"/close", 200, "body until close"}, // no length: the body runs to the close
        {"/status?404", 404, "status 404"},
        {"/empty", 200, ""},
        {"hello", 200, "abc"}, // a path without its slash gets one
    };
    ASSERT_NE(m_server.Port(), 0);
    for (const Case& c : cases) {
        Outcome o = RunRequest(At(c.path));
        // A 404 is not a failure: the status is reported and its body is read.
        EXPECT_FALSE(o.failed) << c.path << " code " << o.code;
        EXPECT_EQ(o.status, c.status) << c.path;
        EXPECT_EQ(o.body, c.body) << c.path;
    }
}

TEST_F(HttpClient, BrokenAnswersFailWithTheirCode) {
    struct Case {
        const char* path;
        int code;
    } cases[] = {
        {"/short", 160},      // fewer bytes than Content-Length, then the close
        {"/loop", 305},       // a redirect to itself: given up after ten
        {"/bigheader", 266},  // a header line of 1 MB
        {"/hugelength", 330}, // Content-Length 2^63
        {"/badhex", 440},     // a chunk size that is no hexadecimal number
        {"/badstatus", 230},  // "HTTP/1.1 abc"
        {"/gzip", 319},       // a transfer encoding other than chunked
    };
    ASSERT_NE(m_server.Port(), 0);
    for (const Case& c : cases) {
        Outcome o = RunRequest(At(c.path));
        EXPECT_TRUE(o.failed) << c.path;
        EXPECT_EQ(o.code, c.code) << c.path;
    }
}

TEST_F(HttpClient, ServersThatHoldOrMisleadTheRequestAreLeft) {
    const std::string port = std::to_string(m_server.Port());
    struct Case {
        std::string path;
        int code; // 0: the answer arrives
        std::string body;
    } cases[] = {
        {"/trickle", 376, ""},                   // a byte a second: under 1 KB in the window
        {"/steady", 0, std::string(20480, 's')}, // slow but steady passes
        {"/interim?10", 0, "ok"},                // ten "100 Continue" before the answer are fine
        {"/interim?100000", 233, ""},            // a flood of them is not
        {"/to?ftp://127.0.0.1:" + port + "/ftp-target", 306, ""}, // not sent as HTTP to an FTP server
        {"/to?file:///etc/passwd", 306, ""},
        {"/to?HTTP://127.0.0.1:" + port + "/hello", 0, "abc"},
        {"/to?/hello?from=http://elsewhere", 0, "abc"}, // "://" in the query: still a path here
    };
    ASSERT_NE(m_server.Port(), 0);
    for (const Case& c : cases) {
        Request r = At(c.path);
        r.lowSpeedWindow = 400; // the real window is 30 s
        Outcome o = RunRequest(r);
        // A case must fail exactly when it expects a code.
        EXPECT_EQ(o.failed, c.code != 0) << c.path;
        if (c.code != 0) {
            EXPECT_EQ(o.code, c.code) << c.path;
        } else {
            EXPECT_EQ(o.body, c.body) << c.path;
        }
    }
    EXPECT_EQ(m_server.Requests().find("GET /ftp-target\n"), std::string::npos)
        << "a redirect to ftp:// was followed";
}

// Scheme names compare without regard to case, and a secure request may not move to http.
// Locations without a scheme stay on the same server and pass, even when their query holds "://".
TEST(HttpRedirect, OnlyToHttpOrHttpsAndNeverDownFromHttps) {
    struct Case {
        bool fromSecure;
        const char* location;
        bool allowed;
    } cases[] = {
        {false, "http://a/x", true},      {false, "https://a/x", true}, {true, "https://a/x", true},
        {true, "HTTPS://a/x", true},      {true, "http://a/x", false},  {true, "HTTP://a/x", false},
        {false, "ftp://a/x", false},      {true, "ftp://a/x", false},   {false, "file:///etc/passwd", false},
        {false, "gopher://a:70/", false}, {true, "/same/server", true}, {true, "relative", true},
        {true, "/q?u=http://a/", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRedirectAllowed(c.fromSecure, c.location), c.allowed)
            << c.fromSecure << " " << c.location;
}

TEST_F(HttpClient, RequestBytesOnTheWire) {
    Request get = At("/echo?x=1");
    // Headers is a std::map, so X-A comes before X-B whatever order it is given in. The echo shows
    // them after the fixed lines, and the Host line carries no port.
    get.headers = {{"X-B", "2"}, {"X-A", "1"}};
    Outcome o = RunRequest(get);
    ASSERT_FALSE(o.failed);
    EXPECT_EQ(o.body, "GET /echo?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "User-Agent: CHttpSocket/1.0 (Windows) Velmora Framework\r\n"
                      "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nX-A: 1\r\nX-B: 2\r\n\r\n");

    // The string keeps its zero byte, so Content-Length 8 and the echoed body show that the length
    // counts past it.
    std::string body("a=1&b=\0x", 8);
    Request post = At("/echo");
    post.post = &body;
    o = RunRequest(post);
    ASSERT_FALSE(o.failed);
    EXPECT_EQ(o.body, "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "User-Agent: CHttpSocket/1.0 (Windows) Velmora Framework\r\n"
                      "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-Length: 8\r\n\r\n" +
                          body);
}

// Get follows both redirects, and the kept socket reports the count. A POST does not follow them,
// so it ends without failing and with the 302 itself.
TEST_F(HttpClient, RedirectsAreFollowedForGetOnly) {
    CHttpSocket get("127.0.0.1", static_cast<uint16_t>(m_server.Port()));
    Outcome o = RunRequest(At("/redirect?2"), &get);
    EXPECT_EQ(o.body, "arrived");
    EXPECT_EQ(get.GetRedirectCount(), 2);

    std::string body = "x=1";
    Request post = At("/redirect?2");
    post.post = &body;
    o = RunRequest(post);
    EXPECT_FALSE(o.failed);
    EXPECT_EQ(o.status, 302);
}

// Repeated and folded values are both joined with nothing between them; the test looks the names
// up in lower case.
TEST_F(HttpClient, RepeatedAndFoldedHeadersAreJoined) {
    CHttpSocket s("127.0.0.1", static_cast<uint16_t>(m_server.Port()));
    Outcome o = RunRequest(At("/dup"), &s);
    ASSERT_FALSE(o.failed);
    EXPECT_EQ(o.body, "ok");
    EXPECT_EQ(s.GetHeader("x-dup"), "ab");
    EXPECT_EQ(s.GetHeader("x-fold"), "onetwo");
}

TEST_F(HttpClient, DeadServersAndMissingHostsEndTheRequest) {
    Request hang = At("/hang");
    hang.timeout = 300; // accepts, reads, never answers
    Outcome o = RunRequest(hang);
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.code, 374);

    // A port nobody listens on: the refusal arrives after the connect started.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 makes the system pick a free loopback port, and getsockname reads it back.
    // The socket is then closed without listening, so the connect is refused, and both the code
    // and errno show it.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length);
    close(probe);
    Request refused = At("/hello");
    refused.port = ntohs(a.sin_port);
    o = RunRequest(refused);
    EXPECT_EQ(o.code, 289);
    EXPECT_EQ(o.systemError, ECONNREFUSED);

    // Neither an empty host nor a name under the reserved .invalid domain resolves, and both end
    // with the same code.
    for (const char* host : {"", "no-such-host.invalid"}) {
        Request r = At("/hello");
        r.host = host;
        o = RunRequest(r);
        EXPECT_TRUE(o.failed) << host;
        EXPECT_EQ(o.code, 111) << host;
    }
}

// The short body fails with its code, keeps the old contents and leaves no .part file. A complete
// body replaces the file and leaves body empty, since the bytes went to the file. An empty reply
// ends with code 500, and the file keeps "abc".
TEST_F(HttpClient, DownloadReplacesTheFileOnlyWhenComplete) {
    test::TempDir dir;
    std::string file = dir.Write("sub/out.dat", "old contents");
    Request r = At("/short");
    r.outputFile = file;
    Outcome o = RunRequest(r);
    EXPECT_EQ(o.code, 160);
    EXPECT_EQ(test::ReadFileBytes(file), "old contents");
    EXPECT_EQ(access((file + ".part").c_str(), F_OK), -1) << "the partial download stays behind";

    r.path = "/hello";
    o = RunRequest(r);
    EXPECT_FALSE(o.failed);
    EXPECT_EQ(o.body, "");
    EXPECT_EQ(test::ReadFileBytes(file), "abc");

    // An empty body never opened the file: nothing was downloaded.
    r.path = "/empty";
    o = RunRequest(r);
    EXPECT_EQ(o.code, 500);
    EXPECT_EQ(test::ReadFileBytes(file), "abc");
}

// A server of its own listens on ::1, and the echo shows the Host line with the address in
// brackets. CUrl then takes the host and path from a URL with a bracketed address, and the request
// still arrives.
TEST(HttpClientIpv6, TalksToALoopbackIpv6Server) {
    test::TestHttpServer::Options options;
    options.ipv6 = true;
    test::TestHttpServer server(options);
    ASSERT_NE(server.Port(), 0);
    Request r;
    r.host = "::1";
    r.port = server.Port();
    r.path = "/echo";
    Outcome o = RunRequest(r);
    ASSERT_FALSE(o.failed) << o.code;
    EXPECT_EQ(o.body.find("Host: [::1]\r\n") != std::string::npos, true) << o.body;

    // The same through a URL with the address in brackets.
    CUrl url("http://[::1]:" + std::to_string(server.Port()) + "/hello");
    r.host = url.GetHost();
    r.path = url.GetPathAndQuery();
    o = RunRequest(r);
    EXPECT_FALSE(o.failed) << o.code;
    EXPECT_EQ(o.body, "abc");
}

} // namespace
