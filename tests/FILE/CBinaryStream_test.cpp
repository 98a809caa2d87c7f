/*
 * Tests CBinaryStream as a chain of memory blocks: how blocks grow on Write, how prepended and
 * appended data keep their order once flattened, and how reads from an attached buffer behave when
 * too little remains.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FILE/CBinaryStream.h"

using velmora::CBinaryStream;

// Worked numbers: a first 3000-byte write gets an exact 3000-byte block and the next write gets 2
// x 3000 = 6000; a 1-byte first write gets 1024, and 2000 bytes that do not fit the 1023 left
// start a block of 2 x 1024 = 2048.
TEST(CBinaryStream, BlocksGrowByDoublingTheLastUsedSize) {
    CBinaryStream s;
    std::string a(3000, 'a'), b(10, 'b');
    s.Write(a.data(), 3000);
    ASSERT_EQ(s.GetBlockCount(), 1u);
    EXPECT_EQ(s.GetBlockSize(0), 3000u);
    s.Write(b.data(), 10);
    ASSERT_EQ(s.GetBlockCount(), 2u);
    EXPECT_EQ(s.GetBlockSize(1), 6000u);
    EXPECT_EQ(s.Tell(), 3010u);

    CBinaryStream small;
    small.Write("x", 1);
    EXPECT_EQ(small.GetBlockSize(0), 1024u);
    // Data that does not fit the free room continues in a new block.
    std::string big(2000, 'y');
    small.Write(big.data(), 2000);
    ASSERT_EQ(small.GetBlockCount(), 2u);
    EXPECT_EQ(small.GetBlockSize(1), 2048u);
    const auto& flat = small.Flatten();
    ASSERT_EQ(flat.GetSize(), 2001u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(flat.GetData()), 2001), "x" + big);
}

TEST(CBinaryStream, PrependAndAppendKeepOrder) {
    CBinaryStream s, other;
    s.Write("middle", 6);
    s.Write("head-", 5, true);
    other.Write("-tail", 5);
    s.Append(other);
    // Append moves the data out of `other`, leaving it with nothing written.
    EXPECT_EQ(other.GetWrittenSize(), 0u);
    CBinaryStream front;
    front.Write("[", 1);
    s.Append(front, true);
    const auto& flat = s.Flatten();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(flat.GetData()), flat.GetSize()), "[head-middle-tail");
    EXPECT_EQ(s.Tell(), 17u);
}

// A read asking for more than remains copies nothing and leaves the position; a read that fits
// copies all it asks.
TEST(CBinaryStream, ShortReadLeavesDestinationAndPosition) {
    const char data[] = {1, 2, 3, 4, 5};
    CBinaryStream s;
    s.Attach(data, 5);
    char two[2];
    s.Read(two, 2);
    EXPECT_EQ(two[1], 2);
    char four[4] = {9, 9, 9, 9};
    s.Read(four, 4);
    EXPECT_EQ(std::memcmp(four, "\x09\x09\x09\x09", 4), 0);
    EXPECT_EQ(s.Tell(), 2u);
    s.Read(four, 3);
    EXPECT_EQ(four[2], 5);
    EXPECT_EQ(s.Remaining(), 0u);
}
