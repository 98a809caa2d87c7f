#include "NETWORK/CProcessCommunication.h"

#include <algorithm>
#include <cstring>

#include "PLATFORM/PlatformIpc.h"

namespace velmora {

namespace {

// A debugger that stops answering must not make the engine hold its log forever.
const size_t kMaxQueuedBytes = 8u << 20;

} // namespace

CProcessCommunication::CProcessCommunication(const std::string& name, size_t size) {
    const bool create = size > 0;
    if (create && size < 5) {
        m_error = "a channel needs room for a length and a byte";
        return;
    }
    m_memory = Platform::CSharedMemory::Open(name + "_map", size, m_error, &m_foreign);
    if (!m_memory || m_memory->Size() < 5) return;
    m_server = Platform::CNamedSignal::Open(name + "_server", create, m_error);
    if (!m_server) return;
    m_client = Platform::CNamedSignal::Open(name + "_client", create, m_error);
    if (!m_client) return;
    m_valid = true;
}

CProcessCommunication::~CProcessCommunication() = default;

bool CProcessCommunication::Send(const void* data, size_t length) {
    if (!m_valid) return true;
    if (m_waiting || !m_queue.empty()) {
        if (m_queuedBytes + length > kMaxQueuedBytes) {
            ++m_dropped;
            return true;
        }
        m_queue.emplace_back(static_cast<const char*>(data), length);
        m_queuedBytes += length;
        return false;
    }
    Write(data, length);
    m_server->Set();
    m_waiting = true;
    return false;
}

void CProcessCommunication::Poll() {
    if (!m_valid) return;
    if (m_waiting) {
        if (!m_client->Take(0)) return;
        std::string reply = Read();
        m_waiting = false;
        OnReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    }
    if (!m_queue.empty()) {
        std::string next = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= next.size();
        Write(next.data(), next.size());
        m_server->Set();
        m_waiting = true;
    }
}

bool CProcessCommunication::Serve(uint32_t milliseconds) {
    if (!m_valid || !m_server->Take(milliseconds)) return false;
    std::string message = Read();
    OnRequest(message);
    Write(message.data(), message.size());
    m_client->Set();
    return true;
}

void CProcessCommunication::Write(const void* data, size_t length) {
    // The size is asked each time: the other side may have changed it since the last message.
    const size_t size = m_memory->Size();
    if (size < 5) return;
    const size_t n = std::min(length, size - 4);
    std::string block(4 + n, '\0');
    const uint32_t stored = static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i)
        block[static_cast<size_t>(i)] = static_cast<char>(stored >> (8 * i));
    std::memcpy(&block[4], data, n);
    // A cut text keeps its terminator, so the reader never runs past the message.
    if (n < length && n > 0 && static_cast<const uint8_t*>(data)[length - 1] == 0) block[4 + n - 1] = 0;
    (void)m_memory->Write(0, block.data(), block.size());
}

std::string CProcessCommunication::Read() const {
    uint8_t head[4] = {};
    if (m_memory->Read(0, head, 4) < 4) return std::string();
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(head[i]) << (8 * i);
    // The other process wrote the length: it is trusted no further than the block reaches.
    const size_t size = m_memory->Size();
    std::string message(std::min<size_t>(length, size > 4 ? size - 4 : 0), '\0');
    message.resize(m_memory->Read(4, &message[0], message.size()));
    return message;
}

} // namespace velmora
