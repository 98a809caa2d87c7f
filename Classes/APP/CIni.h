// INI tables (`system.ini`, `tag.ini`): sections and keys are byte strings compared exactly.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace velmora {

class CIni {
public:
    using KeyMap = std::map<std::string, std::string>;

    explicit CIni(int32_t charsetKind = 0) : m_charsetKind(charsetKind) {}
    virtual ~CIni() = default;

    // Replaces the whole table. Parsing stops at the first zero byte or at the end of `text`.
    void Parse(const std::string& text);

    std::string GetString(const std::string& section, const std::string& key, const std::string& def = "") const;
    // atoi of the stored value; the default only when the value is missing or empty.
    int32_t GetInt(const std::string& section, const std::string& key, int32_t def = 0) const;
    bool GetBool(const std::string& section, const std::string& key, bool def = false) const;

    bool HasSection(const std::string& section) const { return m_sections.count(section) != 0; }
    const std::map<std::string, KeyMap>& Sections() const { return m_sections; }

private:
    const std::string* Find(const std::string& section, const std::string& key) const;

    int32_t m_charsetKind;
    std::map<std::string, KeyMap> m_sections;
};

} // namespace velmora
