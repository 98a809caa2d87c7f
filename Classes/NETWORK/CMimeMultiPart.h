// One part of a multipart/form-data body, and the body builder.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace velmora {

class CMimeMultiPart {
public:
    CMimeMultiPart(std::string header, std::string content)
        : header(std::move(header)), content(std::move(content)) {}

    // Appends the body of `parts` to `out` and returns the boundary (without the dashes) for the
    // Content-Type header. The boundary is the current time in seconds; when that text occurs in
    // some part (an uploaded file may hold anything), random letters are added until it occurs in
    // none, so the body can always be taken apart again.
    static std::string Write(std::string& out, const std::vector<CMimeMultiPart>& parts);
    // The same with the time given (tests).
    static std::string Write(std::string& out, const std::vector<CMimeMultiPart>& parts, std::time_t now);

    std::string header;  // e.g. Content-Disposition: form-data; name="mode"
    std::string content; // text or file bytes
};

} // namespace velmora
