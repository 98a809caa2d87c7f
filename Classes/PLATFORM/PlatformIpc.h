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
    // creates the block for this user alone (mode 0600), replacing a stale one of the same name, and
    // removes the name again when dropped. Null with `error` on failure; `foreign` (when given) is
    // set when an existing block was refused because another user owns it or others may use it.
    static std::unique_ptr<CSharedMemory> Open(const std::string& name, size_t size, std::string& error,
                                               bool* foreign = nullptr);
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // The block is read and written through its descriptor, never mapped: the other process may
    // shrink it at any time, and a mapped page past the new end would kill this one (SIGBUS).
    // Its size now (0 when it cannot be told).
    size_t Size() const;
    // Up to `length` bytes from `offset`, fewer where the block ends; the count read.
    size_t Read(size_t offset, void* out, size_t length) const;
    // Up to `length` bytes at `offset`, never past the block's present end; the count written.
    size_t Write(size_t offset, const void* data, size_t length);

private:
    CSharedMemory() = default;
    int m_fd = -1;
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
