// Protocol text is ASCII: scheme, method and header names compare without regard to case, and the
// player's locale must not change how (a Turkish locale lower-cases 'I' differently).
#pragma once

#include <string>

namespace velmora {

std::string LowerAscii(std::string s);
std::string UpperAscii(std::string s);

} // namespace velmora
