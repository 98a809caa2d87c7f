// The platform layer's network part: TCP client sockets (always non-blocking), name resolution off
// the frame loop, and TLS. The HTTP client in Classes/NETWORK is written on these alone.
//
// Error numbers are the operating system's (errno values here); 0 means none.
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace Platform {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// Milliseconds from a steady clock that never jumps with the wall clock (network deadlines).
uint64_t MonotonicMs();

// An address to connect to (IPv4 or IPv6), opaque outside the platform layer.
struct NetAddress {
    uint8_t storage[128] = {};
    uint32_t length = 0;
    int family = 0;
};

// A numeric IPv4 or IPv6 address ("127.0.0.1", "::1"); true when `host` is not one.
[[nodiscard]] bool ParseNumericAddress(const std::string& host, uint16_t port, NetAddress& out);
bool IsNumericAddress(const std::string& host);

// Resolves a host name on a worker thread, so a slow or dead name server never holds a frame.
// Dropping the object while the worker runs is safe: the worker finishes on its own and its answer
// is thrown away.
class CNameLookup {
public:
    enum class Status { Idle, Pending, Done, Failed };
    CNameLookup();
    ~CNameLookup();
    CNameLookup(const CNameLookup&) = delete;
    CNameLookup& operator=(const CNameLookup&) = delete;

    void Start(const std::string& host, uint16_t port);
    // Done: `out` holds the addresses in the resolver's order (IPv6 and IPv4 as the system prefers).
    // Failed: `error` holds the resolver's error code.
    Status Poll(std::vector<NetAddress>& out, int& error);
    // Blocks until the answer is there or `milliseconds` have passed.
    void Wait(uint32_t milliseconds);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// A TCP socket for `family`, non-blocking, lingering off, Nagle off, no SIGPIPE on writes.
SocketHandle OpenStreamSocket(int family, int& error);
// Starts a connect: 0 connected at once, 1 in progress, -1 failed (`error` set).
int StartConnect(SocketHandle socket, const NetAddress& address, int& error);
// The socket's pending error (SO_ERROR); 0 when none.
int GetPendingSocketError(SocketHandle socket);
// Waits up to `milliseconds` (0: just looks). Returns a mask (1 readable, 2 writable, 4 error or
// hang-up), 0 when nothing is ready, -1 on failure of the wait itself (`error` set).
int WaitSocket(SocketHandle socket, bool read, bool write, uint32_t milliseconds, int& error);
// Bytes sent or received, or -1 with `error` set (IsWouldBlock tells a full/empty buffer). A receive
// of 0 means the peer closed.
long SocketSend(SocketHandle socket, const void* data, size_t length, int& error);
long SocketReceive(SocketHandle socket, void* buffer, size_t length, int& error);
bool IsWouldBlock(int error);
// A listening TCP socket on `address` (non-blocking, address reuse on, Nagle off). On failure
// `stage` tells the step that failed: 0 creating the socket, 1 binding, 2 listening.
SocketHandle OpenListeningSocket(const NetAddress& address, int backlog, int& stage, int& error);
// One waiting connection, non-blocking with Nagle off; kInvalidSocket with `error` set when none
// (IsWouldBlock) or on failure. `peer` gets the caller's numeric address.
SocketHandle AcceptConnection(SocketHandle listener, std::string& peer, int& error);
// A socket with something to do, and what (the mask WaitSocket returns).
struct SocketPoll {
    SocketHandle socket = kInvalidSocket;
    int ready = 0;
};
// Sockets watched across frames (epoll): the cost of a wait does not grow with sockets that stay
// idle, so a server holding many quiet connections costs the frame loop next to nothing.
class CSocketPoller {
public:
    CSocketPoller();
    ~CSocketPoller();
    CSocketPoller(const CSocketPoller&) = delete;
    CSocketPoller& operator=(const CSocketPoller&) = delete;

    // Starts watching `socket`, or changes what is watched; true on failure.
    [[nodiscard]] bool Watch(SocketHandle socket, bool read, bool write);
    // Before the socket is closed.
    void Forget(SocketHandle socket);
    // Waits up to `milliseconds` (0: just looks; with nothing watched it only sleeps); `ready` gets
    // the sockets with something to do. Returns their number, or -1 with `error` set.
    int Wait(std::vector<SocketPoll>& ready, uint32_t milliseconds, int& error);

private:
    int m_handle = -1;
};

// Shuts both directions down, then closes.
void CloseSocket(SocketHandle socket);
std::string SocketErrorText(int error);

// TLS over a connected socket, with the certificate chain checked against the system's trust
// store and the certificate's names (or IP addresses) checked against the host. The variable
// VELMORA_EXTRA_CA_FILE may name a PEM file of further trusted authorities (tests trust their own
// test authority this way); there is no switch that turns checking off.
class CTlsSession {
public:
    enum class Result { Ok, WantRead, WantWrite, Closed, Failed };
    ~CTlsSession();
    CTlsSession(const CTlsSession&) = delete;
    CTlsSession& operator=(const CTlsSession&) = delete;

    // A session for `socket` (not owned) talking to `host`; null with `error` when TLS cannot start.
    static std::unique_ptr<CTlsSession> Create(SocketHandle socket, const std::string& host,
                                               std::string& error);
    Result Handshake();
    Result Write(const void* data, size_t length, size_t& written);
    Result Read(void* buffer, size_t length, size_t& read);
    // Bytes already decrypted and waiting to be read (the socket may look idle meanwhile).
    size_t Pending() const;
    // Why the last call failed (for example the certificate check's reason).
    const std::string& GetError() const { return m_error; }

private:
    CTlsSession() = default;
    Result Translate(int ret);

    void* m_ssl = nullptr;
    std::string m_error;
};

} // namespace Platform
} // namespace velmora
