// TCP sockets and name resolution on POSIX.
#include "PLATFORM/PlatformNet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace velmora {
namespace Platform {

// Seconds times 1000 plus whole milliseconds of the nanoseconds: 5 s and 250000000 ns give 5250.
uint64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool ParseNumericAddress(const std::string& host, uint16_t port, NetAddress& out) {
    // Cleared first, so a failed parse leaves length 0 and family 0.
    out = NetAddress();
    sockaddr_in v4{};
    // IPv4 is tried first; "::1" fails it and is parsed as IPv6 below.
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        std::memcpy(out.storage, &v4, sizeof v4);
        out.length = sizeof v4;
        out.family = AF_INET;
        return false;
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        std::memcpy(out.storage, &v6, sizeof v6);
        out.length = sizeof v6;
        out.family = AF_INET6;
        return false;
    }
    return true;
}

bool IsNumericAddress(const std::string& host) {
    NetAddress unused;
    // Inverts ParseNumericAddress's true-on-failure result; the port does not matter here.
    return !ParseNumericAddress(host, 0, unused);
}

// Shared by the lookup object and its worker thread. Every field is read and written only under
// `mutex`, and `done` wakes Wait when the worker finishes.
struct CNameLookup::State {
    std::mutex mutex;
    std::condition_variable done;
    Status status = Status::Idle;
    std::vector<NetAddress> addresses;
    int error = 0;
};

CNameLookup::CNameLookup() : m_state(std::make_shared<State>()) {}
CNameLookup::~CNameLookup() = default;

void CNameLookup::Start(const std::string& host, uint16_t port) {
    // A fresh state per lookup: a worker still running for an earlier one writes only its own.
    m_state = std::make_shared<State>();
    // Set before the thread starts, so a Poll right after Start already sees Pending.
    m_state->status = Status::Pending;
    // The worker owns its own reference, so the state outlives a CNameLookup that was replaced or
    // dropped.
    std::shared_ptr<State> state = m_state;
    std::thread([state, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // AI_ADDRCONFIG asks only for the families this machine has addresses configured for.
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* list = nullptr;
        std::string service = std::to_string(port);
        int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        std::vector<NetAddress> found;
        for (addrinfo* a = list; rc == 0 && a; a = a->ai_next) {
            // Skips families other than IPv4 and IPv6, and any address too long for the 128-byte
            // storage.
            if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
                a->ai_addrlen > sizeof(NetAddress::storage))
                continue;
            NetAddress address;
            std::memcpy(address.storage, a->ai_addr, a->ai_addrlen);
            address.length = static_cast<uint32_t>(a->ai_addrlen);
            address.family = a->ai_family;
            found.push_back(address);
        }
        if (list) freeaddrinfo(list);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->addresses = std::move(found);
        state->error = rc;
        // Failed whenever no address survived, even with rc 0; in that case `error` is 0.
        state->status = state->addresses.empty() ? Status::Failed : Status::Done;
        state->done.notify_all();
    }).detach();
}

CNameLookup::Status CNameLookup::Poll(std::vector<NetAddress>& out, int& error) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // `out` is left alone unless Done; `error` is always copied.
    if (m_state->status == Status::Done) out = m_state->addresses;
    error = m_state->error;
    return m_state->status;
}

void CNameLookup::Wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // The predicate covers spurious wake-ups. Idle counts as not pending, so waiting on a lookup
    // that was never started returns at once.
    m_state->done.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return m_state->status != Status::Pending; });
}

SocketHandle OpenStreamSocket(int family, int& error) {
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        error = errno;
        return kInvalidSocket;
    }
    linger off{};
    // A zeroed linger structure turns lingering off, so close returns without waiting for unsent
    // data.
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    error = 0;
    return fd;
}

int StartConnect(SocketHandle socket, const NetAddress& address, int& error) {
    if (connect(socket, reinterpret_cast<const sockaddr*>(address.storage), address.length) == 0) return 0;
    error = errno;
    // EINPROGRESS is the normal answer for a non-blocking socket. After EINTR the connect also
    // goes on in the background, so both mean in progress. Completion shows as writable in
    // WaitSocket, and the result then comes from GetPendingSocketError.
    if (error == EINPROGRESS || error == EINTR) return 1;
    return -1;
}

int GetPendingSocketError(SocketHandle socket) {
    int value = 0;
    socklen_t length = sizeof value;
    // If getsockopt itself fails, its own errno is returned as the error.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return errno;
    return value;
}

int WaitSocket(SocketHandle socket, bool read, bool write, uint32_t milliseconds, int& error) {
    pollfd p{};
    p.fd = socket;
    p.events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    int rc = poll(&p, 1, static_cast<int>(milliseconds));
    if (rc < 0) {
        error = errno;
        // An interrupted poll reports nothing ready rather than failure.
        return error == EINTR ? 0 : -1;
    }
    int mask = 0;
    if (p.revents & POLLIN) mask |= 1;
    if (p.revents & POLLOUT) mask |= 2;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) mask |= 4;
    return mask;
}

SocketHandle OpenListeningSocket(const NetAddress& address, int backlog, int& stage, int& error) {
    // The stage is advanced just before each step, so on failure it names the step that failed.
    stage = 0;
    SocketHandle fd = OpenStreamSocket(address.family, error);
    if (fd == kInvalidSocket) return fd;
    int one = 1;
    // Address reuse lets a restarted listener bind while old connections on the port linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The IPv6 listener must not also claim the IPv4 port: that one has its own socket.
    if (address.family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    stage = 1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(address.storage), address.length) != 0) {
        error = errno;
        close(fd);
        return kInvalidSocket;
    }
    stage = 2;
    if (listen(fd, backlog) != 0) {
        error = errno;
        close(fd);
        return kInvalidSocket;
    }
    error = 0;
    return fd;
}

SocketHandle AcceptConnection(SocketHandle listener, std::string& peer, int& error) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // accept4 makes the new socket non-blocking and close-on-exec in the same call.
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return kInvalidSocket;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = from.ss_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&from)->sin_addr);
    // `peer` is empty when the address cannot be turned into text.
    peer = inet_ntop(from.ss_family, raw, text, sizeof text) ? text : "";
    error = 0;
    return fd;
}

// If epoll_create1 fails, m_handle stays -1: Watch reports failure, Forget does nothing and Wait
// returns -1 with EBADF.
CSocketPoller::CSocketPoller() : m_handle(epoll_create1(EPOLL_CLOEXEC)) {}

CSocketPoller::~CSocketPoller() {
    if (m_handle >= 0) close(m_handle);
}

bool CSocketPoller::Watch(SocketHandle socket, bool read, bool write) {
    if (m_handle < 0) return true;
    epoll_event e{};
    e.events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
    e.data.fd = socket;
    // Modify first and add only if that fails, so one call both starts and changes a watch. epoll
    // reports errors and hang-ups even when neither read nor write is asked for.
    if (epoll_ctl(m_handle, EPOLL_CTL_MOD, socket, &e) == 0) return false;
    return epoll_ctl(m_handle, EPOLL_CTL_ADD, socket, &e) != 0;
}

void CSocketPoller::Forget(SocketHandle socket) {
    if (m_handle >= 0) epoll_ctl(m_handle, EPOLL_CTL_DEL, socket, nullptr);
}

int CSocketPoller::Wait(std::vector<SocketPoll>& ready, uint32_t milliseconds, int& error) {
    ready.clear();
    if (m_handle < 0) {
        error = EBADF;
        return -1;
    }
    // At most 64 sockets per call. Ready sockets not reported stay ready, because the watches are
    // level-triggered, and come back on the next Wait.
    epoll_event events[64];
    int n = epoll_wait(m_handle, events, 64, static_cast<int>(milliseconds));
    if (n < 0) {
        error = errno;
        return error == EINTR ? 0 : -1;
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t r = events[i].events;
        SocketPoll p;
        p.socket = events[i].data.fd;
        // The same mask as WaitSocket, so EPOLLIN with EPOLLHUP gives 1 | 4 = 5.
        p.ready = ((r & EPOLLIN) ? 1 : 0) | ((r & EPOLLOUT) ? 2 : 0) | ((r & (EPOLLERR | EPOLLHUP)) ? 4 : 0);
        ready.push_back(p);
    }
    return n;
}

long SocketSend(SocketHandle socket, const void* data, size_t length, int& error) {
    // With MSG_NOSIGNAL, sending to a peer that has closed fails with EPIPE instead of raising
    // SIGPIPE.
    ssize_t n = send(socket, data, length, MSG_NOSIGNAL);
    if (n < 0) error = errno;
    return static_cast<long>(n);
}

long SocketReceive(SocketHandle socket, void* buffer, size_t length, int& error) {
    ssize_t n = recv(socket, buffer, length, 0);
    if (n < 0) error = errno;
    return static_cast<long>(n);
}

bool IsWouldBlock(int error) {
    // EINTR counts here, so an interrupted call is simply tried again later, like a full or empty
    // buffer.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

void CloseSocket(SocketHandle socket) {
    if (socket == kInvalidSocket) return;
    // shutdown acts on the connection itself, so the peer sees it end even if another descriptor
    // still refers to the socket.
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

std::string SocketErrorText(int error) {
    return std::strerror(error);
}

} // namespace Platform
} // namespace velmora
