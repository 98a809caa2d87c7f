// A URL split into scheme, host, port, path and query. The path is normalised like a file name
// ("." segments dropped, ".." removing the segment before it).
#pragma once

#include <cstdint>
#include <string>

#include "FILE/CFileName.h"

namespace velmora {

class CUrl : public CFileName {
public:
    // A URL needs at least "/" after the host; without one nothing is set (empty host and path).
    // An IPv6 address is written in brackets: "http://[::1]:8080/".
    explicit CUrl(const std::string& url);

    const std::string& GetScheme() const { return m_scheme; } // with "://", may be empty
    const std::string& GetHost() const { return m_host; }     // without brackets
    // The port number, 0 when none was given (or it is not a number from 1 to 65535).
    uint16_t GetPort() const;
    const std::string& GetPortText() const { return m_port; }
    std::string GetPathAndQuery() const { return GetPath() + m_query; }
    std::string GetQuery(bool withoutQuestionMark) const;
    // "https://" in any letter case.
    bool IsSecure() const;
    // The Host header's value: the name, an IPv6 address in brackets.
    std::string GetHostHeader() const;

private:
    std::string m_scheme, m_host, m_port, m_query;
};

// The scheme of an absolute URL in lower case with its "://" ("ftp://"), or empty when `location`
// is relative (a path, or "://" only inside its query).
std::string SchemeOf(const std::string& location);

// Whether a redirect to `location` may be followed from a page fetched with https (`fromSecure`)
// or http: only to http and https (a request is never sent as plain HTTP to a server of another
// protocol), and never from https down to http, where anyone on the way could read or change the
// reply. A relative location keeps the page's own scheme.
bool IsRedirectAllowed(bool fromSecure, const std::string& location);

} // namespace velmora
