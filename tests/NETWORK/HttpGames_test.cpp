// Whole games that talk to a real local server: the engine binary runs headless, the script's
// requests go over 127.0.0.1, and the test judges the variables the game leaves (-dumpvars), what
// the server received and the files in the save folder.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <utime.h>

#include "NETWORK/TestHttpServer.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// Replaces every occurrence of `from`. Each search resumes just past the inserted text, so a
// replacement that contains `from` is not expanded again; for example, Replace("PORT/PORT",
// "PORT", "8080") gives "8080/8080".
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// One headless engine run in its own temporary folder. It keeps the process status (-1 until Play
// runs), the combined console output and the variables dumped at exit. A Game may be played more
// than once: the folder and its saves persist, and `vars` is only added to or overwritten, never
// cleared.
struct Game {
    test::TempDir dir;
    std::string output;
    int status = -1;
    std::map<std::string, std::string> vars;

    // `debug` lines are appended inside the [WINDOWS] section, for example
    // "DEBUG_MODE=1\nDEBUG_LEVEL=1\n", which makes the engine print tag warnings to `output`.
    explicit Game(const std::string& debug = "") {
        dir.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n" + debug);
    }
    // Runs main.iet (with "PORT" replaced) to its end.
    void Play(const std::string& script, int port, const std::string& environment = "") {
        // Every "PORT" in the script becomes the port. Scripts whose URLs already carry literal
        // ports are passed port 0 and contain no placeholder.
        dir.Write("main.iet", Replace(script, "PORT", std::to_string(port)));
        // The shell first changes into the game folder so relative save paths resolve there.
        // `environment` sits before the binary as a variable assignment for that one process, e.g.
        // VELMORA_EXTRA_CA_FILE='...'. -maxframes bounds a script that never reaches [exit].
        std::string command = "cd '" + dir.Path() + "' && " + environment + " '" + test::EngineBinary() +
                              "' '" + dir.Path() + "' -headless -dumpvars vars.txt -maxframes 5000";
        status = test::RunCommand(command, &output);
        // Each dumped line is split at its first '=', so values may themselves contain '='. Lines
        // without '=' are ignored.
        std::istringstream lines(test::ReadFileBytes(dir / "vars.txt"));
        for (std::string line; std::getline(lines, line);) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    // "<unset>" lets tests tell a variable that was never set apart from one set to the empty
    // string, as the /empty case needs.
    std::string Var(const std::string& name) const {
        auto it = vars.find(name);
        return it == vars.end() ? "<unset>" : it->second;
    }
};

// A port on 127.0.0.1 that nobody listens on.
int ClosedPort() {
    // Created only to obtain a port number and destroyed on return, so the failing-connect case
    // has a port with no listener.
    test::TestHttpServer probe; // started and stopped: its port is free again afterwards
    return probe.Port();
}

// Script template: URL is replaced by the caller, then PORT by Play. label=done must send control
// to *done after the request. So t.jumped=1 with t.after unset shows the jump was taken, whatever
// the request's outcome.
const char kGetThenJump[] = "[httpget url=\"URL\" varname_code=t.c varname_data=t.d label=done]\n"
                            "[var name=t.after data=1]\n[exit]\n*done\n[var name=t.jumped data=1]\n[exit]\n";

// Covers success over chunked and redirected replies and over a "localhost" name, a 404 that still
// delivers its body, an empty body, and three failure kinds. Each failure sets a negative code and
// a message in the data variable, and still jumps.
TEST(HttpGames, GetSetsTheVariablesAndTakesTheTarget) {
    test::TestHttpServer server;
    // Every case URL points at this server, so a zero port stops the test before any game runs.
    ASSERT_NE(server.Port(), 0);
    // The closed-port URL is built with the number already in it, so the PORT replacement leaves
    // it alone.
    int closed = ClosedPort();
    struct Case {
        std::string url;
        std::string code, data;
    } cases[] = {
        {"http://127.0.0.1:PORT/hello", "200", "abc"},
        {"http://localhost:PORT/chunked", "200", "Hello, world" + std::string(26, 'z')},
        {"http://127.0.0.1:PORT/redirect?2", "200", "arrived"},
        {"http://127.0.0.1:PORT/status?404", "404", "status 404"},
        {"http://127.0.0.1:PORT/empty", "200", ""},
        {"http://127.0.0.1:PORT/short", "-3", "サーバからの受信に失敗しました(160,0)"},
        {"http://127.0.0.1:" + std::to_string(closed) + "/", "-2", "サーバとの通信に失敗しました(289,111)"},
        {"http://no-host-here", "-1", "ドメインが見つからないか、不正なURLです(111,0)"},
    };
    // A fresh Game per case keeps variables and files from one case out of the next.
    for (const Case& c : cases) {
        Game game;
        game.Play(Replace(kGetThenJump, "URL", c.url), server.Port());
        EXPECT_EQ(game.status, 0) << c.url << "\n" << game.output;
        EXPECT_EQ(game.Var("t.c"), c.code) << c.url;
        EXPECT_EQ(game.Var("t.d"), c.data) << c.url;
        EXPECT_EQ(game.Var("t.jumped"), "1") << c.url;
        EXPECT_EQ(game.Var("t.after"), "<unset>") << c.url;
    }
}

// timeout=400 bounds the wait on /hang. call=1 makes *sub a subroutine: [return] resumes at the
// line after the tag. There t.after copies t.sub, so t.after being "1" shows the sub ran and
// control came back.
TEST(HttpGames, DeadServerTimesOutAndCallReturnsToTheScript) {
    test::TestHttpServer server;
    Game game;
    game.Play("[httpget url=\"http://127.0.0.1:PORT/hang\" timeout=400 varname_code=t.c varname_data=t.d "
              "call=1 label=sub]\n[var name=t.after data=$t.sub]\n[exit]\n*sub\n[var name=t.sub "
              "data=1]\n[return]\n",
              server.Port());
    EXPECT_EQ(game.status, 0) << game.output;
    EXPECT_EQ(game.Var("t.c"), "-3");
    EXPECT_EQ(game.Var("t.d"), "サーバからの受信に失敗しました(374,0)");
    EXPECT_EQ(game.Var("t.after"), "1");
}

TEST(HttpGames, PostSendsFormAndMultipartBodies) {
    test::TestHttpServer server;
    // Exact head every POST must start with; the Host line carries no port.
    const std::string head = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "User-Agent: CHttpSocket/1.0 (Windows) Velmora Framework\r\n"
                             "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    {
        Game game;
        // The body "name=a b&n=%41" is 14 bytes (8 + 1 + 5), so values go out unescaped. X-Half
        // has no header_value1 and must produce no header line.
        game.Play("[httppost url=\"http://127.0.0.1:PORT/echo\" key0=name value0=\"a b\" key1=n value1=%41 "
                  "header_key0=X-Token header_value0=t0 header_key1=X-Half varname_code=t.c]\n[exit]\n",
                  server.Port());
        EXPECT_EQ(game.Var("t.c"), "200") << game.output;
        EXPECT_EQ(server.LastRequest(),
                  head + "Content-Length: 14\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                         "X-Token: t0\r\n\r\nname=a b&n=%41");
    }
    {
        // DEBUG_LEVEL=0 still prints the two parameter warnings checked below.
        Game game("DEBUG_MODE=1\nDEBUG_LEVEL=0\n");
        // The explicit length keeps the embedded NUL; the bytes also hold "--" and a CR LF, which
        // must reach the server unchanged.
        const std::string bytes("\x89PNG\r\n\x00--\xff", 10);
        game.dir.Write("up/data.bin", bytes);
        // key2 has neither value2 nor file2, and key3 names a missing file. Both are left out of
        // the body with a warning, while the request itself still succeeds.
        game.Play("[httppost url=\"http://127.0.0.1:PORT/echo\" key0=a value0=1 key1=f file1=up/data.bin "
                  "key2=odd key3=gone file3=missing.bin varname_code=t.c]\n[exit]\n",
                  server.Port());
        EXPECT_EQ(game.Var("t.c"), "200") << game.output;
        EXPECT_NE(
            game.output.find("main.iet(1): httppostタグ key2パラメータに対応する value2パラメータまたは "
                             "file2パラメータがありません。"),
            std::string::npos)
            << game.output;
        EXPECT_NE(game.output.find(
                      "main.iet(1): httppostタグ file3パラメータで指定されたファイルが見つかりません。"),
                  std::string::npos)
            << game.output;
        std::string request = server.LastRequest();
        // "boundary=" is 9 characters, so the boundary runs from there to the end of the
        // Content-Type line.
        size_t at = request.find("boundary=");
        ASSERT_NE(at, std::string::npos) << request;
        std::string boundary = request.substr(at + 9, request.find("\r\n", at) - at - 9);
        EXPECT_EQ(boundary.find_first_not_of("0123456789"), std::string::npos) << boundary;
        // Parts appear in key order. The file part carries only the base name "data.bin" and has
        // no Content-Type line.
        std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" +
                           boundary +
                           "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"data.bin\"\r\n\r\n" +
                           bytes + "\r\n--" + boundary + "--\r\n";
        // Content-Length must equal the multipart body's size byte for byte.
        EXPECT_EQ(request, head + "Content-Length: " + std::to_string(body.size()) +
                               "\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\n\r\n" +
                               body);
    }
}

// With filename set, the reply goes to a file under the game folder, creating news/ as needed, and
// the data variable stays empty. "../outside.txt" is refused with -1 before any request; debug
// level 1 also echoes the offending tag.
TEST(HttpGames, DownloadToAFileStaysInsideTheSaveFolder) {
    test::TestHttpServer server;
    Game game("DEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    game.Play("[httpget url=\"http://127.0.0.1:PORT/hello\" filename=news/today.txt varname_code=t.c "
              "varname_data=t.d]\n"
              "[httpget url=\"http://127.0.0.1:PORT/hello\" filename=../outside.txt varname_code=t.e "
              "varname_data=t.f]\n"
              "[exit]\n",
              server.Port());
    EXPECT_EQ(game.Var("t.c"), "200") << game.output;
    EXPECT_EQ(game.Var("t.d"), "");
    EXPECT_EQ(test::ReadFileBytes(game.dir / "news/today.txt"), "abc");
    EXPECT_EQ(game.Var("t.e"), "-1");
    EXPECT_EQ(game.Var("t.f"), "セーブデータフォルダの外を指すファイル名は使えません(0,0)");
    EXPECT_NE(game.output.find("[httpget filename=\"../outside.txt\"]"), std::string::npos) << game.output;
}

// The IPv6 literal must be written in brackets; the port follows the closing bracket.
TEST(HttpGames, Ipv6Server) {
    test::TestHttpServer::Options options;
    options.ipv6 = true;
    test::TestHttpServer server(options);
    Game game;
    game.Play(Replace(kGetThenJump, "URL", "http://[::1]:PORT/hello"), server.Port());
    EXPECT_EQ(game.Var("t.c"), "200") << game.output;
    EXPECT_EQ(game.Var("t.d"), "abc");
}

// ---- https -----------------------------------------------------------------------------------------

// A test authority and a server certificate for localhost and 127.0.0.1 signed by it, plus a
// self-signed certificate nobody trusts.
struct Certificates {
    // Holds the keys and certificates; all are written by the constructor.
    test::TempDir dir;
    // True only when all four openssl commands exit with status 0. Each test asserts it before
    // serving.
    bool made = false;
    Certificates() {
        // Unencrypted P-256 keys, so the server can load them without a pass phrase.
        std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::string cd = "cd '" + dir.Path() + "' && ";
        made =
            test::RunCommand(cd + "openssl req -x509" + ec +
                             " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Velmora Test CA' "
                             "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign") == 0 &&
            test::RunCommand(cd + "openssl req" + ec +
                             " -keyout server.key -out server.csr -subj /CN=localhost") == 0 &&
            test::RunCommand(cd + "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext && "
                                  "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                                  "-out server.pem -days 2 -extfile san.ext") == 0 &&
            test::RunCommand(cd + "openssl req -x509" + ec +
                             " -keyout self.key -out self.pem -days 2 "
                             "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1") == 0;
    }
    // The environment that makes the engine trust the test authority.
    std::string Trust() const { return "VELMORA_EXTRA_CA_FILE='" + (dir / "ca.pem") + "'"; }
    // A server with the certificate NAME.pem ("server" or "self").
    test::TestHttpServer::Options Serving(const std::string& name) const {
        // Points the server at NAME.pem and NAME.key in the certificate folder.
        test::TestHttpServer::Options options;
        options.certificate = dir / (name + ".pem");
        options.key = dir / (name + ".key");
        return options;
    }
};

TEST(HttpGames, HttpsChecksTheCertificate) {
    Certificates certs;
    ASSERT_TRUE(certs.made);
    const std::string trust = certs.Trust();
    test::TestHttpServer good(certs.Serving("server"));
    test::TestHttpServer bad(certs.Serving("self"));

    // Both host forms must verify, because the signed certificate lists both the DNS name and the
    // IP address.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        Game game;
        game.Play(Replace(kGetThenJump, "URL", std::string("https://") + host + ":PORT/hello"), good.Port(),
                  trust);
        EXPECT_EQ(game.Var("t.c"), "200") << host << game.output;
        EXPECT_EQ(game.Var("t.d"), "abc") << host;
    }

    // Two ways to fail: the self-signed server while trusting our authority, and the good server
    // without trusting it. Each must give -2 and log the verification error.
    struct Case {
        int port;
        std::string environment;
    } failing[] = {{bad.Port(), trust}, {good.Port(), ""}}; // self-signed; our authority not trusted
    for (const Case& c : failing) {
        Game game("DEBUG_MODE=1\nDEBUG_LEVEL=1\n");
        game.Play(Replace(kGetThenJump, "URL", "https://localhost:PORT/hello"), c.port, c.environment);
        EXPECT_EQ(game.Var("t.c"), "-2") << game.output;
        EXPECT_EQ(game.Var("t.d"), "サーバとの通信に失敗しました(290,0)");
        EXPECT_NE(game.output.find("certificate verify failed"), std::string::npos) << game.output;
    }
}

TEST(HttpGames, HttpsNeverRedirectsDownToHttp) {
    Certificates certs;
    ASSERT_TRUE(certs.made);
    test::TestHttpServer secure(certs.Serving("server"));
    test::TestHttpServer plain;
    // Ports go straight into the URLs, so Play is given port 0 below.
    const std::string s = std::to_string(secure.Port()), p = std::to_string(plain.Port());
    struct Case {
        std::string url;
        std::string code, data;
    } cases[] = {
        {"https://localhost:" + s + "/to?http://127.0.0.1:" + p + "/hello", "-3",
         "サーバからの受信に失敗しました(306,0)"},
        {"http://127.0.0.1:" + p + "/to?https://localhost:" + s + "/hello", "200", "abc"},
    };
    for (const Case& c : cases) {
        Game game("DEBUG_MODE=1\nDEBUG_LEVEL=1\n");
        game.Play(Replace(kGetThenJump, "URL", c.url), 0, certs.Trust());
        EXPECT_EQ(game.Var("t.c"), c.code) << c.url << "\n" << game.output;
        EXPECT_EQ(game.Var("t.d"), c.data) << c.url;
    }
    // Requests() lists request lines such as "GET /hello". The plain server may see only the /to
    // request, never /hello.
    EXPECT_EQ(plain.Requests().find("GET /hello\n"), std::string::npos) << "the reply went over plain http";
}

// In a Shift_JIS game, 表 is 0x95 0x5C: its second byte is a backslash to a byte scanner.
TEST(HttpGames, ShiftJisNamesAreNotSplitAtATrailByte) {
    test::TestHttpServer server;
    // Shift_JIS bytes of 表; the trail byte 0x5C equals '\\'.
    const std::string hyou = "\x95\x5c"; // 表
    Game game;
    // Rewritten without CHARSET, so the game is read as Shift_JIS.
    game.dir.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\n");     // Shift_JIS
    // The name on disk uses the UTF-8 bytes of 表 while the script uses Shift_JIS bytes. The engine
    // must convert names both ways to find this file and to create the download.
    game.dir.Write("up/" + std::string("\xe8\xa1\xa8") + ".txt", "upload"); // 表.txt as this system names it
    game.Play("[httpget url=\"http://127.0.0.1:PORT/hello\" filename=dl/" + hyou +
                  ".txt varname_code=t.c]\n" +
                  "[httppost url=\"http://127.0.0.1:PORT/echo\" key0=f file0=up/" + hyou +
                  ".txt varname_code=t.p]\n" + "[exit]\n",
              server.Port());
    EXPECT_EQ(game.Var("t.c"), "200") << game.output;
    // The download must appear under the UTF-8 name inside dl/.
    EXPECT_EQ(test::ReadFileBytes(game.dir / "dl/\xe8\xa1\xa8.txt"), "abc");
    EXPECT_EQ(game.Var("t.p"), "200") << game.output;
    // The multipart filename keeps the game's Shift_JIS bytes whole. Splitting at 0x5C would leave
    // just ".txt".
    EXPECT_NE(server.LastRequest().find("; filename=\"" + hyou + ".txt\"\r\n\r\nupload"), std::string::npos)
        << server.LastRequest();
}

// ---- save transfer ---------------------------------------------------------------------------------

void SetModifiedTime(const std::string& path, int64_t seconds) {
    // Sets access and modification time to the same value; the result of utime is not checked.
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    utime(path.c_str(), &times);
}

// The smallest whole game state: the container and an empty id table.
const std::string kServerSave("BOWS\xe8\x03\0\0\0\0\0\0", 12);

// s.result is reset first, so a message from an earlier tag cannot pass for this one. t.done=1
// shows the script continued past the tag. The space in appname reaches the query as %20.
std::string Unison(const std::string& id, const std::string& pass = "secret",
                   const std::string& file = "slot1.dat") {
    return "[var name=s.result data=\"\"]\n[unison file=" + file +
           " server=\"http://127.0.0.1:PORT/sync\" appname=\"my game\" id=" + id + " pass=" + pass +
           "]\n[var name=t.done data=1]\n";
}

TEST(HttpGames, UnisonDownloadsUploadsOrLeavesAlone) {
    test::TestHttpServer server;
    // Modification time given to each local save; server times are offsets from it.
    const int64_t local = 1600000000;
    struct Case {
        const char* id;
        int64_t serverTime; // relative to the local file's time; none: no server copy
        bool serverCopy;
        std::string localAfter;
        std::string result;
        const char* lastRequest; // the last request line the server saw
    } cases[] = {
        {"down", +100, true, kServerSave, "",
         "GET /sync?mode=down&appname=my%20game&id=down&pass=secret&filename=slot1.dat"},
        {"up", -100, true, "LOCAL", "", "POST /sync"},
        {"same", 0, true, "LOCAL", "",
         "GET /sync?mode=info&appname=my%20game&id=same&pass=secret&filename=slot1.dat"},
        {"cut", +100, true, "LOCAL", "サーバとの通信中に問題が発生しました", nullptr},
        {"full", -100, true, "LOCAL", "容量オーバー", "POST /sync"},
        {"ngonly", 0, false, "LOCAL", "情報取得中にサーバが不正な応答を返しました", nullptr},
        {"garbage", 0, false, "LOCAL", "情報取得中にサーバが不正な応答を返しました", nullptr},
    };
    for (const Case& c : cases) {
        Game game;
        std::string save = game.dir.Write("slot1.dat", "LOCAL");
        SetModifiedTime(save, local);
        std::string folder = server.Store() / (std::string("server/") + c.id);
        if (c.serverCopy) {
            // The server's copy is stored with a ".time" sidecar holding its time in seconds.
            server.Store().Write(std::string("server/") + c.id + "/slot1.dat", kServerSave);
            server.Store().Write(std::string("server/") + c.id + "/slot1.dat.time",
                                 std::to_string(local + c.serverTime));
        }
        game.Play(Unison(c.id) + "[exit]\n", server.Port());
        EXPECT_EQ(game.status, 0) << c.id << game.output;
        EXPECT_EQ(game.Var("t.done"), "1") << c.id;
        EXPECT_EQ(game.Var("s.result"), c.result) << c.id;
        EXPECT_EQ(test::ReadFileBytes(save), c.localAfter) << c.id;
        std::string requests = server.Requests();
        if (c.lastRequest) {
            // Searching back from size-2 skips the final newline and finds the start of the last
            // line. For example, "A\nB\n" gives rfind('\n', 2) = 1, so the result is "B\n".
            std::string last = requests.substr(requests.rfind('\n', requests.size() - 2) + 1);
            EXPECT_EQ(last, std::string(c.lastRequest) + "\n") << c.id;
        }
    }
    // The upload carried the local file and its time stamp.
    EXPECT_EQ(test::ReadFileBytes(server.Store() / "server/up/slot1.dat"), "LOCAL");
    EXPECT_EQ(test::ReadFileBytes(server.Store() / "server/up/slot1.dat.time"), std::to_string(local));
}

// Only a complete 200 reply that reads whole as a save of the file's kind replaces it.
TEST(HttpGames, UnisonKeepsTheSaveUnlessTheReplyIsAWholeSave) {
    test::TestHttpServer server;
    // Same length as kServerSave but differing in its fourth byte, so it reads as a different save
    // kind.
    const std::string global("BOWG\xe8\x03\0\0\0\0\0\0", 12);
    struct Case {
        const char* id;
        const char* file;
        std::string serverCopy;
    } cases[] = {
        {"status201", "slot1.dat", kServerSave},
        {"status206", "slot1.dat", kServerSave},
        {"junk", "slot1.dat", "<html>gone</html>"},
        {"cutsave", "slot1.dat", kServerSave.substr(0, 10)},
        {"kind", "slot1.dat", global},
        {"kind", "saveg.dat", kServerSave},
    };
    for (const Case& c : cases) {
        Game game;
        // saveg.dat gets data of the global kind locally; the other cases get "LOCAL".
        const std::string local = c.file == std::string("saveg.dat") ? global : std::string("LOCAL");
        std::string save = game.dir.Write(c.file, local);
        SetModifiedTime(save, 1600000000);
        const std::string copy = std::string("server/") + c.id + "/" + c.file;
        server.Store().Write(copy, c.serverCopy);
        // A server time far in the future makes the engine choose a download in every case.
        server.Store().Write(copy + ".time", std::to_string(time(nullptr) + 100000));
        game.Play(Unison(c.id, "secret", c.file) + "[exit]\n", server.Port());
        EXPECT_EQ(game.Var("s.result"), "サーバから正しいセーブデータを受け取れませんでした")
            << c.id << game.output;
        // The engine itself may have written its global data since; never the server's bytes.
        EXPECT_NE(test::ReadFileBytes(save), c.serverCopy) << c.id;
        // Only plain "LOCAL" files can be compared exactly, since the engine may rewrite global
        // data itself.
        if (local == "LOCAL") {
            EXPECT_EQ(test::ReadFileBytes(save), local) << c.id;
        }
        // No partial download file may be left beside the save.
        EXPECT_FALSE(std::ifstream(save + ".part").good()) << c.id;
    }
}

TEST(HttpGames, UnisonUploadBodyAndSecrets) {
    test::TestHttpServer server;
    // DEBUG_LEVEL=3 gives the most verbose log, which must still not contain the password.
    Game game("DEBUG_MODE=1\nDEBUG_LEVEL=3\n");
    std::string save = game.dir.Write("saves/slot2.dat", std::string("BOW\0data", 8));
    SetModifiedTime(save, 1600000000);
    // Three tags in one run: a wrong password, a file name that leaves the save folder, and a real
    // upload of saves/slot2.dat. Each result is copied before the next tag resets it.
    game.Play(Unison("x", "wrong") + "[var name=t.wrong data=$s.result]\n" +
                  Unison("x", "secret", "../up.dat") + "[var name=t.outside data=$s.result]\n" +
                  Unison("body", "secret", "saves/slot2.dat") + "[exit]\n",
              server.Port());
    EXPECT_EQ(game.output.find("secret"), std::string::npos) << "the password reached the log:\n"
                                                             << game.output;
    EXPECT_NE(game.output.find("[unison] パスワードが違います"), std::string::npos) << game.output;
    EXPECT_EQ(game.Var("t.wrong"), "パスワードが違います");
    EXPECT_EQ(game.Var("t.outside"), "セーブデータフォルダの外を指すファイル名は使えません");

    std::string request = server.LastRequest();
    size_t at = request.find("boundary=");
    ASSERT_NE(at, std::string::npos);
    std::string b = request.substr(at + 9, request.find("\r\n", at) - at - 9);
    auto part = [&b](const std::string& name, const std::string& content) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + content +
               "\r\n";
    };
    // Form fields in order, then the file part. The "filename" field holds the base name, while
    // the part's filename keeps the relative path and adds an octet-stream type. The 8-byte
    // content keeps its NUL.
    std::string body = part("mode", "up") + part("appname", "my game") + part("id", "body") +
                       part("pass", "secret") + part("filename", "slot2.dat") +
                       part("filetime", "1600000000") + "--" + b +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"saves/slot2.dat\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" +
                       std::string("BOW\0data", 8) + "\r\n--" + b + "--\r\n";
    // Only the body after the blank line is compared, since the boundary is read from the header.
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
    EXPECT_EQ(game.Var("s.result"), "");
}

} // namespace

namespace {

// Global data set since the last click wait is still only in memory when `unison` runs.
TEST(HttpGames, UnisonKeepsGlobalDataInStepWithTheEngine) {
    test::TestHttpServer server;
    // A global file as another machine wrote it, newer than anything here.
    Game other;
    // The engine writes saveg.dat on exit, so this run produces a real global file holding
    // g.level=9.
    other.Play("[var name=g.level data=9]\n[exit]\n", server.Port());
    ASSERT_EQ(other.status, 0) << other.output;
    // Stored under id "down" with a future time, so it is newer and gets downloaded.
    server.Store().Write("server/down/saveg.dat", test::ReadFileBytes(other.dir / "saveg.dat"));
    server.Store().Write("server/down/saveg.dat.time", std::to_string(time(nullptr) + 100000));
    // Time 1 makes the local global data newer, so the "up" id uploads.
    server.Store().Write("server/up/saveg.dat", "OLD");
    server.Store().Write("server/up/saveg.dat.time", "1");

    // The download replaces what the engine holds, and the engine's exit does not write it back.
    Game down;
    // g.level=1 is set just before the tag. Reading 9 after it shows the download replaced the
    // engine's in-memory value.
    down.Play("[var name=g.level data=1]\n" + Unison("down", "secret", "saveg.dat") +
                  "[var name=t.level data=$g.level]\n[exit]\n",
              server.Port());
    EXPECT_EQ(down.Var("s.result"), "") << down.output;
    EXPECT_EQ(down.Var("t.level"), "9") << down.output;
    // A second run in the same folder still sees 9, so the first run's exit did not write the old
    // 1 back.
    down.Play("[var name=t.level data=$g.level]\n[exit]\n", server.Port());
    EXPECT_EQ(down.Var("t.level"), "9") << down.output;

    // The upload carries a value set a moment before the tag.
    Game up;
    // g.level=5 has not been saved when the tag runs. Finding g.level in the upload shows the
    // current value is sent.
    up.Play("[var name=g.level data=5]\n" + Unison("up", "secret", "saveg.dat") + "[exit]\n", server.Port());
    EXPECT_EQ(up.Var("s.result"), "") << up.output;
    EXPECT_NE(test::ReadFileBytes(server.Store() / "server/up/saveg.dat").find("g.level"), std::string::npos);
}

} // namespace
