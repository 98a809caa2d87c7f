// A table of named values. CVelmoraVariables layers macro scopes and change tracking over it, which is
// why every access is virtual: the expression evaluator reaches variables only through these.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "SCRIPT/CVariant.h"

namespace velmora {

class CVariables {
public:
    using Table = std::unordered_map<std::string, CVariant>;

    CVariables();
    virtual ~CVariables();

    // Null when absent. The pointer stays valid until the variable is deleted.
    virtual CVariant* Find(const std::string& name);
    virtual int32_t GetInt(const std::string& name); // 0 when absent
    virtual std::string GetString(const std::string& name); // "" when absent
    // Both create the variable when it is absent.
    virtual void SetInt(const std::string& name, int32_t n);
    virtual void SetString(const std::string& name, const std::string& s);
    // Removes `name`, or every variable when `name` is empty.
    virtual void Delete(const std::string& name);

    const Table& GetTable() const { return m_table; }
    size_t Size() const { return m_table.size(); }

    // Raised by every write to any variable table (and by whatever else changes what a read finds,
    // such as a macro scope coming or going): a reader that saw the same revision before reads the
    // same values now. Only the tables' own functions write through the pointers Find hands out.
    static uint64_t GetRevision() { return s_revision.load(std::memory_order_relaxed); }

protected:
    static void Touch() { s_revision.fetch_add(1, std::memory_order_relaxed); }

    Table m_table;

private:
    static inline std::atomic<uint64_t> s_revision{0};
};

} // namespace velmora
