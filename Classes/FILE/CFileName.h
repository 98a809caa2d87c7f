// A path value split at its separator (the backslash, as game scripts write paths).
#pragma once

#include <string>

namespace velmora {

class CFileName {
public:
    explicit CFileName(std::string path = std::string(), char separator = '\\')
        : m_path(std::move(path)), m_separator(separator) {}
    virtual ~CFileName() = default;

    const std::string& GetPath() const { return m_path; }
    // Everything before the last separator; empty without one.
    std::string GetDirectory() const;
    // The directory with one separator appended; an empty directory stays empty.
    std::string GetDirectoryWithSeparator() const;
    // After the last separator, without the extension (from the last ".").
    std::string GetBaseName() const;
    // The path without its extension.
    std::string GetPathWithoutExtension() const;

private:
    std::string m_path;
    char m_separator;
};

} // namespace velmora
