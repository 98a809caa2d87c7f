// The engine's one variable store. Over the expression evaluator it adds:
// - macro scopes: a macro's parameters live in a scope of their own that hides globals of the same
//   name for reads, while every write still goes to the global table;
// - name spaces by prefix: "g." global game data (saveg.dat), "s." system data (system.dat), "t."
//   temporary (never saved), anything else belongs to the save slot;
// - change flags, so saveg.dat and system.dat are only rewritten when a write really changed them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SAVE/CSerializer.h"
#include "SCRIPT/CCompute.h"

namespace velmora {

class CVelmoraVariables : public CCompute, public ISerializable {
public:
    CVelmoraVariables();
    ~CVelmoraVariables() override;

    // Reads look into the innermost macro scope first, then the global table.
    CVariant* Find(const std::string& name) override;
    int32_t GetInt(const std::string& name) override;
    std::string GetString(const std::string& name) override;
    // Writes go to the global table only. Writing the value a variable already has (compared as an
    // integer for SetInt, as a string for SetString) changes nothing, not even its kind, and raises no
    // flag; other writes to "g." / "s." names raise the global / system changed flag.
    void SetInt(const std::string& name, int32_t n) override;
    void SetString(const std::string& name, const std::string& s) override;
    // Delete (inherited) works on the global table and raises no flag.

    // Macro scopes (entered on a macro call, left on its return). PopScope without a scope does
    // nothing; TopScope is null without one.
    void PushScope();
    void PopScope();
    CVelmoraVariables* TopScope();
    size_t ScopeDepth() const { return m_scopes.size(); }

    bool TestAndClearGlobalChanged();
    bool TestAndClearSystemChanged();

    // Every global variable as name → string form.
    void DumpAll(std::map<std::string, std::string>& out) const;

    // One save slot: the quote characters (id 1), the slot's variables — every global whose name
    // does not start with "g.", "s." or "t." — as strings (id 2) and the macro scopes (id 3).
    // Loading empties the whole global table first, so every restored variable is a string.
    void Serialize(CSerializer& serializer) const override;
    void Deserialize(CSerializer& serializer) override;
    // saveg.dat ("g.") and system.dat ("s."): the globals starting with `prefix` as strings under
    // member `id`. LoadInto stores what it reads directly, without change flags or clearing.
    void SaveWithPrefix(CSerializer& serializer, const std::string& prefix, uint32_t id) const;
    void LoadInto(CSerializer& serializer, uint32_t id);

    // A tag parameter value: with n leading '$' those are removed and the rest is evaluated n times
    // in a row (each result being the next expression). Other values come back unchanged. `resolved`
    // tells whether the value had a reference, for the trace line.
    std::string ResolveParameter(const std::string& value, bool* resolved = nullptr);

private:
    std::unique_ptr<CVelmoraVariables> NewScope() const;

    std::vector<std::unique_ptr<CVelmoraVariables>> m_scopes;
    bool m_isScope = false; // scopes never hold scopes, so loading does not read any for them
    bool m_globalChanged = false;
    bool m_systemChanged = false;
};

} // namespace velmora
