/*
 * Splits a stored path at its last separator: the directory is what comes before it, and the base
 * name is what follows it, up to the last dot. The dot is searched for only in the last component,
 * so dots in directory names are kept.
 */
#include "FILE/CFileName.h"

namespace velmora {

std::string CFileName::GetDirectory() const {
    size_t pos = m_path.rfind(m_separator);
    return pos == std::string::npos ? std::string() : m_path.substr(0, pos);
}

std::string CFileName::GetDirectoryWithSeparator() const {
    std::string dir = GetDirectory();
    if (!dir.empty()) dir += m_separator;
    return dir;
}

std::string CFileName::GetBaseName() const {
    size_t pos = m_path.rfind(m_separator);
    std::string name = pos == std::string::npos ? m_path : m_path.substr(pos + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// For "a\b.c\d.txt" this gives "a\b.c\d".
std::string CFileName::GetPathWithoutExtension() const { return GetDirectoryWithSeparator() + GetBaseName(); }

} // namespace velmora
