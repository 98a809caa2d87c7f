// A small TCP server polled once a frame: it listens on the loopback addresses only (127.0.0.1, and
// ::1 where the machine has it), accepts connections and hands each to an actor made by a factory.
// Actors receive whatever bytes arrive and queue what they send; the server writes the queues as
// the sockets take them, and closes connections that stay silent too long. Nothing here blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PLATFORM/PlatformNet.h"

namespace velmora {

class CActor {
public:
    CActor(Platform::SocketHandle socket, std::string peer);
    virtual ~CActor();
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;

    // Bytes that arrived (a zero byte follows them); true closes the connection. The base echoes.
    virtual bool OnReceive(const char* data, size_t length);
    // True once the actor wants its connection closed after its queue is written.
    virtual bool IsFinished() const { return false; }

    Platform::SocketHandle Socket() const { return m_socket; }
    const std::string& Peer() const { return m_peer; }
    bool HasOutput() const { return !m_queue.empty(); }
    size_t QueuedBytes() const { return m_queuedBytes; }
    int GetErrorCode() const { return m_errorCode; }
    int GetSystemError() const { return m_systemError; }

    // Queues bytes to send; true when the queue would pass its limit (a peer that never reads),
    // in which case the connection is to be closed.
    bool Queue(const void* data, size_t length);
    // Writes as much of the queue as the socket takes; true on a send failure (code 94).
    bool Flush();
    // The server's receive; true when the connection is to be closed (peer closed, failure 66,
    // or the actor's verdict).
    bool Receive();

    uint64_t lastActivityMs = 0;
    bool watchedForWrite = false; // the server's poller also reports when it can send

private:
    Platform::SocketHandle m_socket;
    std::string m_peer;
    std::deque<std::string> m_queue;
    size_t m_sendOffset = 0;
    size_t m_queuedBytes = 0;
    int m_errorCode = 0;
    int m_systemError = 0;
};

class CActorFactory {
public:
    virtual ~CActorFactory() = default;
    virtual std::unique_ptr<CActor> CreateActor(Platform::SocketHandle socket, const std::string& peer) = 0;
};

class CServerSocket {
public:
    // At most this many connections are held; a new one beyond it drops the one idle longest.
    static constexpr size_t kMaxActors = 64;
    // A connection that neither sends nor takes a byte for this long is closed.
    static constexpr uint32_t kIdleTimeoutMs = 30000;

    CServerSocket(CActorFactory& factory, uint16_t port);
    ~CServerSocket();
    CServerSocket(const CServerSocket&) = delete;
    CServerSocket& operator=(const CServerSocket&) = delete;

    // Opens the listening sockets on first use (and again after a failure), accepts, receives and
    // sends. `waitMs` lets a headless run sleep on the sockets instead of spinning through frames.
    void Poll(uint32_t waitMs = 0);

    // Shortens the idle limit (tests); 0 keeps idle connections for ever.
    void SetIdleTimeout(uint32_t milliseconds) { m_idleTimeoutMs = milliseconds; }

    bool IsListening() const { return !m_listeners.empty(); }
    size_t ActorCount() const { return m_actors.size(); }
    int GetErrorCode() const { return m_errorCode; }
    int GetSystemError() const { return m_systemError; }

private:
    bool Listen();
    void CloseAll();
    void Accept(Platform::SocketHandle listener);
    void Drop(Platform::SocketHandle socket);
    void DropIdle(uint64_t now);

    CActorFactory& m_factory;
    uint16_t m_port;
    std::vector<Platform::SocketHandle> m_listeners;
    std::map<Platform::SocketHandle, std::unique_ptr<CActor>> m_actors;
    int m_errorCode = 0;
    int m_systemError = 0;
    uint64_t m_nextListenMs = 0;
    uint32_t m_idleTimeoutMs = kIdleTimeoutMs;
    Platform::CSocketPoller m_poller;
    std::vector<Platform::SocketPoll> m_ready;
};

} // namespace velmora
