// The parts of the HTTP client that need no socket: the response parser fed by hand, URLs and
// multipart bodies.
#include <gtest/gtest.h>

#include "NETWORK/CHttpResponseParser.h"
#include "NETWORK/CMimeMultiPart.h"
#include "NETWORK/CUrl.h"

using namespace velmora;

namespace {

// Body sink that keeps every byte the parser hands over, so each test can compare the reassembled
// body as one string.
class CCollect : public CHttpResponseParser::IBodySink {
public:
    int Write(const char* data, size_t length) override {
        body.append(data, length);
        return kOk;
    }
    // 1 << 20 is 1,048,576 bytes; the chunk size 200000 hex (2,097,152) in the malformed cases is
    // twice this.
    uint64_t Limit() const override { return 1 << 20; }
    std::string body;
};

// Feeds `pieces` in order; returns the final result.
CHttpResponseParser::Result FeedAll(CHttpResponseParser& p, const std::vector<std::string>& pieces) {
    // Starts at NeedMore so an empty list of pieces reports that more input is wanted.
    CHttpResponseParser::Result r = CHttpResponseParser::Result::NeedMore;
    for (const std::string& piece : pieces) {
        size_t at = 0;
        // HeadersComplete stops Feed after a header block, interim 1xx answers included, with
        // `used` marking where it stopped, so the rest of the same piece is fed again from that
        // point.
        do {
            size_t used = 0;
            r = p.Feed(piece.data() + at, piece.size() - at, used);
            at += used;
        } while (r == CHttpResponseParser::Result::HeadersComplete);
        // Complete or Failed ends the run at once; bytes left in the piece after Complete are not
        // fed.
        if (r != CHttpResponseParser::Result::NeedMore) return r;
    }
    return r;
}

TEST(HttpResponseParser, ChunkedBodySplitAtEveryTwoPointsReassembles) {
    const std::string response =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "4\r\nWiki\r\n6;ext=\"1\"\r\npedia \r\nE\r\n in\r\n\r\nchunks.\r\n0\r\n\r\nNEXT";
    // Chunk sizes 4, 6 and hex E (14) give "Wiki", "pedia " and " in\r\n\r\nchunks.": the ;ext
    // part is dropped, CRLFs inside chunk data are body, and NEXT after the zero chunk never
    // reaches the sink.
    const std::string expected = "Wikipedia  in\r\n\r\nchunks.";
    // Each split point a paired with every third b from a onward cuts the response into three
    // pieces, empty ones included, so every header line, chunk-size line, extension and CRLF gets
    // cut somewhere.
    for (size_t a = 0; a <= response.size(); ++a) {
        for (size_t b = a; b <= response.size(); b += 3) {
            CCollect sink;
            CHttpResponseParser p(&sink);
            auto r = FeedAll(p, {response.substr(0, a), response.substr(a, b - a), response.substr(b)});
            ASSERT_EQ(r, CHttpResponseParser::Result::Complete) << a << "," << b;
            ASSERT_EQ(sink.body, expected) << a << "," << b;
        }
    }
}

TEST(HttpResponseParser, BytesAfterTheResponseAreLeft) {
    CCollect sink;
    CHttpResponseParser p(&sink);
    std::string data = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcEXTRA";
    size_t used = 0, at = 0;
    CHttpResponseParser::Result r;
    // Only HeadersComplete advances inside the loop, once for the 100 Continue block and once for
    // the 200 headers; the last Feed's `used` is added afterwards so `at` lands just past the 3
    // Content-Length bytes.
    while ((r = p.Feed(data.data() + at, data.size() - at, used)) ==
           CHttpResponseParser::Result::HeadersComplete)
        at += used;
    at += used;
    EXPECT_EQ(r, CHttpResponseParser::Result::Complete);
    EXPECT_EQ(p.GetStatus(), 200);
    EXPECT_EQ(sink.body, "abc");
    EXPECT_EQ(data.substr(at), "EXTRA");
}

std::string Repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

// Each response is fed as one piece and a failure is checked by its numeric error code; ten 100
// Continue answers before the final one still complete, while eleven 102 Processing answers fail.
TEST(HttpResponseParser, MalformedHeadersAndEndings) {
    struct Case {
        std::string response;
        bool closeAfter;
        int code; // 0: complete
    } cases[] = {
        {"HTTP/1.1 200 OK\nContent-Length: 0\r\n\r\n", false, 231},
        {"HTTP/1.1 2x0 OK\r\n\r\n", false, 230},
        {"ICY 200 OK\r\n\r\n", false, 230},
        {"HTTP/1.1 200 OK\r\n: no name\r\n\r\n", false, 251},
        {"HTTP/1.1 200 OK\r\n folded first\r\n\r\n", false, 251},
        {"HTTP/1.1 200 OK\r\nX: a\rb\r\n\r\n", false, 265},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", false, 330},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, 330},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\n", false, 440},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY", false, 440},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\n", false, 440},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n", false,
         335}, // over the sink's limit
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab", true, 160},
        {"HTTP/1.1 200 OK\r\nContent-", true, 160},
        {"HTTP/1.1 204 No Content\r\n\r\n", false, 0},
        {Repeat("HTTP/1.1 100 Continue\r\n\r\n", 10) + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false,
         0},
        {Repeat("HTTP/1.1 102 Processing\r\n\r\n", 11) + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         false, 233}, // interim answers without end would hold the request
        {"HTTP/1.1 200 OK\r\n\r\nto the end", true, 0},
    };
    for (const Case& c : cases) {
        CCollect sink;
        CHttpResponseParser p(&sink);
        auto r = FeedAll(p, {c.response});
        // closeAfter stands for the server closing the connection: FeedEnd then decides whether a
        // body read until close is complete or whether a cut-off chunk or header block fails.
        if (c.closeAfter && r == CHttpResponseParser::Result::NeedMore) r = p.FeedEnd();
        if (c.code == 0) {
            EXPECT_EQ(r, CHttpResponseParser::Result::Complete) << c.response;
        } else {
            EXPECT_EQ(r, CHttpResponseParser::Result::Failed) << c.response;
            EXPECT_EQ(p.GetErrorCode(), c.code) << c.response;
        }
    }
}

TEST(Url, Splitting) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        uint16_t port;
        const char* pathAndQuery;
        const char* query;
    } cases[] = {
        {"http://example.com/a/b?x=1&y=2", "http://", "example.com", 0, "/a/b?x=1&y=2", "x=1&y=2"},
        {"http://example.com:8080/", "http://", "example.com", 8080, "/", ""},
        {"example.com/x", "", "example.com", 0, "/x", ""},
        {"http://example.com", "", "", 0, "", ""}, // no "/" after the host: nothing is set
        {"http://h/a/./b/../c/?q#frag", "http://", "h", 0, "/a/c/?q", "q"},
        {"http://h/../../x/..", "http://", "h", 0, "/", ""},
        {"https://[::1]:8443/v6", "https://", "::1", 8443, "/v6", ""},
        {"http://h:99999/", "http://", "h", 0, "/", ""},
    };
    // Port is 0 both when the URL gives none and when it is out of range, as 99999 shows; dot
    // segments are resolved without climbing above the root, and the #fragment is dropped from
    // pathAndQuery.
    for (const Case& c : cases) {
        CUrl u(c.url);
        EXPECT_EQ(u.GetScheme(), c.scheme) << c.url;
        EXPECT_EQ(u.GetHost(), c.host) << c.url;
        EXPECT_EQ(u.GetPort(), c.port) << c.url;
        EXPECT_EQ(u.GetPathAndQuery(), c.pathAndQuery) << c.url;
        EXPECT_EQ(u.GetQuery(true), c.query) << c.url;
    }
    // The scheme is matched without regard to case, and the IPv6 host keeps its brackets only in
    // the Host header value.
    EXPECT_TRUE(CUrl("HTTPS://h/").IsSecure());
    EXPECT_EQ(CUrl("http://[::1]/").GetHostHeader(), "[::1]");
}

TEST(MimeMultiPart, BodyBytesAndABoundaryThatOccursInNoPart) {
    std::vector<CMimeMultiPart> parts = {
        {"Content-Disposition: form-data; name=\"a\"", "1"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"x.bin\"", std::string("\0\r\n--", 5)}};
    std::string out;
    // Write returns the boundary it used; since no part contains the seed, it is used unchanged,
    // and each part is framed as --boundary CRLF, its header line, an empty line, its bytes and
    // CRLF, with --boundary-- closing the body.
    EXPECT_EQ(CMimeMultiPart::Write(out, parts, 1700000000), "1700000000");
    // The second part's NUL, CR, LF and "--" bytes pass through untouched, because only the
    // boundary string has to be absent from the content.
    EXPECT_EQ(out, "--1700000000\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                   "--1700000000\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\n" +
                       std::string("\0\r\n--", 5) + "\r\n--1700000000--\r\n");

    // A file that holds the time as text: the boundary keeps its start and grows until unique.
    parts[1].content = "--1700000000\r\n";
    out.clear();
    std::string boundary = CMimeMultiPart::Write(out, parts, 1700000000);
    // The grown boundary still begins with the 10-digit seed but is longer, and the content no
    // longer contains it.
    EXPECT_EQ(boundary.compare(0, 10, "1700000000"), 0);
    EXPECT_GT(boundary.size(), 10u);
    EXPECT_EQ(parts[1].content.find(boundary), std::string::npos);
    // boundary.size() + 4 covers the leading "--" and the trailing CRLF of the first delimiter
    // line.
    EXPECT_EQ(out.compare(0, boundary.size() + 4, "--" + boundary + "\r\n"), 0);
}

} // namespace
