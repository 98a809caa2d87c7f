// Process-wide typed key/value store: the command line, the paths and every `ini.*` setting.
// Readers must use the type a value was stored with; anything else is a programming error.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <variant>

namespace velmora {

class CDynamicVariables {
public:
    using StringMap = std::map<std::string, std::string>;

    static CDynamicVariables* GetInstance();
    static void DestroyInstance();

    void SetBool(const std::string& key, bool value);
    void SetInt(const std::string& key, int32_t value);
    void SetString(const std::string& key, const std::string& value);
    void SetStringMap(const std::string& key, const StringMap& value);

    // Missing keys read as false, 0, "" and an empty map.
    bool GetBool(const std::string& key) const;
    int32_t GetInt(const std::string& key) const;
    std::string GetString(const std::string& key) const;
    StringMap GetStringMap(const std::string& key) const;

    // True when the key is missing (out untouched), false after storing the value in out.
    bool TryGetBool(const std::string& key, bool& out) const;
    bool TryGetString(const std::string& key, std::string& out) const;

    bool Has(const std::string& key) const { return m_values.count(key) != 0; }
    void Clear() { m_values.clear(); }

private:
    using Value = std::variant<bool, int32_t, std::string, StringMap>;
    template <class T> const T* Find(const std::string& key) const;

    std::unordered_map<std::string, Value> m_values;
};

} // namespace velmora
