/*
 * Tests the save-file container and the member serializer it wraps. Container builds expected
 * header bytes by hand so Parse and Encode can be checked against known input. The write tests go
 * through Write and Read in a temporary folder and check that a replaced file is whole and that a
 * failed write leaves the old file. A forked child writing numbered saves in a loop is killed at
 * random moments; WriteNumbered and ReadNumbered are the matched pair that makes a whole save
 * recognisable. The last test registers a type-erased extension and then damages the id table of a
 * finished blob.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "PLATFORM/Platform.h"
#include "SAVE/CSaveFile.h"
#include "SAVE/CSerializer.h"
#include "SAVE/ISerializerExtension.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// Builds a container by hand: the magic bytes, one kind byte, then the version as four
// little-endian bytes, then the payload. For magic "BOW" and version 1000 the header is B O W kind
// E8 03 00 00, eight bytes, which is why the readers below skip 8.
std::vector<uint8_t> Container(const std::string& magic, char kind, uint32_t version,
                               const std::string& blob = "") {
    std::vector<uint8_t> bytes(magic.begin(), magic.end());
    bytes.push_back(static_cast<uint8_t>(kind));
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(version >> (8 * i)));
    bytes.insert(bytes.end(), blob.begin(), blob.end());
    return bytes;
}

// Parse accepts versions 1000 through 1099 whatever the kind byte is. -1050 goes in as its 32-bit
// pattern and comes back negative through the int32 output, so it is refused like 999. Seven bytes
// with the right magic are still TooShort.
TEST(CSaveFile, ContainerChecksMagicLengthAndVersionRange) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        CSaveFile::Problem expected;
    } cases[] = {
        {"version 1000", Container("BOW", 'S', 1000), CSaveFile::Problem::None},
        {"version 1050", Container("BOW", 'G', 1050), CSaveFile::Problem::None},
        {"version 1099", Container("BOW", 'X', 1099), CSaveFile::Problem::None},
        {"unknown kind", Container("BOW", 'Q', 1000), CSaveFile::Problem::None},
        {"version 1100", Container("BOW", 'S', 1100), CSaveFile::Problem::BadVersion},
        {"version 999", Container("BOW", 'S', 999), CSaveFile::Problem::BadVersion},
        {"negative version", Container("BOW", 'S', static_cast<uint32_t>(-1050)),
         CSaveFile::Problem::BadVersion},
        {"wrong magic", Container("BOX", 'S', 1000), CSaveFile::Problem::BadMagic},
        {"empty", {}, CSaveFile::Problem::TooShort},
        {"seven bytes", {'B', 'O', 'W', 'S', 0xe8, 0x03, 0x00}, CSaveFile::Problem::TooShort},
    };
    for (const Case& c : cases) {
        char kind = 0;
        int32_t version = 0;
        EXPECT_EQ(CSaveFile::Parse(c.bytes, kind, version), c.expected) << c.what;
        if (c.expected == CSaveFile::Problem::None) {
            // With a three-byte magic, byte 3 is the kind byte, so Parse must report it unchanged,
            // including the unknown 'Q'.
            EXPECT_EQ(kind, static_cast<char>(c.bytes[3])) << c.what;
        }
    }
    // Encode stamps version 1000, so its result equals a hand-built container with that version
    // and the same payload.
    const std::vector<uint8_t> written = CSaveFile::Encode('S', "ab", 2);
    EXPECT_EQ(written, Container("BOW", 'S', 1000, "ab"));
}

TEST(CSaveFile, WritesReplaceTheFileWholeAndAFailureKeepsTheOldOne) {
    test::TempDir dir;
    // The two folders in the path do not exist yet, so Write must create parent folders.
    const std::string path = dir / "deep/folder/slot.dat";
    CSerializer first;
    first.WriteString("first", 1);
    std::string error;
    // Write returns true on failure and fills error, so success is asserted as false.
    ASSERT_FALSE(CSaveFile::Write(path, first, 'S', error)) << error;
    CSerializer second;
    second.WriteString("second", 1);
    ASSERT_FALSE(CSaveFile::Write(path, second, 'S', error)) << error;

    std::vector<uint8_t> bytes;
    ASSERT_EQ(CSaveFile::Read(path, bytes), CSaveFile::Problem::None);
    char kind = 0;
    int32_t version = 0;
    ASSERT_EQ(CSaveFile::Parse(bytes, kind, version), CSaveFile::Problem::None);
    CSerializer reader;
    // Skips the eight-byte container header so the serializer sees only the member blob.
    reader.Load(bytes.data() + 8, static_cast<uint32_t>(bytes.size() - 8));
    std::string text;
    EXPECT_FALSE(reader.ReadString(text, 1));
    EXPECT_EQ(text, "second");
    EXPECT_FALSE(Platform::IsRegularFile(path + ".tmp")) << "the temporary file is renamed, not left";

    // A temporary that cannot be made (a folder is in its way) stops the write; the old file stays.
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
    CSerializer third;
    third.WriteString("third", 1);
    EXPECT_TRUE(CSaveFile::Write(path, third, 'S', error));
    // The message names the temporary file, which shows the failure came from the .tmp step.
    EXPECT_NE(error.find("slot.dat.tmp"), std::string::npos) << error;
    std::vector<uint8_t> after;
    ASSERT_EQ(CSaveFile::Read(path, after), CSaveFile::Problem::None);
    // The old file must still hold the "second" save byte for byte.
    EXPECT_EQ(after, bytes);

    // A folder that cannot be made (a file is in its way) fails too.
    dir.Write("blocked", "x");
    EXPECT_TRUE(CSaveFile::Write(dir / "blocked/slot.dat", third, 'S', error));
    // A path with no file reports Missing rather than an empty read.
    EXPECT_EQ(CSaveFile::Read(dir / "missing.dat", after), CSaveFile::Problem::Missing);
}

// The save written n-th: its number, and a payload that only that number produces.
void WriteNumbered(const std::string& path, int32_t n) {
    CSerializer s;
    s.WriteInt(n, 1);
    // The payload length and every byte depend on n, so a save cut short or mixed with another one
    // fails ReadNumbered. For n = 9 the payload is 16384 + 2000 = 18384 bytes and starts with 'j'.
    std::string payload(16 * 1024 + (n % 7) * 1000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('a' + (n + i) % 26);
    s.WriteString(payload, 2);
    std::string error;
    (void)CSaveFile::Write(path, s, 'S', error);
}

// Which save the file holds, or -1 when it is not a whole save.
int32_t ReadNumbered(const std::string& path) {
    std::vector<uint8_t> bytes;
    char kind = 0;
    int32_t version = 0;
    if (CSaveFile::Read(path, bytes) != CSaveFile::Problem::None ||
        CSaveFile::Parse(bytes, kind, version) != CSaveFile::Problem::None)
        return -1;
    CSerializer s;
    s.Load(bytes.data() + 8, static_cast<uint32_t>(bytes.size() - 8));
    int32_t n = -1;
    std::string payload;
    // Each read returns true when a member is not read, and HasFailed catches damage found at
    // Load, so any one of the three rejects the file.
    if (s.ReadInt(n, 1) || s.ReadString(payload, 2) || s.HasFailed()) return -1;
    if (payload.size() != 16 * 1024 + static_cast<size_t>(n % 7) * 1000) return -1;
    for (size_t i = 0; i < payload.size(); ++i)
        if (payload[i] != static_cast<char>('a' + (n + i) % 26)) return -1;
    return n;
}

// A process writing saves in a loop is killed at random instants; every time the file holds a whole
// save, never an older one than the last seen.
TEST(CSaveFile, SurvivesKillsAtAnyInstant) {
    test::TempDir dir;
    const std::string path = dir / "slot.dat";
    WriteNumbered(path, 0);
    // A fixed seed makes the kill instants the same on every run.
    std::mt19937 random(20261214);
    int32_t last = 0;
    int kills = 0;
    for (int round = 0; round < 200; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Numbers continue from the last one the parent read, so any save the child completes
            // is newer. A child killed before finishing its first write leaves the file at last,
            // which the >= check allows. The loop never ends, so the child stops only through the
            // kill.
            for (int32_t n = last + 1;; ++n)
                WriteNumbered(path, n);
        }
        // Up to 15 ms: a write (flushed to the disk) takes about a millisecond, so kills fall before,
        // inside and between writes.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Counts only children that died from this SIGKILL, not ones that exited by other means.
        kills += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const int32_t now = ReadNumbered(path);
        // ReadNumbered gives -1 for a torn file and last is never below 0, so a torn file fails
        // here as surely as a rollback does.
        ASSERT_GE(now, last) << "round " << round << ": the file is torn or older than before";
        last = now;
    }
    EXPECT_EQ(kills, 200);
    EXPECT_GT(last, 0) << "no save was ever completed: the kills came too early to test anything";
}

// An extension for one test type.
struct CPoint3 {
    int32_t x = 0, y = 0, z = 0;
};

class CPoint3Serializer : public ISerializerExtension {
public:
    bool Serialize(CSerializer& s, const std::any& value) override {
        // std::any_cast needs the exact held type. Any other type, including a non-const CPoint3
        // pointer, makes the extension decline by returning false.
        const CPoint3* const* p = std::any_cast<const CPoint3*>(&value);
        if (!p) return false;
        s.WriteInt((*p)->x, 1);
        s.WriteInt((*p)->y, 2);
        s.WriteInt((*p)->z, 3);
        return true;
    }
    bool Deserialize(CSerializer& s, std::any& value) override {
        // Reading needs a non-const pointer to write through. The member reads' own results are
        // ignored, so absent ids leave those fields as they were.
        CPoint3* const* p = std::any_cast<CPoint3*>(&value);
        if (!p) return false;
        (void)s.ReadInt((*p)->x, 1);
        (void)s.ReadInt((*p)->y, 2);
        (void)s.ReadInt((*p)->z, 3);
        return true;
    }
};

TEST(CSerializer, ExtensionsWriteTypeErasedValuesAndTheIdTableIsChecked) {
    CSerializer::AddExtension(std::make_shared<CPoint3Serializer>());
    CSerializer::AddExtension(std::make_shared<CPoint3Serializer>()); // replaces, does not add
    const CPoint3 point{1, -2, 3};
    CSerializer writer;
    // Because point is const, &point is a const CPoint3*, the type Serialize accepts.
    // WriteExtended returns false once an extension has handled the value.
    EXPECT_FALSE(writer.WriteExtended(std::any(&point), 5));
    EXPECT_TRUE(writer.WriteExtended(std::any(42), 6)) << "no extension knows an int";
    writer.WriteInt(7, 8);
    const CMemoryInfo& blob = writer.Finish();
    std::vector<uint8_t> bytes(blob.GetData(), blob.GetData() + blob.GetSize());

    CSerializer reader;
    reader.Load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CPoint3 back;
    // holder keeps a non-const pointer, so ReadExtended fills back in place.
    std::any holder(&back);
    EXPECT_FALSE(reader.ReadExtended(holder, 5));
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.y, -2);
    EXPECT_EQ(back.z, 3);
    std::any number(7);
    EXPECT_TRUE(reader.ReadExtended(number, 6));
    EXPECT_FALSE(reader.HasFailed());

    // The id table says member 8 starts far past the end of the data: that is damage.
    for (size_t i = 0; i < bytes[0] * 8u; i += 8) {
        if (bytes[4 + i] == 8) {
            bytes[8 + i] = 0xff;
            bytes[9 + i] = 0xff;
        }
    }
    CSerializer damaged;
    damaged.Load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The damage is found by Load itself, before any member is read.
    EXPECT_TRUE(damaged.HasFailed());
    int32_t seven = 0;
    EXPECT_TRUE(damaged.ReadInt(seven, 8));
}

} // namespace
