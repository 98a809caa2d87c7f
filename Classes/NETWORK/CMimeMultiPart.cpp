/*
 * Builds a multipart body: each part is a "--boundary" line, its header, a blank line, its content
 * and CR LF, and a closing "--boundary--" line ends the body.
 */
#include "NETWORK/CMimeMultiPart.h"

#include <random>

namespace velmora {

std::string CMimeMultiPart::Write(std::string& out, const std::vector<CMimeMultiPart>& parts) {
    return Write(out, parts, std::time(nullptr));
}

std::string CMimeMultiPart::Write(std::string& out, const std::vector<CMimeMultiPart>& parts,
                                  std::time_t now) {
    std::string boundary = std::to_string(static_cast<long long>(now));
    auto occurs = [&parts](const std::string& b) {
        for (const CMimeMultiPart& p : parts)
            if (p.content.find(b) != std::string::npos || p.header.find(b) != std::string::npos) return true;
        return false;
    };
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device seed;
    std::mt19937 random(seed());
    // Eight random letters are added each round, so the boundary only grows until no header or
    // content holds it.
    while (occurs(boundary)) {
        for (int i = 0; i < 8; ++i)
            boundary += kLetters[random() % (sizeof kLetters - 1)];
    }
    size_t size = 0;
    for (const CMimeMultiPart& p : parts)
        size += p.header.size() + p.content.size() + boundary.size() + 10;
    out.reserve(out.size() + size + boundary.size() + 6);
    for (const CMimeMultiPart& p : parts) {
        out += "--" + boundary + "\r\n";
        out += p.header;
        out += "\r\n\r\n";
        out += p.content;
        out += "\r\n";
    }
    out += "--" + boundary + "--\r\n";
    return boundary;
}

} // namespace velmora
