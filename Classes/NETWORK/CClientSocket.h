// A TCP client connection with a queue of outgoing buffers, numeric error codes and, for https,
// a TLS session. It never blocks the caller in asynchronous mode: name resolution runs on a worker
// thread, connect and send are non-blocking, and each call does what it can and returns.
//
// Convention: functions returning bool return true on failure; the failure's code is GetErrorCode()
// (the table in CClientSocket.cpp) and GetSystemError() the operating system's error number.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "PLATFORM/PlatformNet.h"

namespace velmora {

class CClientSocket {
public:
    enum ConnectionState { kNotConnected = 0, kConnecting = 1, kConnected = 2 };

    CClientSocket(std::string host, uint16_t port);
    virtual ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // Queues `data` and flushes as far as possible.
    [[nodiscard]] bool Send(std::string data);
    // Resolves, connects (with TLS: shakes hands) and sends what the socket takes now.
    [[nodiscard]] bool Flush();
    // One read into the socket's own buffer: `data` and `length` stay valid until the next read. A
    // peer that closed is not a failure (length 0; PeerClosed() then tells). In asynchronous mode with
    // nothing there yet the code is 412 and the length 0.
    [[nodiscard]] bool ReceiveBlock(const char*& data, size_t& length);
    size_t PendingBytes() const;

    // 0: no timeout. The deadline starts with the first send and moves on with every byte that goes
    // or comes, so a slow but moving transfer never times out.
    void SetTimeout(uint32_t milliseconds) { m_timeout = milliseconds; }
    // A reply must bring at least kLowSpeedBytes in every window of this many milliseconds from its
    // first read on (code 376), so a server that trickles a byte at a time cannot hold a request
    // for ever. 0 turns the check off; tests shorten the window.
    static constexpr uint32_t kLowSpeedBytes = 1024;
    static constexpr uint32_t kLowSpeedWindowMs = 30000;
    void SetLowSpeedWindow(uint32_t milliseconds) { m_lowSpeedWindow = milliseconds; }
    void SetAsynchronous(bool on) { m_asynchronous = on; }
    void SetSecure(bool on) { m_secure = on; }
    bool IsSecure() const { return m_secure; }
    void SetCancel(bool on) { m_cancel = on; }
    void Close();
    // Points the socket at another server (a redirect); closes the connection.
    void Retarget(const std::string& host, uint16_t port, bool secure);

    int32_t GetErrorCode() const { return m_errorCode; }
    int32_t GetSystemError() const { return m_systemError; }
    // A readable reason where the code alone says little (TLS and certificate failures).
    const std::string& GetErrorText() const { return m_errorText; }
    bool PeerClosed() const { return m_peerClosed; }
    // Every byte received on this object so far (tells a caller whether a poll brought anything).
    uint64_t GetReceivedTotal() const { return m_receivedTotal; }
    int GetState() const { return m_state; }
    // Connected, and with https past the handshake: ready to carry requests.
    bool IsEstablished() const { return m_state == kConnected && !m_handshaking; }
    const std::string& GetHost() const { return m_host; }
    uint16_t GetPort() const { return m_port; }

    // Sleeps until the connection can make progress (an answer from the resolver, a connect, room
    // to send, bytes to read) or `milliseconds` pass. Lets a loop wait without spinning.
    void WaitForActivity(uint32_t milliseconds);

protected:
    // Records the failure and closes the connection; returns true (failure) for `return Fail(...)`.
    bool Fail(int32_t code, int32_t systemError, std::string text = std::string());
    bool TimedOut() const;
    void RenewDeadline();
    // The next read starts a new low-speed window (a new request).
    void RestartSpeedWindow() { m_windowStart = 0; }

private:
    [[nodiscard]] bool ResolveAddresses(bool& ready);
    [[nodiscard]] bool Connect(bool& ready);
    [[nodiscard]] bool FinishConnect(bool& ready);
    // After a read of `bytes` (0: nothing there): true when the reply has been too slow.
    bool TooSlow(size_t bytes);
    // Waits a moment in synchronous mode; false in asynchronous mode (the caller returns).
    bool WaitSynchronously();

    std::string m_host;
    uint16_t m_port;
    int32_t m_errorCode = 0;
    int32_t m_systemError = 0;
    std::string m_errorText;
    uint32_t m_timeout = 0;
    uint64_t m_deadline = 0;
    uint32_t m_lowSpeedWindow = kLowSpeedWindowMs;
    uint64_t m_windowStart = 0; // 0: no read yet
    uint64_t m_windowBytes = 0;
    Platform::SocketHandle m_socket = Platform::kInvalidSocket;
    int m_state = kNotConnected;
    bool m_cancel = false;
    bool m_asynchronous = false;
    bool m_secure = false;
    bool m_handshaking = false;
    bool m_tlsWantsRead = false;
    bool m_peerClosed = false;
    size_t m_sendOffset = 0;
    std::deque<std::string> m_queue;
    size_t m_receiveSize = 4096;
    uint64_t m_receivedTotal = 0;
    std::unique_ptr<char[]> m_receiveBuffer;

    Platform::CNameLookup m_lookup;
    bool m_lookupStarted = false;
    std::vector<Platform::NetAddress> m_addresses;
    size_t m_addressIndex = 0;
    std::unique_ptr<Platform::CTlsSession> m_tls;
};

} // namespace velmora
