// The engine's variable store: scopes, name spaces, change flags, parameter references and saving.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SAVE/CSerializer.h"
#include "SCRIPT/CVelmoraVariables.h"

namespace velmora {
namespace {

std::vector<uint8_t> Bytes(CSerializer& s) {
    const CMemoryInfo& blob = s.Finish();
    const uint8_t* p = static_cast<const uint8_t*>(blob.GetData());
    return std::vector<uint8_t>(p, p + blob.GetSize());
}

// Reads look in the innermost scope first and then in the globals, but writes made through vars
// itself always go to the globals. So the scope's "local" keeps hiding a global x that has since
// become 2. An expression that reads an unknown name while a scope is open creates that name among
// the globals, not in the scope.
TEST(CVelmoraVariables, ScopesHideGlobalsForReadsOnly) {
    CVelmoraVariables vars;
    // Registering the apostrophe as a quote makes 'x' a string literal in expressions, so "x+'!'"
    // joins the text of x with "!" and gives "local!".
    vars.AddQuoteCharacter('\'');
    vars.SetInt("x", 1);
    EXPECT_EQ(vars.TopScope(), nullptr);
    // Popping with no scope open has to leave the store unchanged: TopScope stays null until the
    // PushScope that follows.
    vars.PopScope(); // nothing to pop
    vars.PushScope();
    vars.TopScope()->SetString("x", "local");
    EXPECT_EQ(vars.GetString("x"), "local");
    EXPECT_EQ(vars.EvaluateToString("x+'!'"), "local!");
    vars.SetInt("x", 2); // a write reaches the global
    EXPECT_EQ(vars.GetString("x"), "local");
    // The second, empty scope hides the outer "local" because only the innermost scope is
    // searched, so the read falls through to the global 2.
    vars.PushScope(); // only the innermost scope is visible
    EXPECT_EQ(vars.GetInt("x"), 2);
    EXPECT_EQ(vars.ScopeDepth(), 2u);
    vars.PopScope();
    EXPECT_EQ(vars.EvaluateToString("x"), "local");
    // Unknown names read inside a macro are created globally.
    EXPECT_EQ(vars.EvaluateToString("fresh"), "0");
    // The qualified CVariables::Find searches only the scope's own table, which proves "fresh" was
    // not created in the scope.
    EXPECT_EQ(vars.TopScope()->CVariables::Find("fresh"), nullptr);
    vars.PopScope();
    EXPECT_EQ(vars.GetInt("x"), 2);
    EXPECT_NE(vars.Find("fresh"), nullptr);
}

// A write that equals the current value keeps the stored type. SetInt compares by number, so "05"
// counts as 5 and stays the string "05". Inside an expression, however, b==5 is "0" while a==5
// (stored as "5") is "1".
TEST(CVelmoraVariables, EqualWritesChangeNothing) {
    CVelmoraVariables vars;
    vars.SetString("a", "5");
    vars.SetInt("a", 5); // same integer value: stays the string "5"
    EXPECT_TRUE(vars.Find("a")->IsString());
    vars.SetString("b", "05");
    vars.SetInt("b", 5);
    EXPECT_EQ(vars.GetString("b"), "05");
    vars.SetInt("c", 7);
    vars.SetString("c", "7"); // same string form: stays an integer
    EXPECT_FALSE(vars.Find("c")->IsString());
    vars.SetString("c", "8");
    EXPECT_TRUE(vars.Find("c")->IsString());
    EXPECT_EQ(vars.EvaluateToString("a==5"), "1");
    EXPECT_EQ(vars.EvaluateToString("b==5"), "0");
}

// Only a "g." prefix raises the global flag and only an "s." prefix raises the system flag. "gx"
// and "g" show that the dot is required. Writing int 1 and then string "1" over an equal value
// raises nothing, and Delete raises nothing either.
TEST(CVelmoraVariables, ChangeFlagsFollowNameSpaces) {
    struct Row {
        const char* name;
        bool global, system;
    };
    const Row rows[] = {{"g.x", true, false}, {"s.x", false, true}, {"t.x", false, false},
                        {"x", false, false},  {"gx", false, false}, {"g", false, false}};
    for (const Row& row : rows) {
        CVelmoraVariables vars;
        vars.SetInt(row.name, 1);
        EXPECT_EQ(vars.TestAndClearGlobalChanged(), row.global) << row.name;
        EXPECT_EQ(vars.TestAndClearSystemChanged(), row.system) << row.name;
        EXPECT_FALSE(vars.TestAndClearGlobalChanged()); // cleared by the test
        vars.SetInt(row.name, 1);
        vars.SetString(row.name, "1");
        EXPECT_FALSE(vars.TestAndClearGlobalChanged()) << row.name;
        EXPECT_FALSE(vars.TestAndClearSystemChanged()) << row.name;
        vars.SetString(row.name, "2");
        EXPECT_EQ(vars.TestAndClearGlobalChanged(), row.global) << row.name;
        EXPECT_EQ(vars.TestAndClearSystemChanged(), row.system) << row.name;
        vars.Delete(row.name);
        EXPECT_FALSE(vars.TestAndClearGlobalChanged() || vars.TestAndClearSystemChanged());
    }
}

// Only a leading $ makes a reference. A variable name gives back its stored text unevaluated ("$p"
// gives "1+2", "$d" gives "$x"), while "$$p" evaluates that text to 3. Other text is evaluated as
// an expression, division by zero yields "", and a lone "$" yields "".
TEST(CVelmoraVariables, ParameterReferences) {
    CVelmoraVariables vars;
    vars.AddQuoteCharacter('\'');
    vars.SetString("s.name", "Alice");
    vars.SetString("p", "1+2");
    vars.SetString("d", "$x");
    vars.SetInt("x", 1);
    struct Row {
        const char* value;
        const char* resolved;
        bool wasReference;
    };
    const Row rows[] = {
        {"plain", "plain", false},     {"$s.name", "Alice", true}, {"$1+2", "3", true},
        {"$p", "1+2", true},           {"$$p", "3", true},         {"$x==1", "1", true},
        {"$x==2", "0", true},          {"$1/0", "", true},         {"$d", "$x", true}, // not resolved again
        {"a$b", "a$b", false},         {"$", "", true},            {"$'a'+'b'", "ab", true},
    };
    for (const Row& row : rows) {
        // The flag starts at the opposite of the expected answer, so the check proves that
        // ResolveParameter writes it whether or not the value was a reference.
        bool resolved = !row.wasReference;
        EXPECT_EQ(vars.ResolveParameter(row.value, &resolved), row.resolved) << row.value;
        EXPECT_EQ(resolved, row.wasReference) << row.value;
    }
}

// The dump includes "g." names but nothing from an open scope.
TEST(CVelmoraVariables, DumpAllListsGlobals) {
    CVelmoraVariables vars;
    vars.SetInt("a", 3);
    vars.SetString("g.b", "x");
    vars.PushScope();
    vars.TopScope()->SetString("local", "no");
    std::map<std::string, std::string> dump;
    vars.DumpAll(dump);
    EXPECT_EQ(dump, (std::map<std::string, std::string>{{"a", "3"}, {"g.b", "x"}}));
}

// Deserialize replaces the whole store: "stale" and "g.other" vanish, and "g.", "s." and "t."
// names are not restored. The quote characters and both scopes come back, innermost on top. An
// integer comes back as a string.
TEST(CVelmoraVariables, SaveSlotRoundTrip) {
    CVelmoraVariables vars;
    vars.AddQuoteCharacter('\'');
    vars.SetInt("n", 5);
    vars.SetString("str", "05");
    vars.SetInt("g.global", 1);
    vars.SetInt("s.system", 2);
    vars.SetInt("t.temp", 3);
    vars.PushScope();
    vars.TopScope()->SetString("param", "v");
    vars.PushScope();
    vars.TopScope()->SetString("inner", "w");

    CSerializer writer;
    vars.Serialize(writer);
    std::vector<uint8_t> bytes = Bytes(writer);

    CVelmoraVariables loaded;
    loaded.SetInt("stale", 1);
    loaded.SetInt("g.other", 1);
    // This clears the flag raised by writing g.other, so the last check sees only what loading
    // did.
    loaded.TestAndClearGlobalChanged();
    CSerializer reader;
    reader.Load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    loaded.Deserialize(reader);
    EXPECT_FALSE(reader.HasFailed());

    EXPECT_EQ(loaded.GetQuoteCharacters(), "'");
    std::map<std::string, std::string> dump;
    loaded.DumpAll(dump);
    EXPECT_EQ(dump, (std::map<std::string, std::string>{{"n", "5"}, {"str", "05"}})); // all name spaces cleared
    EXPECT_TRUE(loaded.CVariables::Find("n")->IsString());
    // A number saved as an integer now compares as a string.
    EXPECT_EQ(loaded.EvaluateToString("n==5"), "1");
    // Because n is now the string "5", both the numeric and the quoted comparison hold.
    EXPECT_EQ(loaded.EvaluateToString("n=='5'"), "1");
    ASSERT_EQ(loaded.ScopeDepth(), 2u);
    EXPECT_EQ(loaded.GetString("inner"), "w");
    loaded.PopScope();
    EXPECT_EQ(loaded.GetString("param"), "v");
    EXPECT_FALSE(loaded.TestAndClearGlobalChanged());
}

// SaveWithPrefix writes only names that start with "g." under member 2, which excludes "s.c" and
// "gd". LoadInto merges them: g.a's 7 becomes the string "1" and "keep" survives.
TEST(CVelmoraVariables, PrefixFilesRoundTrip) {
    CVelmoraVariables vars;
    vars.SetInt("g.a", 1);
    vars.SetString("g.b", "x");
    vars.SetInt("s.c", 2);
    vars.SetInt("gd", 3);
    CSerializer writer;
    vars.SaveWithPrefix(writer, "g.", 2);
    std::vector<uint8_t> bytes = Bytes(writer);

    CVelmoraVariables loaded;
    loaded.SetInt("keep", 9);
    loaded.SetInt("g.a", 7);
    loaded.TestAndClearGlobalChanged();
    CSerializer reader;
    reader.Load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    loaded.LoadInto(reader, 2);
    std::map<std::string, std::string> dump;
    loaded.DumpAll(dump);
    EXPECT_EQ(dump, (std::map<std::string, std::string>{{"g.a", "1"}, {"g.b", "x"}, {"keep", "9"}}));
    EXPECT_TRUE(loaded.Find("g.a")->IsString());
    EXPECT_FALSE(loaded.TestAndClearGlobalChanged()); // loading is not a change
    loaded.LoadInto(reader, 5); // an absent member changes nothing
    EXPECT_EQ(loaded.Size(), 3u);
}

// Every 7th prefix of a valid save is loaded into a fresh store. None may produce more than the
// single global and single scope that were written, and a buffer of 0xFF bytes loads no variables.
TEST(CVelmoraVariables, DamagedSaveDataLoadsWithoutHarm) {
    CVelmoraVariables vars;
    vars.SetString("a", std::string(100, 'x'));
    vars.PushScope();
    vars.TopScope()->SetString("p", "v");
    CSerializer writer;
    vars.Serialize(writer);
    std::vector<uint8_t> bytes = Bytes(writer);
    // The cuts run 0, 7, 14 and so on below the full length, each with a new reader and a new
    // store.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        CVelmoraVariables loaded;
        CSerializer reader;
        reader.Load(bytes.data(), static_cast<uint32_t>(cut));
        loaded.Deserialize(reader);
        EXPECT_LE(loaded.Size(), 1u);
        EXPECT_LE(loaded.ScopeDepth(), 1u);
    }
    // Garbage, including huge counts.
    std::vector<uint8_t> junk(64, 0xFF);
    CVelmoraVariables loaded;
    CSerializer reader;
    reader.Load(junk.data(), static_cast<uint32_t>(junk.size()));
    loaded.Deserialize(reader);
    EXPECT_EQ(loaded.Size(), 0u);
}

} // namespace
} // namespace velmora
