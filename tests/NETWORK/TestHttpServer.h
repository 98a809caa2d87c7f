// The test HTTP server (http_server.py) started for one test on 127.0.0.1 (or ::1) and stopped
// when the object goes away. With a certificate it speaks https.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "support/TestSupport.h"

namespace velmora {
namespace test {

class TestHttpServer {
public:
    struct Options {
        bool ipv6 = false;
        std::string certificate, key; // https when set
    };

    TestHttpServer() : TestHttpServer(Options{false, {}, {}}) {}
    explicit TestHttpServer(const Options& options) {
        std::string command = std::string("exec python3 '") + VELMORA_TEST_DIR +
                              "/NETWORK/http_server.py' '" + m_store.Path() + "'";
        if (options.ipv6) command += " --v6";
        if (!options.certificate.empty())
            command += " --tls '" + options.certificate + "' '" + options.key + "'";
        m_pipe = popen(command.c_str(), "r");
        if (m_pipe && std::fscanf(m_pipe, "%d %d", &m_port, &m_pid) != 2) m_port = 0;
    }
    ~TestHttpServer() {
        if (m_pid > 0) kill(m_pid, SIGTERM);
        if (m_pipe) pclose(m_pipe);
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return m_port; }
    // The server's folder: requests.log, last_request.bin and the save-transfer copies.
    const TempDir& Store() const { return m_store; }
    std::string Requests() const { return ReadFileBytes(m_store / "requests.log"); }
    std::string LastRequest() const { return ReadFileBytes(m_store / "last_request.bin"); }

private:
    TempDir m_store;
    FILE* m_pipe = nullptr;
    int m_port = 0;
    int m_pid = 0;
};

} // namespace test
} // namespace velmora
