/*
 * Gives the header's shared memory and named signals their POSIX form: the block is a shm_open
 * object read and written only through its descriptor, and a signal is a sem_open semaphore used
 * as an auto-reset event. Both Open functions first turn the plain word into a system name through
 * SystemName. When creating, they unlink any stale object of that name and then create
 * exclusively, so the new object is this process's own with mode 0600. The creator keeps the
 * system name and unlinks it when dropped; an opener keeps no name and only closes. Opening an
 * existing block checks its owner, mode, type and size before handing it out.
 */
#include "PLATFORM/PlatformIpc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h> // shm_open
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace Platform {

namespace {

// System names are "/word"; a '/' inside would make a different name or fail, so it is refused.
bool SystemName(const std::string& name, std::string& out, std::string& error) {
    // True (failure) on an empty name, any '/', or more than 200 characters; "pad" becomes "/pad".
    if (name.empty() || name.find('/') != std::string::npos || name.size() > 200) {
        error = "invalid name \"" + name + "\"";
        return true;
    }
    out = "/" + name;
    return false;
}

} // namespace

std::unique_ptr<CSharedMemory> CSharedMemory::Open(const std::string& name, size_t size, std::string& error,
                                                   bool* foreign) {
    if (foreign) *foreign = false;
    std::string systemName;
    if (SystemName(name, systemName, error)) return nullptr;
    // A nonzero size means create. The unlink drops a leftover name first, so O_EXCL below fails
    // only if another process recreates the name in between.
    const bool create = size > 0;
    if (create) shm_unlink(systemName.c_str());
    int fd = shm_open(systemName.c_str(), create ? O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC : O_RDWR | O_CLOEXEC,
                      0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // One test serves both paths: creating sizes the block with ftruncate; opening fills `st` for
    // the checks below, which only read it when not creating.
    if (create ? ftruncate(fd, static_cast<off_t>(size)) != 0 : fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        close(fd);
        // A block that could not be sized is removed again, so its name does not linger empty.
        if (create) shm_unlink(systemName.c_str());
        return nullptr;
    }
    // Whoever made the block first decides who else reads it: a block another user made (or one
    // open to others) would hand them everything written into it.
    if (!create && (st.st_uid != geteuid() || (st.st_mode & 077) != 0 || !S_ISREG(st.st_mode))) {
        char text[160];
        std::snprintf(text, sizeof text, "%s belongs to user %u with mode %04o, not to this user alone",
                      systemName.c_str(), static_cast<unsigned>(st.st_uid),
                      static_cast<unsigned>(st.st_mode & 07777));
        error = text;
        if (foreign) *foreign = true;
        close(fd);
        return nullptr;
    }
    // Size 0 also covers a block whose creator has not yet called ftruncate on it.
    if (!create && st.st_size == 0) {
        error = "empty shared memory";
        close(fd);
        return nullptr;
    }
    std::unique_ptr<CSharedMemory> memory(new CSharedMemory);
    memory->m_fd = fd;
    // Only the creator records the name, so only the creator's destructor unlinks it.
    if (create) memory->m_systemName = systemName;
    return memory;
}

CSharedMemory::~CSharedMemory() {
    if (m_fd >= 0) close(m_fd);
    // Unlinking removes only the name; other processes that still have the block open keep their
    // descriptor.
    if (!m_systemName.empty()) shm_unlink(m_systemName.c_str());
}

size_t CSharedMemory::Size() const {
    struct stat st {};
    // 0 on failure, which makes Write refuse every offset.
    if (fstat(m_fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<size_t>(st.st_size);
}

size_t CSharedMemory::Read(size_t offset, void* out, size_t length) const {
    size_t done = 0;
    while (done < length) {
        ssize_t n =
            pread(m_fd, static_cast<char*>(out) + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // pread returns 0 at the block's end, so a block shrunk mid-read gives a short count
        // instead of an error.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t CSharedMemory::Write(size_t offset, const void* data, size_t length) {
    // The size is read fresh on every call. Offset 90, length 20 on a 100-byte block writes 10
    // bytes; offset 100 or more writes none.
    const size_t size = Size();
    if (offset >= size) return 0;
    length = std::min(length, size - offset);
    size_t done = 0;
    while (done < length) {
        ssize_t n = pwrite(m_fd, static_cast<const char*>(data) + done, length - done,
                           static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::unique_ptr<CNamedSignal> CNamedSignal::Open(const std::string& name, bool create, std::string& error) {
    std::string systemName;
    if (SystemName(name, systemName, error)) return nullptr;
    if (create) sem_unlink(systemName.c_str());
    // Created with value 0, meaning unset.
    sem_t* semaphore = create ? sem_open(systemName.c_str(), O_CREAT | O_EXCL, 0600, 0) : sem_open(systemName.c_str(), 0);
    if (semaphore == SEM_FAILED) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<CNamedSignal> signal(new CNamedSignal);
    signal->m_semaphore = semaphore;
    if (create) signal->m_systemName = systemName;
    return signal;
}

CNamedSignal::~CNamedSignal() {
    if (m_semaphore) sem_close(static_cast<sem_t*>(m_semaphore));
    if (!m_systemName.empty()) sem_unlink(m_systemName.c_str());
}

void CNamedSignal::Set() {
    sem_t* semaphore = static_cast<sem_t*>(m_semaphore);
    int value = 0;
    // A counting semaphore stands in for an event: posting only when unset keeps "set twice" as
    // one wake-up, as an event would.
    if (sem_getvalue(semaphore, &value) == 0 && value > 0) return;
    sem_post(semaphore);
}

bool CNamedSignal::Take(uint32_t milliseconds) {
    sem_t* semaphore = static_cast<sem_t*>(m_semaphore);
    if (milliseconds == 0) {
        // EAGAIN (nothing posted) returns false; only an interrupted call is retried.
        while (sem_trywait(semaphore) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }
    timespec until{};
    // sem_timedwait takes an absolute CLOCK_REALTIME deadline. For 1500 ms at tv_nsec 800000000,
    // the seconds grow by 1 and the nanoseconds reach 1300000000, which the carry below turns into
    // one more second and 300000000.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    // Retrying after EINTR keeps the same deadline, so interruptions do not lengthen the wait;
    // ETIMEDOUT returns false.
    while (sem_timedwait(semaphore, &until) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

} // namespace Platform
} // namespace velmora
