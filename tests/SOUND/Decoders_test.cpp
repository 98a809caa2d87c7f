// WAVE and Ogg Vorbis decoding, the loaders' choice of decoder, and the "_a"/"_b" continuation.
#include <gtest/gtest.h>

#include "FILE/CFile.h"
#include "FILE/CMemoryFile.h"
#include "SOUND/CSoundLoaders.h"
#include "SOUND/CVorbis.h"
#include "SOUND/CWave.h"
#include "SOUND/SoundFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Open returns true on failure. That becomes nullptr here, so a case can compare the result with
// its opens flag.
ISoundPtr OpenWave(const std::string& bytes) {
    auto wave = std::make_shared<CWave>();
    if (wave->Open(std::make_shared<CMemoryFile>(bytes, "x.wav"))) return nullptr;
    return wave;
}

// Reads in requests of `chunk` bytes until a read gives zero or less, or comes back short. A short
// read counts as the end, so a decoder must fill every request until its data runs out, even
// across an _a/_b join.
std::string ReadAll(ISound& sound, size_t chunk = 1000) {
    std::string out, buffer(chunk, '\0');
    for (;;) {
        int64_t got = sound.Read(&buffer[0], chunk);
        if (got <= 0) break;
        out.append(buffer, 0, static_cast<size_t>(got));
        if (static_cast<size_t>(got) < chunk) break;
    }
    return out;
}

// Twelve bytes: three frames in the default stereo 16-bit format. Every case that opens must play
// exactly these bytes, whatever format its header names.
const std::string kPcm = Samples16({1, -1, 2, -2, 3, -3});

struct WaveCase {
    const char* name;
    std::string bytes;
    bool opens;
    std::string pcm; // what reading gives when it opens
};

std::vector<WaveCase> WaveCases() {
    WaveFormat stereo;
    // `with` edits a default WaveFormat and pairs it with kPcm as the data, so each such case
    // differs from Plain only in the header fields it changes.
    auto with = [](auto change) {
        WaveFormat f;
        change(f);
        return Riff(FmtChunk(f) + Chunk("data", kPcm));
    };
    const std::string fmt = FmtChunk(stereo);
    // LongerFmtChunk is the fmt body (the chunk minus its eight-byte id and size) plus two bytes,
    // and ShortFmtChunk is its first 14 bytes. TruncatedData's stray final byte is dropped because
    // it is less than a four-byte stereo frame. NotWave overwrites the RIFF form type at offset 8.
    return {
        {"Plain", Riff(fmt + Chunk("data", kPcm)), true, kPcm},
        // Odd-sized chunks carry a pad byte that is no part of the next header.
        {"ListBeforeFmtAndFactBeforeData",
         Riff(Chunk("LIST", "INFOISFT\x05\0\0\0abcde") + fmt + Chunk("fact", U32(3)) + Chunk("data", kPcm)),
         true, kPcm},
        {"OddChunkWithPadByte", Riff(Chunk("junk", "xyz") + fmt + Chunk("data", kPcm)), true, kPcm},
        {"LongerFmtChunk", Riff(Chunk("fmt ", fmt.substr(8) + U16(0)) + Chunk("data", kPcm)), true, kPcm},
        {"Mono8Bit", with([](WaveFormat& f) {
             f.channels = 1;
             f.bits = 8;
         }),
         true, kPcm},
        // A data chunk that claims more than the file holds plays what is there, in whole frames.
        {"TruncatedData", Riff(fmt) + "data" + U32(1000000) + kPcm + "\x07", true, kPcm},
        {"FloatFormat", with([](WaveFormat& f) {
             f.tag = 3;
             f.bits = 32;
         }),
         false, ""},
        {"FourChannels", with([](WaveFormat& f) { f.channels = 4; }), false, ""},
        {"ZeroChannels", with([](WaveFormat& f) { f.channels = 0; }), false, ""},
        {"InconsistentByteRate", with([](WaveFormat& f) { f.byteRate = 1234; }), false, ""},
        {"ZeroBlockAlign", with([](WaveFormat& f) { f.blockAlign = 0; }), false, ""},
        {"ZeroBitsAndZeroRates", with([](WaveFormat& f) {
             f.bits = 0;
             f.byteRate = 0;
             f.blockAlign = 0;
         }),
         false, ""},
        {"TwentyFourBits", with([](WaveFormat& f) { f.bits = 24; }), false, ""},
        {"ShortFmtChunk", Riff(Chunk("fmt ", fmt.substr(8, 14)) + Chunk("data", kPcm)), false, ""},
        {"ChunkPastTheEnd", Riff(std::string("LIST") + U32(0x7FFFFFF0) + "ab"), false, ""},
        {"NoDataChunk", Riff(fmt), false, ""},
        {"NotRiff", "RIFX" + Riff(fmt).substr(4), false, ""},
        {"NotWave", Riff(fmt).replace(8, 4, "AVI "), false, ""},
        {"Empty", "", false, ""},
    };
}

// Each case must open exactly when expected and report the size it will really read. It must also
// give the same bytes twice: in 1000-byte requests, then after Rewind in 3-byte requests, which
// split the four-byte frames.
TEST(Wave, HeadersAreCheckedAgainstTheFormatAndTheFile) {
    for (const WaveCase& c : WaveCases()) {
        SCOPED_TRACE(c.name);
        ISoundPtr sound = OpenWave(c.bytes);
        ASSERT_EQ(sound != nullptr, c.opens);
        if (!sound) continue;
        EXPECT_EQ(sound->GetDataSize(), c.pcm.size());
        EXPECT_EQ(ReadAll(*sound), c.pcm);
        sound->Rewind();
        EXPECT_EQ(ReadAll(*sound, 3), c.pcm) << "after a rewind, in odd-sized pieces";
    }
}

TEST(Wave, ReportsItsFormat) {
    WaveFormat f;
    f.channels = 1;
    f.rate = 22050;
    f.bits = 8;
    ISoundPtr sound = OpenWave(Riff(FmtChunk(f) + Chunk("data", "\x80\x81\x82")));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->GetChannels(), 1);
    EXPECT_EQ(sound->GetSampleRate(), 22050u);
    EXPECT_EQ(sound->GetBitsPerSample(), 8);
    EXPECT_EQ(sound->GetDataSize(), 3u);
}

// An unopened CWave reads 0 and an unopened CVorbis reads -1; ReadAll takes both as the end.
TEST(Wave, NothingOpenReadsNothing) {
    CWave wave;
    char buffer[8];
    EXPECT_EQ(wave.Read(buffer, sizeof buffer), 0);
    CVorbis vorbis;
    EXPECT_EQ(vorbis.Read(buffer, sizeof buffer), -1);
}

class Vorbis : public testing::Test {
protected:
    // OggSine returns the fixture's bytes, or an empty string when the tools are missing. In that
    // case every test of this fixture is skipped.
    void SetUp() override {
        m_ogg = OggSine(m_dir, "tone.ogg", 0.5);
        if (m_ogg.empty()) GTEST_SKIP() << "sox and oggenc are needed to make Ogg fixtures";
    }
    TempDir m_dir;
    std::string m_ogg;
};

TEST_F(Vorbis, DecodesTheWholeStreamAndRewinds) {
    ISoundPtr sound = DecodeSoundBytes(m_ogg, "tone.ogg");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->GetSampleRate(), 44100u);
    EXPECT_EQ(sound->GetChannels(), 2);
    EXPECT_EQ(sound->GetBitsPerSample(), 16);
    // Half a second at 44100 Hz is 22050 frames of two channels and two bytes each, 88200 bytes.
    // The decoder reports this before any read.
    EXPECT_EQ(sound->GetDataSize(), 22050u * 2 * 2);
    std::string first = ReadAll(*sound, 4096);
    EXPECT_EQ(first.size(), sound->GetDataSize());
    sound->Rewind();
    // Pieces that are no whole number of sample frames still join up to the same stream.
    EXPECT_TRUE(ReadAll(*sound, 777) == first);
}

TEST_F(Vorbis, DamageEndsTheStreamWithoutHarm) {
    // A page in the middle damaged, the file cut short, and a header that is not Vorbis at all. Noise
    // makes a file of many pages, as music does: one lost page is a short gap.
    std::string damaged = OggSine(m_dir, "noise.ogg", 3, 2, 44100, "pinknoise");
    // XOR with 0x55 flips bits in the byte halfway through the three-second noise file.
    damaged[damaged.size() / 2] ^= 0x55;
    ISoundPtr sound = DecodeSoundBytes(damaged, "noise.ogg");
    ASSERT_TRUE(sound);
    const size_t decoded = ReadAll(*sound, 4096).size();
    EXPECT_LE(decoded, sound->GetDataSize());
    // The decoder may lose data at the damage, but it never yields more than the declared size and
    // must still recover over three quarters of it.
    EXPECT_GT(decoded, sound->GetDataSize() * 3 / 4) << "the sound on both sides of the damage still plays";

    // The first two thirds of the file may fail to open. If it opens, it must read less than the
    // full 22050 four-byte frames.
    ISoundPtr cut = DecodeSoundBytes(m_ogg.substr(0, m_ogg.size() * 2 / 3), "tone.ogg");
    if (cut) {
        EXPECT_LT(ReadAll(*cut, 4096).size(), 22050u * 4);
    }

    std::string broken = m_ogg;
    broken.replace(28, 7, "\x01nosuch");
    EXPECT_FALSE(DecodeSoundBytes(broken, "tone.ogg"));
    EXPECT_FALSE(DecodeSoundBytes(m_ogg.substr(0, 40), "tone.ogg"));
}

// ---- the loaders ---------------------------------------------------------------------------------

class Loaders : public testing::Test {
protected:
    // m_loaders is given m_files in its constructor. Members are built in declaration order, so
    // m_files must stay declared before m_loaders.
    Loaders() : m_loaders(m_files) { m_loaders.AddStandardLoaders(); }
    ISoundPtr Load(const std::string& name) {
        ISoundPtr sound;
        // LoadByName returns true on failure, which is turned into nullptr here.
        if (m_loaders.LoadByName(sound, m_dir / name)) return nullptr;
        return sound;
    }
    TempDir m_dir;
    CFileFactory m_files;
    CSoundLoaders m_loaders;
};

TEST_F(Loaders, ChooseByExtensionThenByContent) {
    // A mono 22050 Hz Ogg is set against a stereo WAVE, so the channel count alone tells which
    // fixture a name loaded.
    const std::string ogg = OggSine(m_dir, "src.ogg", 0.1, 1, 22050);
    if (ogg.empty()) GTEST_SKIP() << "sox and oggenc are needed";
    const std::string wave = Wave16({5, 5, 6, 6}, 2, 44100);
    m_dir.Write("upper.OGG", ogg);
    m_dir.Write("bgm.ogg", ogg);
    m_dir.Write("bgm.wav", wave);
    m_dir.Write("onlywave.wav", wave);
    m_dir.Write("misnamed.wav", ogg); // content decides when the extension's decoder refuses
    m_dir.Write("misnamed2.ogg", wave);
    m_dir.Write("noextension", wave); // tried by every decoder, each from the start
    m_dir.Write("notsound.wav", "plain text, no sound at all");

    struct Case {
        const char* name;
        int channels; // 1: the Ogg fixture, 2: the WAVE one, 0: nothing loads
    } cases[] = {{"upper.OGG", 1},    {"bgm", 1},           {"bgm.wav", 2},     {"onlywave", 2},
                 {"misnamed.wav", 1}, {"misnamed2.ogg", 2}, {"noextension", 2}, {"notsound.wav", 0},
                 {"missing", 0},      {"missing.ogg", 0}};
    // bgm, given without an extension while both bgm.ogg and bgm.wav exist, must load the Ogg.
    // upper.OGG shows the extension is matched regardless of case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ISoundPtr sound = Load(c.name);
        ASSERT_EQ(sound != nullptr, c.channels != 0);
        if (sound) {
            EXPECT_EQ(sound->GetChannels(), c.channels);
        }
    }
}

// LoopPartName turns a final _a in the file's stem into _b and keeps the directory and the
// extension as written. It returns an empty string when there is no such _a: a dot in a directory
// is not an extension, an _a inside a directory does not count, a.ogg lacks the underscore, and a
// _b name has no continuation.
TEST(LoopPart, NamesTheContinuationOfAnIntroduction) {
    const std::pair<const char*, const char*> cases[] = {{"theme_a.ogg", "theme_b.ogg"},
                                                         {"bgm\\theme_a.OGG", "bgm\\theme_b.OGG"},
                                                         {"dir.v2/x_a.wav", "dir.v2/x_b.wav"},
                                                         {"x_a", "x_b"},
                                                         {"_a.ogg", "_b.ogg"},
                                                         {"theme_b.ogg", ""},
                                                         {"theme.ogg", ""},
                                                         {"a.ogg", ""},
                                                         {"x_a.d/theme.ogg", ""}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(CSoundStream::LoopPartName(name), expected) << name;
}

TEST_F(Loaders, IntroductionGoesOnWithItsLoopPartWhichThenRewindsAlone) {
    // The introduction is 3 stereo frames of 100 (12 bytes) and the loop part 2 frames of -7 (8
    // bytes). One 1000-byte request therefore returns all 20 bytes.
    m_dir.Write("theme_a.wav", ConstantWave(100, 3));
    m_dir.Write("theme_b.wav", ConstantWave(-7, 2));
    m_dir.Write("lonely_a.wav", ConstantWave(100, 3));
    ISoundPtr sound = Load("theme_a.wav");
    ASSERT_TRUE(sound);
    const std::string intro = Samples16(std::vector<int16_t>(6, 100)),
                      loop = Samples16(std::vector<int16_t>(4, -7));
    EXPECT_EQ(ReadAll(*sound, 1000), intro + loop) << "one request crosses from _a into _b";
    sound->Rewind();
    EXPECT_EQ(ReadAll(*sound, 1000), loop) << "a rewind starts the loop part again, not the introduction";

    // Loaded by its stem alone. There is no lonely_b, so the sound is the introduction and nothing
    // more.
    ISoundPtr lonely = Load("lonely_a");
    ASSERT_TRUE(lonely);
    EXPECT_EQ(ReadAll(*lonely, 1000), intro) << "without its _b an introduction simply ends";

    const std::string ogg = OggSine(m_dir, "song_a.ogg", 0.2);
    if (ogg.empty()) return;
    OggSine(m_dir, "song_b.ogg", 0.3);
    ISoundPtr song = Load("song_a");
    ASSERT_TRUE(song);
    // 0.2 s at 44100 Hz is 8820 frames and 0.3 s is 13230 frames. GetDataSize counts only the
    // introduction, while reading runs on through the loop part at four bytes a frame.
    EXPECT_EQ(song->GetDataSize(), 8820u * 4);
    EXPECT_EQ(ReadAll(*song, 4096).size(), (8820u + 13230u) * 4);
}

} // namespace
