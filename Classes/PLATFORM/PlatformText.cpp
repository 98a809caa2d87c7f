// Code-page conversion on iconv.
#include "PLATFORM/Platform.h"

#include <iconv.h>

#include <cerrno>

namespace velmora {
namespace Platform {

bool ConvertEncoding(const std::string& from, const std::string& to, const std::string& in, std::string& out) {
    out.clear();
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return true;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    std::string buffer(in.size() * 4 + 16, '\0');
    bool failed = false;
    for (;;) {
        char* dst = &buffer[0];
        size_t dstLeft = buffer.size();
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer.data(), buffer.size() - dstLeft);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        failed = true; // EILSEQ or EINVAL: bytes that do not convert, or a truncated character
        break;
    }
    if (!failed) {
        // Flushes stateful encodings (ISO-2022-JP's return to ASCII).
        char* dst = &buffer[0];
        size_t dstLeft = buffer.size();
        if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) failed = true;
        out.append(buffer.data(), buffer.size() - dstLeft);
    }
    iconv_close(cd);
    return failed;
}

} // namespace Platform
} // namespace velmora
