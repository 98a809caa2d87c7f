/*
 * Only the 26 ASCII letters change case; every other byte passes through unchanged, whatever the
 * process locale.
 */
#include "NETWORK/NetText.h"

namespace velmora {

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace velmora
