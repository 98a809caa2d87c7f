// The platform layer's link to another process on the same machine: a named block of shared
// memory and named signals. Names are plain words (no '/'); the platform makes them system names.
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora {
namespace Platform {

class CSharedMemory {
public:
    // `size` 0 opens a block another process created (its size is the creator's); any other size
    // creates the block, replacing a stale one of the same name, and removes the name again when
    // dropped. Null with `error` on failure.
    static std::unique_ptr<CSharedMemory> Open(const std::string& name, size_t size, std::string& error);
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    uint8_t* Data() { return m_data; }
    size_t Size() const { return m_size; }

private:
    CSharedMemory() = default;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    std::string m_systemName; // set only when this process created the block
};

// An auto-reset signal: Set leaves it set (once, however often it is set) until one wait takes it.
class CNamedSignal {
public:
    // `create` makes the signal (unset, replacing a stale one) and removes the name when dropped;
    // otherwise the signal must exist already. Null with `error` on failure.
    static std::unique_ptr<CNamedSignal> Open(const std::string& name, bool create, std::string& error);
    ~CNamedSignal();
    CNamedSignal(const CNamedSignal&) = delete;
    CNamedSignal& operator=(const CNamedSignal&) = delete;

    void Set();
    // True when the signal was set (and is now reset); waits up to `milliseconds` (0: just looks).
    bool Take(uint32_t milliseconds);

private:
    CNamedSignal() = default;
    void* m_semaphore = nullptr;
    std::string m_systemName; // set only when this process created the signal
};

} // namespace Platform
} // namespace velmora
