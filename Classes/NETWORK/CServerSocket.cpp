#include "NETWORK/CServerSocket.h"

#include <algorithm>

namespace velmora {

namespace {

// What one connection may have waiting to be sent: the longest answer (every variable of a big
// game) fits many times over, while a client that asks and never reads is cut off.
const size_t kMaxQueuedBytes = 16u << 20;
const int kBacklog = 128;
const uint64_t kListenRetryMs = 1000;

} // namespace

CActor::CActor(Platform::SocketHandle socket, std::string peer) : m_socket(socket), m_peer(std::move(peer)) {}

CActor::~CActor() {
    if (m_socket != Platform::kInvalidSocket) Platform::CloseSocket(m_socket);
}

bool CActor::OnReceive(const char* data, size_t length) { return Queue(data, length); }

bool CActor::Queue(const void* data, size_t length) {
    if (length == 0) return false;
    if (m_queuedBytes + length > kMaxQueuedBytes) return true;
    m_queue.emplace_back(static_cast<const char*>(data), length);
    m_queuedBytes += length;
    return false;
}

bool CActor::Flush() {
    while (!m_queue.empty()) {
        const std::string& front = m_queue.front();
        int error = 0;
        long n = Platform::SocketSend(m_socket, front.data() + m_sendOffset, front.size() - m_sendOffset, error);
        if (n < 0) {
            if (Platform::IsWouldBlock(error)) return false;
            m_errorCode = 94;
            m_systemError = error;
            return true;
        }
        m_sendOffset += static_cast<size_t>(n);
        m_queuedBytes -= static_cast<size_t>(n);
        if (m_sendOffset == front.size()) {
            m_queue.pop_front();
            m_sendOffset = 0;
        }
    }
    return false;
}

bool CActor::Receive() {
    char buffer[4096];
    int error = 0;
    long n = Platform::SocketReceive(m_socket, buffer, sizeof buffer - 1, error);
    if (n < 0) {
        if (Platform::IsWouldBlock(error)) return false;
        m_errorCode = 66;
        m_systemError = error;
        return true;
    }
    if (n == 0) return true;
    buffer[n] = 0;
    return OnReceive(buffer, static_cast<size_t>(n));
}

CServerSocket::CServerSocket(CActorFactory& factory, uint16_t port) : m_factory(factory), m_port(port) {}

CServerSocket::~CServerSocket() { CloseAll(); }

void CServerSocket::CloseAll() {
    for (const auto& entry : m_actors)
        m_poller.Forget(entry.first);
    m_actors.clear();
    for (Platform::SocketHandle s : m_listeners) {
        m_poller.Forget(s);
        Platform::CloseSocket(s);
    }
    m_listeners.clear();
}

bool CServerSocket::Listen() {
    // Loopback only: the server answers questions about the game and runs Lua sent to it, which
    // nobody but the machine's own user may do.
    struct Bind {
        const char* address;
        bool required;
    } const binds[] = {{"127.0.0.1", true}, {"::1", false}};
    for (const Bind& b : binds) {
        Platform::NetAddress address;
        if (Platform::ParseNumericAddress(b.address, m_port, address)) continue;
        int stage = 0;
        int error = 0;
        Platform::SocketHandle s = Platform::OpenListeningSocket(address, kBacklog, stage, error);
        if (s == Platform::kInvalidSocket) {
            if (!b.required) continue; // a machine without IPv6 still gets the IPv4 server
            m_errorCode = stage == 0 ? 175 : stage == 1 ? 203 : 209;
            m_systemError = error;
            CloseAll();
            return true;
        }
        if (m_poller.Watch(s, true, false)) {
            m_errorCode = 175;
            m_systemError = 0;
            Platform::CloseSocket(s);
            CloseAll();
            return true;
        }
        m_listeners.push_back(s);
    }
    return false;
}

void CServerSocket::Drop(Platform::SocketHandle socket) {
    m_poller.Forget(socket);
    m_actors.erase(socket);
}

void CServerSocket::DropIdle(uint64_t now) {
    if (m_idleTimeoutMs == 0) return;
    for (auto it = m_actors.begin(); it != m_actors.end();) {
        // Added, not subtracted: a connection accepted after `now` was read must not wrap round.
        if (it->second->lastActivityMs + m_idleTimeoutMs > now) {
            ++it;
            continue;
        }
        // A connection opened and left (a browser's spare one, a stuck client) holds a descriptor
        // and one of the 64 places.
        m_poller.Forget(it->first);
        it = m_actors.erase(it);
    }
}

void CServerSocket::Accept(Platform::SocketHandle listener) {
    for (;;) {
        std::string peer;
        int error = 0;
        Platform::SocketHandle s = Platform::AcceptConnection(listener, peer, error);
        if (s == Platform::kInvalidSocket) {
            if (!Platform::IsWouldBlock(error)) {
                m_errorCode = 271;
                m_systemError = error;
            }
            return;
        }
        if (m_actors.size() >= kMaxActors) {
            auto oldest = std::min_element(m_actors.begin(), m_actors.end(), [](const auto& a, const auto& b) {
                return a.second->lastActivityMs < b.second->lastActivityMs;
            });
            Drop(oldest->first);
        }
        std::unique_ptr<CActor> actor = m_factory.CreateActor(s, peer);
        if (!actor) {
            Platform::CloseSocket(s);
            continue;
        }
        actor->lastActivityMs = Platform::MonotonicMs();
        if (m_poller.Watch(s, true, false)) continue; // dropped unwatched: it would never be heard
        m_actors[s] = std::move(actor);
    }
}

void CServerSocket::Poll(uint32_t waitMs) {
    int error = 0;
    if (m_listeners.empty()) {
        // A port another program holds is tried again each second, not each frame.
        const uint64_t now = Platform::MonotonicMs();
        if (now < m_nextListenMs || Listen()) {
            if (now >= m_nextListenMs) m_nextListenMs = now + kListenRetryMs;
            (void)m_poller.Wait(m_ready, waitMs, error); // nothing is watched: a headless frame still sleeps
            return;
        }
    }
    for (const auto& [s, actor] : m_actors) {
        const bool write = actor->HasOutput();
        if (write != actor->watchedForWrite && !m_poller.Watch(s, true, write)) actor->watchedForWrite = write;
    }
    if (m_poller.Wait(m_ready, waitMs, error) <= 0) {
        DropIdle(Platform::MonotonicMs());
        return;
    }
    const uint64_t now = Platform::MonotonicMs();
    for (const Platform::SocketPoll& item : m_ready) {
        if (std::find(m_listeners.begin(), m_listeners.end(), item.socket) != m_listeners.end()) {
            Accept(item.socket);
            continue;
        }
        auto it = m_actors.find(item.socket);
        if (it == m_actors.end()) continue; // dropped to make room for a newer one
        CActor& actor = *it->second;
        actor.lastActivityMs = now;
        bool close = false;
        if (item.ready & (1 | 4)) close = actor.Receive();
        if (!close && actor.HasOutput()) close = actor.Flush();
        if (!close && actor.IsFinished() && !actor.HasOutput()) close = true;
        if (close) Drop(item.socket);
    }
    DropIdle(now);
}

} // namespace velmora
