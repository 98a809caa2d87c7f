/*
 * Splits a URL into scheme, host, port text and query. The path is normalised and kept in the
 * CFileName base with '/' as separator, and the fragment is dropped. Two free functions check
 * schemes to decide whether a redirect may be followed.
 */
#include "NETWORK/CUrl.h"
#include "NETWORK/NetText.h"

#include <cctype>
#include <vector>

namespace velmora {

namespace {

// Rebuilds an absolute path segment by segment. Example: "/a/./b/../c/" keeps {a, c} with trailing
// set, giving "/a/c/". "/../x" gives "/x", because ".." at the root has nothing to remove.
std::string NormalisePath(const std::string& path) {
    std::vector<std::string> kept;
    // The constructor always passes text that starts at a "/", so index 0 is skipped.
    size_t start = 1; // past the leading "/"
    bool trailing = false;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string segment =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        bool last = slash == std::string::npos;
        if (segment == ".") {
            trailing = last;
        } else if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            trailing = last;
        } else if (!segment.empty() || !last) {
            kept.push_back(segment);
            trailing = false;
        } else {
            trailing = true;
        }
        if (last) break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string& s : kept)
        out += "/" + s;
    // An empty result becomes "/", so "/" and "/.." both normalise to the root.
    if (out.empty() || trailing) out += "/";
    return out;
}

} // namespace

CUrl::CUrl(const std::string& url) : CFileName(std::string(), '/') {
    size_t schemeEnd = url.find("://");
    // Without "://" the host starts at index 0: "host/p" parses with an empty scheme.
    size_t hostStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    size_t pathStart = url.find('/', hostStart);
    if (pathStart == std::string::npos) return;
    m_scheme = url.substr(0, hostStart);
    std::string authority = url.substr(hostStart, pathStart - hostStart);
    // For "[::1]:8080" the host is "::1" and the port text "8080"; with no "]" the rest of the
    // authority becomes the host.
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        m_host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
            m_port = authority.substr(close + 2);
    } else {
        size_t colon = authority.find(':');
        m_host = authority.substr(0, colon);
        // The port is stored as raw text; GetPort checks it.
        if (colon != std::string::npos) m_port = authority.substr(colon + 1);
    }
    std::string rest = url.substr(pathStart);
    // A fragment belongs to the reader of the page and is never sent.
    rest = rest.substr(0, rest.find('#'));
    size_t question = rest.find('?');
    // m_query keeps its leading "?", so GetPathAndQuery can simply append it.
    if (question != std::string::npos) m_query = rest.substr(question);
    // This replaces the empty CFileName that the initialiser list built.
    static_cast<CFileName&>(*this) = CFileName(NormalisePath(rest.substr(0, question)), '/');
}

uint16_t CUrl::GetPort() const {
    // At most five digits keeps stoul within range. "00080" gives 80, while "0" and "70000" give
    // 0.
    if (m_port.empty() || m_port.size() > 5 || m_port.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    unsigned long value = std::stoul(m_port);
    return value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

std::string CUrl::GetQuery(bool withoutQuestionMark) const {
    return withoutQuestionMark && !m_query.empty() ? m_query.substr(1) : m_query;
}

bool CUrl::IsSecure() const {
    return LowerAscii(m_scheme) == "https://";
}

std::string CUrl::GetHostHeader() const {
    // A colon in the host can only come from an IPv6 address, because the brackets were stripped
    // when parsing.
    return m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
}

std::string SchemeOf(const std::string& location) {
    size_t end = location.find("://");
    // A scheme must start with a letter and may then hold letters, digits, '+', '-' and '.';
    // anything else makes the location count as relative.
    if (end == std::string::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(location[0])))
        return std::string();
    for (size_t i = 1; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(location[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::string();
    }
    return LowerAscii(location.substr(0, end + 3));
}

bool IsRedirectAllowed(bool fromSecure, const std::string& location) {
    const std::string scheme = SchemeOf(location);
    // A relative location keeps the page's own scheme, so it is always allowed.
    if (scheme.empty()) return true;
    if (scheme == "https://") return true;
    return scheme == "http://" && !fromSecure;
}

} // namespace velmora
