// A message channel to another process on the same machine: one shared block (NAME + "_map") that
// holds one message at a time as a 32-bit little-endian length and its bytes, and two signals —
// NAME + "_server" when a message was written, NAME + "_client" when the other side took it.
//
// The engine opens a channel a debugger created (size 0) and writes its log into it; the debugger
// creates the channel (a size) and answers each message. A message longer than the block is cut to
// fit, never written past its end; a cut text message keeps its closing zero byte. The engine opens
// only a block that belongs to its own user and is closed to everyone else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace velmora {

namespace Platform {
class CNamedSignal;
class CSharedMemory;
} // namespace Platform

class CProcessCommunication {
public:
    CProcessCommunication(const std::string& name, size_t size = 0);
    virtual ~CProcessCommunication();
    CProcessCommunication(const CProcessCommunication&) = delete;
    CProcessCommunication& operator=(const CProcessCommunication&) = delete;

    bool IsValid() const { return m_valid; }
    // The block exists but another user made it, or others may read or write it: it is not used.
    bool IsForeign() const { return m_foreign; }
    const std::string& GetError() const { return m_error; }

    // Writes a message, or queues a copy while the previous one awaits its reply. True when the
    // channel is invalid or the queue is full (the message is then dropped and counted).
    [[nodiscard]] bool Send(const void* data, size_t length);
    // Takes the reply to the message in flight, then sends the oldest queued one. Never blocks.
    void Poll();
    // The creating side: waits up to `milliseconds` for a message, hands it to OnRequest and
    // replies. True when a message was served.
    bool Serve(uint32_t milliseconds);

    size_t QueuedCount() const { return m_queue.size(); }
    uint64_t DroppedCount() const { return m_dropped; }

protected:
    virtual void OnRequest(std::string& message) {}
    virtual void OnReply(const uint8_t* data, size_t length) {}

private:
    void Write(const void* data, size_t length);
    std::string Read() const;

    std::unique_ptr<Platform::CSharedMemory> m_memory;
    std::unique_ptr<Platform::CNamedSignal> m_server;
    std::unique_ptr<Platform::CNamedSignal> m_client;
    bool m_valid = false;
    bool m_foreign = false;
    bool m_waiting = false;
    std::deque<std::string> m_queue;
    size_t m_queuedBytes = 0;
    uint64_t m_dropped = 0;
    std::string m_error;
};

} // namespace velmora
