/*
 * Tests CSerializer's encoding: a finished blob starts with a sorted table of member ids and
 * positions, then the member data, and reads find members by id in any order. Inner and Outer
 * write and read their members in different orders and nest one object inside another to show that
 * order does not matter. Hand-made length fields check that damaged data fails without touching
 * outputs. The last test compares WriteInts with single WriteInt calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SAVE/CSerializer.h"

using namespace velmora;

namespace {

// Four bytes, least significant first, the layout the serializer uses for 32-bit values.
std::string LE32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// Copies a finished blob into a string so whole encodings can be compared with EXPECT_EQ.
std::string Bytes(const CMemoryInfo& m) {
    return std::string(reinterpret_cast<const char*>(m.GetData()), m.GetSize());
}

struct Inner : ISerializable {
    int32_t number = 0;
    std::string text;
    // Writes id 2 before id 1 while Deserialize reads id 1 first, so a round trip works only if
    // reads look members up by id.
    void Serialize(CSerializer& s) const override {
        s.WriteString(text, 2);
        s.WriteInt(number, 1);
    }
    void Deserialize(CSerializer& s) override {
        s.ReadInt(number, 1);
        s.ReadString(text, 2);
    }
};

struct Outer : ISerializable {
    bool flag = false;
    Inner inner;
    std::map<std::string, std::string> params;
    void Serialize(CSerializer& s) const override {
        s.WriteObject(inner, 7);
        s.WriteBool(flag, 3);
        s.WriteStringMap(params, 4);
    }
    void Deserialize(CSerializer& s) override {
        s.ReadBool(flag, 3);
        s.ReadStringMap(params, 4);
        s.ReadObject(inner, 7);
    }
};

TEST(CSerializer, EncodingIsIdTableThenMembers) {
    CSerializer s;
    s.WriteInt(5, 9);
    s.WriteString("ab");
    s.WriteBool(true, 2);
    // Positions count from the start of the finished blob, id table included; ids come sorted.
    const std::string expected =
        LE32(2) + LE32(2) + LE32(30) + LE32(9) + LE32(20) + LE32(5) + LE32(2) + "ab" + "\x01";
    EXPECT_EQ(Bytes(s.Finish()), expected);
}

TEST(CSerializer, MembersAreFoundByIdAndMissingOnesKeepDefaults) {
    Outer out;
    out.flag = true;
    out.inner.number = -42;
    out.inner.text = "\x82\xa0 sjis";
    // The empty key and value check that empty strings round-trip inside a map.
    out.params = {{"storage", "bg.png"}, {"layer", "0"}, {"", ""}};
    CSerializer writer;
    writer.WriteObject(out, 1);
    writer.WriteStringList({"macro.iet", "", "x"}, 36);
    writer.WriteStringSet({"b", "a"}, 16);
    std::string blob = Bytes(writer.Finish());

    CSerializer reader;
    reader.Load(blob.data(), static_cast<uint32_t>(blob.size()));
    std::set<std::string> set;
    std::vector<std::string> list;
    Outer in;
    int32_t untouched = 77;
    EXPECT_FALSE(reader.ReadStringSet(set, 16));
    // Id 99 was never written: the read reports failure, keeps 77 and does not set HasFailed.
    EXPECT_TRUE(reader.ReadInt(untouched, 99)) << "absent id";
    EXPECT_FALSE(reader.ReadObject(in, 1));
    EXPECT_FALSE(reader.ReadStringList(list, 36));
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(list, (std::vector<std::string>{"macro.iet", "", "x"}));
    EXPECT_TRUE(in.flag);
    EXPECT_EQ(in.inner.number, -42);
    EXPECT_EQ(in.inner.text, out.inner.text);
    EXPECT_EQ(in.params, out.params);
}

TEST(CSerializer, BadLengthsAreRefusedBeforeAllocating) {
    struct Case {
        const char* what;
        std::string data; // without an id table
        int kind;         // 0 string, 1 string list, 2 string map, 3 object, 4 int
    } cases[] = {
        {"truncated int", "\x01\x02", 4},
        {"negative string length", LE32(0xfffffffe) + "abc", 0},
        {"string longer than the data", LE32(0x7fffffff) + "abc", 0},
        {"string cut short", LE32(4) + "abc", 0},
        {"list count beyond the data", LE32(0x40000000) + LE32(0), 1},
        {"list item cut short", LE32(2) + LE32(1) + "a" + LE32(9), 1},
        {"map count negative", LE32(0x80000000), 2},
        {"object block beyond the data", LE32(0x7ffffff0) + LE32(0), 3},
        {"object with a broken id table", LE32(4) + LE32(0x10000000), 3},
    };
    // Every case must set HasFailed and leave all five outputs at their starting values. A count
    // of 0x40000000 items against eight bytes of data must be refused, not given room.
    for (const Case& c : cases) {
        // A fresh serializer per case keeps one failure from leaking into the next.
        CSerializer s(false);
        s.Load(c.data.data(), static_cast<uint32_t>(c.data.size()));
        std::string str = "keep";
        std::vector<std::string> list{"keep"};
        std::map<std::string, std::string> map{{"keep", "1"}};
        Inner inner;
        inner.number = 5;
        int32_t value = 5;
        bool notRead = false;
        switch (c.kind) {
        case 0:
            notRead = s.ReadString(str);
            break;
        case 1:
            notRead = s.ReadStringList(list);
            break;
        case 2:
            notRead = s.ReadStringMap(map);
            break;
        case 3:
            s.ReadObject(inner);
            break;
        default:
            notRead = s.ReadInt(value);
            break;
        }
        // ReadObject's result is not kept, so for objects only HasFailed and the untouched number
        // are checked.
        EXPECT_TRUE(notRead || c.kind == 3) << c.what;
        EXPECT_TRUE(s.HasFailed()) << c.what;
        EXPECT_EQ(str, "keep") << c.what;
        EXPECT_EQ(list, std::vector<std::string>{"keep"}) << c.what;
        EXPECT_EQ(map.size(), 1u) << c.what;
        EXPECT_EQ(inner.number, 5) << c.what;
        EXPECT_EQ(value, 5) << c.what;
    }
}

} // namespace

// A list of integers written at once is the bytes of writing them one by one, across the slices the
// writer cuts it into.
TEST(CSerializer, IntegersWrittenAsAListAreTheBytesOfSingleWrites) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < 3000; ++i) values.push_back(i * 7919 - 1000000);
    // The sizes cover an empty list and both sides of 1024 items. The values start at -1000000 and
    // rise by 7919, so they include negatives and large positives.
    for (size_t n : {size_t{0}, size_t{1}, size_t{1024}, size_t{1025}, values.size()}) {
        CSerializer one, list;
        // Both blobs start with the same member with an id, so their tables match and only the
        // list bytes can differ.
        one.WriteInt(4, 1);
        list.WriteInt(4, 1);
        for (size_t i = 0; i < n; ++i) one.WriteInt(values[i]);
        list.WriteInts(values.data(), n);
        EXPECT_EQ(Bytes(one.Finish()), Bytes(list.Finish())) << n;
    }
}
