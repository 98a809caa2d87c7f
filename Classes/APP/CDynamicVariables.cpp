/*
 * Keeps the process's settings in one lazily created store that maps string keys to a bool, int32,
 * string or string map held in a variant. Setters overwrite a key whatever type it held before.
 * Getters and try-getters read through Find, which returns the stored value only when its type
 * matches. On a mismatch Find prints both type names to stderr, then aborts in debug builds and
 * reads as missing in release builds.
 */
#include "APP/CDynamicVariables.h"

#include <cstdio>
#include <cstdlib>

namespace velmora {

namespace {
CDynamicVariables* g_instance = nullptr;

const char* TypeName(size_t index) {
    static const char* const names[] = {"bool", "int", "string", "string map"};
    // The index comes from the variant's index(), 0 to 3 in the order of Value's alternatives; "?"
    // covers a valueless variant, whose index is out of range.
    return index < 4 ? names[index] : "?";
}
} // namespace

CDynamicVariables* CDynamicVariables::GetInstance() {
    // After DestroyInstance, the next call makes a fresh, empty store.
    if (!g_instance) g_instance = new CDynamicVariables;
    return g_instance;
}

void CDynamicVariables::DestroyInstance() {
    delete g_instance;
    g_instance = nullptr;
}

template <class T> const T* CDynamicVariables::Find(const std::string& key) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) return nullptr;
    if (const T* v = std::get_if<T>(&it->second)) return v;
    // A wrong-type read means two parts of the engine disagree about a key; never convert silently.
    std::fprintf(stderr, "CDynamicVariables: key \"%s\" holds a %s but was read as a %s\n", key.c_str(),
                 TypeName(it->second.index()), TypeName(Value(T{}).index()));
#ifndef NDEBUG
    std::abort();
#else
    return nullptr;
#endif
}

// Assigning the variant replaces the old type too: after SetInt("x", 1) then SetBool("x", true),
// GetInt("x") becomes a type mismatch.
void CDynamicVariables::SetBool(const std::string& key, bool value) { m_values[key] = value; }
void CDynamicVariables::SetInt(const std::string& key, int32_t value) { m_values[key] = value; }
void CDynamicVariables::SetString(const std::string& key, const std::string& value) { m_values[key] = value; }
void CDynamicVariables::SetStringMap(const std::string& key, const StringMap& value) { m_values[key] = value; }

bool CDynamicVariables::GetBool(const std::string& key) const {
    const bool* v = Find<bool>(key);
    // A release-build type mismatch also lands here and reads as false.
    return v ? *v : false;
}

int32_t CDynamicVariables::GetInt(const std::string& key) const {
    const int32_t* v = Find<int32_t>(key);
    return v ? *v : 0;
}

std::string CDynamicVariables::GetString(const std::string& key) const {
    const std::string* v = Find<std::string>(key);
    return v ? *v : std::string();
}

CDynamicVariables::StringMap CDynamicVariables::GetStringMap(const std::string& key) const {
    const StringMap* v = Find<StringMap>(key);
    return v ? *v : StringMap();
}

bool CDynamicVariables::TryGetBool(const std::string& key, bool& out) const {
    const bool* v = Find<bool>(key);
    // True (out left unchanged) covers a missing key and, in release builds, a key of another
    // type.
    if (!v) return true;
    out = *v;
    return false;
}

bool CDynamicVariables::TryGetString(const std::string& key, std::string& out) const {
    const std::string* v = Find<std::string>(key);
    if (!v) return true;
    out = *v;
    return false;
}

} // namespace velmora
