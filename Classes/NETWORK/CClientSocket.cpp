// Error codes of the HTTP client (scripts see them in "%s(%d,%d)" messages):
//   111 host name not resolvable            149 socket creation failed
//   160 connection closed before the response was complete
//   174 timeout or cancel before connecting 200 connect failed
//   221 timeout or cancel while sending     230 status line is not "HTTP/x.y NNN"
//   231 status line not ended by CR LF      239 asynchronous send made no progress within the timeout
//   233 more than 10 interim (1xx) replies before the real one
//   251 header line without a name          265 header line not ended by CR LF
//   266 header section over 64 KiB          268 waiting on the socket failed
//   289 connection attempt failed (system error from the socket)
//   290 TLS handshake or certificate check failed (reason in GetErrorText)
//   305 more than 10 redirects              306 redirect refused (not http/https, or https to http)
//   317 send failed
//   319 transfer encoding other than chunked
//   330 Content-Length not a number or over the body limit
//   335 body over the limit (64 MiB in memory, 1 GiB to a file)
//   349, 364 writing a piece of a known-length (or close-delimited) body failed (open, write)
//   358 receive while not connected         374 timeout or cancel while receiving
//   376 reply slower than 1 KiB in 30 s
//   412 no data yet (asynchronous receive; not a failure)
//   423 receive failed                      440 chunk size line malformed or over the limit
//   442, 456 writing a chunk failed (open, write)
//   500 download to a file finished without any file written
#include "NETWORK/CClientSocket.h"

#include <algorithm>

namespace velmora {

namespace {
// Doubling stops here. A read this size is a fraction of a frame's time, so a caller that checks
// its time budget between reads keeps the frame rate during a large download.
const size_t kMaxReceiveSize = 256u << 10;
} // namespace

CClientSocket::CClientSocket(std::string host, uint16_t port) : m_host(std::move(host)), m_port(port) {}

CClientSocket::~CClientSocket() {
    Close();
}

void CClientSocket::Close() {
    m_tls.reset();
    Platform::CloseSocket(m_socket);
    m_socket = Platform::kInvalidSocket;
    m_state = kNotConnected;
    m_handshaking = false;
}

void CClientSocket::Retarget(const std::string& host, uint16_t port, bool secure) {
    Close();
    m_host = host;
    m_port = port;
    m_secure = secure;
    m_lookupStarted = false;
    m_addresses.clear();
    m_addressIndex = 0;
    m_peerClosed = false;
    m_queue.clear();
    m_sendOffset = 0;
}

bool CClientSocket::Fail(int32_t code, int32_t systemError, std::string text) {
    m_errorCode = code;
    m_systemError = systemError;
    m_errorText = std::move(text);
    Close();
    return true;
}

bool CClientSocket::TooSlow(size_t bytes) {
    if (m_lowSpeedWindow == 0) return false;
    const uint64_t now = Platform::MonotonicMs();
    if (m_windowStart == 0) {
        m_windowStart = now;
        m_windowBytes = 0;
    }
    m_windowBytes += bytes;
    if (now - m_windowStart < m_lowSpeedWindow) return false;
    if (m_windowBytes < kLowSpeedBytes) return true;
    m_windowStart = now;
    m_windowBytes = 0;
    return false;
}

bool CClientSocket::TimedOut() const {
    return m_timeout != 0 && Platform::MonotonicMs() >= m_deadline;
}

void CClientSocket::RenewDeadline() {
    m_deadline = Platform::MonotonicMs() + m_timeout;
}

size_t CClientSocket::PendingBytes() const {
    size_t total = 0;
    for (const std::string& b : m_queue)
        total += b.size();
    return total - std::min(total, m_sendOffset);
}

bool CClientSocket::Send(std::string data) {
    if (m_queue.empty() && m_state == kNotConnected) RenewDeadline();
    if (!data.empty()) m_queue.push_back(std::move(data));
    return Flush();
}

bool CClientSocket::WaitSynchronously() {
    if (m_asynchronous) return false;
    WaitForActivity(1);
    return true;
}

bool CClientSocket::ResolveAddresses(bool& ready) {
    ready = true;
    if (!m_addresses.empty()) return false;
    Platform::NetAddress numeric;
    if (!Platform::ParseNumericAddress(m_host, m_port, numeric)) {
        m_addresses.push_back(numeric);
        m_addressIndex = 0;
        return false;
    }
    if (m_host.empty()) return Fail(111, 0);
    if (!m_lookupStarted) {
        m_lookup.Start(m_host, m_port);
        m_lookupStarted = true;
    }
    for (;;) {
        int error = 0;
        switch (m_lookup.Poll(m_addresses, error)) {
        case Platform::CNameLookup::Status::Done:
            m_addressIndex = 0;
            return false;
        case Platform::CNameLookup::Status::Failed:
            m_lookupStarted = false;
            return Fail(111, error);
        default:
            break;
        }
        if (m_cancel || TimedOut()) return Fail(174, 0);
        if (!WaitSynchronously()) {
            ready = false;
            return false;
        }
    }
}

bool CClientSocket::Connect(bool& ready) {
    ready = true;
    if (m_state != kNotConnected) return false;
    if (m_cancel || TimedOut()) return Fail(174, 0);
    for (;;) {
        const Platform::NetAddress& address = m_addresses[m_addressIndex];
        int error = 0;
        m_socket = Platform::OpenStreamSocket(address.family, error);
        if (m_socket == Platform::kInvalidSocket) return Fail(149, error);
        int rc = Platform::StartConnect(m_socket, address, error);
        if (rc >= 0) {
            m_state = rc == 0 ? kConnected : kConnecting;
            break;
        }
        Close();
        if (m_addressIndex + 1 >= m_addresses.size()) return Fail(200, error);
        ++m_addressIndex; // "localhost" may answer on ::1 or on 127.0.0.1 only
    }
    if (m_state == kConnected && m_secure) return FinishConnect(ready);
    if (m_state == kConnecting && m_asynchronous) ready = false;
    return false;
}

// The connect completed (or the socket says why not); https then starts its handshake.
bool CClientSocket::FinishConnect(bool& ready) {
    ready = true;
    if (m_state == kConnecting) {
        int error = Platform::GetPendingSocketError(m_socket);
        if (error != 0) {
            if (m_addressIndex + 1 < m_addresses.size()) {
                Close();
                ++m_addressIndex;
                return Connect(ready);
            }
            return Fail(289, error);
        }
        m_state = kConnected;
        RenewDeadline();
        if (!m_secure) return false;
    }
    if (!m_tls && m_secure) {
        std::string reason;
        m_tls = Platform::CTlsSession::Create(m_socket, m_host, reason);
        if (!m_tls) return Fail(290, 0, reason);
        m_handshaking = true;
    }
    while (m_handshaking) {
        if (m_cancel || TimedOut()) return Fail(221, 0);
        switch (m_tls->Handshake()) {
        case Platform::CTlsSession::Result::Ok:
            m_handshaking = false;
            RenewDeadline();
            return false;
        case Platform::CTlsSession::Result::WantRead:
        case Platform::CTlsSession::Result::WantWrite:
            m_tlsWantsRead = true;
            if (!WaitSynchronously()) {
                ready = false;
                return false;
            }
            break;
        default:
            return Fail(290, 0, m_tls->GetError());
        }
    }
    return false;
}

bool CClientSocket::Flush() {
    // Nothing queued and nothing half done: a closed socket is not opened again for nothing.
    if (m_queue.empty() && !m_handshaking && m_state != kConnecting) return false;
    bool ready = true;
    if (ResolveAddresses(ready)) return true;
    if (!ready) return false;
    if (Connect(ready)) return true;
    if (!ready) return false;

    while (!m_queue.empty() || m_state != kConnected || m_handshaking) {
        if (m_cancel) return Fail(221, 0);
        if (TimedOut()) return Fail(m_asynchronous && m_state == kConnected ? 239 : 221, 0);
        if (m_state == kConnecting) {
            int error = 0;
            int mask = Platform::WaitSocket(m_socket, false, true, 0, error);
            if (mask < 0) return Fail(268, error);
            if (mask == 0) {
                if (!WaitSynchronously()) return false;
                continue;
            }
            if (FinishConnect(ready)) return true;
            if (!ready) return false;
            continue;
        }
        if (m_handshaking) {
            if (FinishConnect(ready)) return true;
            if (!ready) return false;
            continue;
        }
        const std::string& front = m_queue.front();
        const char* data = front.data() + m_sendOffset;
        size_t left = front.size() - m_sendOffset;
        size_t sent = 0;
        int error = 0;
        bool wouldBlock = false;
        if (m_tls) {
            auto r = m_tls->Write(data, left, sent);
            if (r == Platform::CTlsSession::Result::WantRead ||
                r == Platform::CTlsSession::Result::WantWrite) {
                m_tlsWantsRead = r == Platform::CTlsSession::Result::WantRead;
                wouldBlock = true;
            } else if (r != Platform::CTlsSession::Result::Ok) {
                return Fail(317, 0, m_tls->GetError());
            }
        } else {
            long n = Platform::SocketSend(m_socket, data, left, error);
            if (n < 0) {
                if (!Platform::IsWouldBlock(error)) return Fail(317, error);
                wouldBlock = true;
            } else {
                sent = static_cast<size_t>(n);
            }
        }
        if (wouldBlock) {
            if (!WaitSynchronously()) return false;
            continue;
        }
        if (sent > 0) RenewDeadline();
        m_sendOffset += sent;
        if (m_sendOffset >= front.size()) {
            m_queue.pop_front();
            m_sendOffset = 0;
        }
    }
    return false;
}

bool CClientSocket::ReceiveBlock(const char*& data, size_t& length) {
    data = nullptr;
    length = 0;
    if (m_state != kConnected || m_handshaking) return Fail(358, 0);
    // Allocated once and never cleared: pages the kernel has written stay mapped for the next
    // read, and pages a short response never reaches are never touched.
    if (!m_receiveBuffer) m_receiveBuffer.reset(new char[kMaxReceiveSize]);
    for (;;) {
        if (m_cancel || TimedOut()) return Fail(374, 0);
        size_t n = 0;
        bool wouldBlock = false;
        if (m_tls) {
            auto r = m_tls->Read(m_receiveBuffer.get(), m_receiveSize, n);
            if (r == Platform::CTlsSession::Result::Closed) {
                n = 0;
            } else if (r == Platform::CTlsSession::Result::WantRead ||
                       r == Platform::CTlsSession::Result::WantWrite) {
                m_tlsWantsRead = r == Platform::CTlsSession::Result::WantRead;
                wouldBlock = true;
            } else if (r != Platform::CTlsSession::Result::Ok) {
                return Fail(423, 0, m_tls->GetError());
            }
        } else {
            int error = 0;
            long rc = Platform::SocketReceive(m_socket, m_receiveBuffer.get(), m_receiveSize, error);
            if (rc < 0) {
                if (!Platform::IsWouldBlock(error)) return Fail(423, error);
                wouldBlock = true;
            } else {
                n = static_cast<size_t>(rc);
            }
        }
        // Judged after the read, not before: bytes that waited in the system's buffer through a
        // long frame count for the window they arrived in.
        if ((wouldBlock || n > 0) && TooSlow(n)) return Fail(376, 0);
        if (wouldBlock) {
            if (m_asynchronous) {
                m_errorCode = 412;
                return false;
            }
            WaitForActivity(1);
            continue;
        }
        if (n == 0) {
            m_peerClosed = true;
            Close();
            return false;
        }
        data = m_receiveBuffer.get();
        length = n;
        m_receivedTotal += n;
        if (n == m_receiveSize) m_receiveSize = std::min(m_receiveSize * 2, kMaxReceiveSize);
        RenewDeadline();
        return false;
    }
}

void CClientSocket::WaitForActivity(uint32_t milliseconds) {
    if (m_lookupStarted && m_addresses.empty()) {
        m_lookup.Wait(milliseconds);
        return;
    }
    if (m_socket == Platform::kInvalidSocket) return;
    if (m_tls && m_tls->Pending() > 0) return;
    bool write = m_state == kConnecting || (!m_queue.empty() && !(m_tls && m_tlsWantsRead));
    bool read = !write || m_handshaking;
    int error = 0;
    (void)Platform::WaitSocket(m_socket, read, write, milliseconds, error);
    m_tlsWantsRead = false;
}

} // namespace velmora
