// TLS client sessions on OpenSSL (libssl), on non-blocking sockets.
#include <cstdlib>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "PLATFORM/PlatformNet.h"

namespace velmora {
namespace Platform {

namespace {

// Returns the oldest queued OpenSSL error as text and empties the rest of this thread's queue, so
// a later failure never shows a stale reason. `fallback` is used when the queue was empty.
std::string LastOpenSslError(const char* fallback) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// One context for the process: loading the trust store costs milliseconds and is done once.
SSL_CTX* ClientContext(std::string& error) {
    static std::string s_error;
    // Built by the first call only, so a failed start is never retried: every later call gets the
    // same null context and saved message. `error` is set empty when all went well.
    static SSL_CTX* s_context = [] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx) {
            s_error = LastOpenSslError("TLS cannot start");
            return ctx;
        }
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        // With no callback, a chain that does not verify against the trust store makes the
        // handshake fail.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        // A server that just closes the connection after a body ends it the way plain HTTP does;
        // bodies with a length or chunks still detect a cut.
        SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
        // The send queue resumes a buffer at its own offset.
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // A missing system trust store is not fatal; its queued error is cleared so it cannot pose
        // as the reason for a later failure.
        if (SSL_CTX_set_default_verify_paths(ctx) != 1) ERR_clear_error();
        const char* extra = std::getenv("VELMORA_EXTRA_CA_FILE");
        // An extra file that is set but cannot be read fails the whole context rather than going
        // on without it.
        if (extra && *extra && SSL_CTX_load_verify_locations(ctx, extra, nullptr) != 1) {
            s_error =
                std::string("VELMORA_EXTRA_CA_FILE ") + extra + ": " + LastOpenSslError("cannot be read");
            SSL_CTX_free(ctx);
            return static_cast<SSL_CTX*>(nullptr);
        }
        return ctx;
    }();
    error = s_error;
    return s_context;
}

} // namespace

CTlsSession::~CTlsSession() {
    if (m_ssl) SSL_free(static_cast<SSL*>(m_ssl));
}

std::unique_ptr<CTlsSession> CTlsSession::Create(SocketHandle socket, const std::string& host,
                                                 std::string& error) {
    SSL_CTX* ctx = ClientContext(error);
    if (!ctx) return nullptr;
    SSL* ssl = SSL_new(ctx);
    if (!ssl) {
        error = LastOpenSslError("TLS session cannot be made");
        return nullptr;
    }
    // The session owns the SSL object from here, so each early return below frees it through the
    // destructor.
    std::unique_ptr<CTlsSession> session(new CTlsSession());
    session->m_ssl = ssl;
    bool bad = SSL_set_fd(ssl, socket) != 1;
    // An address literal sends no SNI and is matched against the certificate's IP entries; a host
    // name is sent as SNI and matched as a name.
    if (IsNumericAddress(host)) {
        bad = bad || X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1;
    } else {
        bad = bad || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1;
        bad = bad || SSL_set1_host(ssl, host.c_str()) != 1;
    }
    if (bad) {
        error = LastOpenSslError("TLS session cannot be set up");
        return nullptr;
    }
    return session;
}

// WantRead and WantWrite tell the caller to wait on the socket and repeat the same call. A
// certificate verify error is reported ahead of the queued error, as the more telling reason.
CTlsSession::Result CTlsSession::Translate(int ret) {
    SSL* ssl = static_cast<SSL*>(m_ssl);
    switch (SSL_get_error(ssl, ret)) {
    case SSL_ERROR_WANT_READ:
        return Result::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return Result::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return Result::Closed;
    default:
        break;
    }
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
        m_error = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
        ERR_clear_error();
    } else {
        m_error = LastOpenSslError("TLS connection failed");
    }
    return Result::Failed;
}

CTlsSession::Result CTlsSession::Handshake() {
    int ret = SSL_connect(static_cast<SSL*>(m_ssl));
    return ret == 1 ? Result::Ok : Translate(ret);
}

// With partial writes on, Ok may come with `written` below `length`; the caller resends from that
// offset.
CTlsSession::Result CTlsSession::Write(const void* data, size_t length, size_t& written) {
    written = 0;
    int ret = SSL_write_ex(static_cast<SSL*>(m_ssl), data, length, &written);
    return ret == 1 ? Result::Ok : Translate(ret);
}

CTlsSession::Result CTlsSession::Read(void* buffer, size_t length, size_t& read) {
    read = 0;
    int ret = SSL_read_ex(static_cast<SSL*>(m_ssl), buffer, length, &read);
    return ret == 1 ? Result::Ok : Translate(ret);
}

// Counts bytes already decrypted and buffered. The socket shows no readiness for them, so they
// must be read before waiting on it.
size_t CTlsSession::Pending() const {
    return static_cast<size_t>(SSL_pending(static_cast<SSL*>(m_ssl)));
}

} // namespace Platform
} // namespace velmora
