// Positional reads on open files: archive entries share one open archive file per process.
#include "PLATFORM/Platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {
namespace Platform {

size_t ReadFileAt(std::FILE* file, int64_t offset, void* buffer, size_t n) {
    if (!file || offset < 0) return 0;
    const int fd = fileno(file);
    size_t done = 0;
    while (done < n) {
        const ssize_t r =
            pread(fd, static_cast<char*>(buffer) + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

int64_t GetOpenFileSize(std::FILE* file) {
    struct stat st;
    if (!file || fstat(fileno(file), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

} // namespace Platform
} // namespace velmora
