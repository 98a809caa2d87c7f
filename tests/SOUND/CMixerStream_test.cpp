#include <gtest/gtest.h>

#include <vector>

#include "SOUND/CMixerStream.h"

using namespace velmora;

namespace {

std::vector<int16_t> Level(size_t frames, int16_t level) { return std::vector<int16_t>(frames * 2, level); }

std::vector<int16_t> Mix(CMixer& mixer, size_t frames) {
    std::vector<int16_t> out(frames * 2);
    mixer.Mix(out.data(), frames);
    return out;
}

} // namespace

// What is written plays in order, across the ring's end, and the count of played frames follows the
// cursor; a feed that falls behind is heard as silence, never as the ring's older sound.
TEST(CMixerStream, PlaysWhatIsWrittenThenSilence) {
    CMixer mixer;
    CMixerStream stream(mixer);
    ASSERT_FALSE(stream.Start(10000));
    EXPECT_EQ(Mix(mixer, 100), Level(100, 0)) << "nothing plays before the first write";
    EXPECT_EQ(stream.GetPlayedFrames(), 0u);

    // Several rounds of the ring: levels 1, 2, 3 ... each 3000 frames, played as written.
    for (int16_t round = 1; round <= 8; ++round) {
        ASSERT_GE(stream.GetFreeFrames(), 3000u);
        stream.Write(Level(3000, round).data(), 3000);
        std::vector<int16_t> heard = Mix(mixer, 3000);
        ASSERT_EQ(heard, Level(3000, round)) << "round " << round;
        EXPECT_EQ(stream.GetPlayedFrames(), 3000u * round);
    }
    // Nothing more written: silence, though the ring still holds the old levels.
    EXPECT_EQ(Mix(mixer, 1000), Level(1000, 0));
    // Written after falling behind: it plays next, from where the cursor is.
    stream.Write(Level(500, 9).data(), 500);
    EXPECT_EQ(Mix(mixer, 500), Level(500, 9));
    EXPECT_LE(stream.GetFreeFrames(), 10000u);

    // More than the room is cut to the room.
    const size_t room = stream.GetFreeFrames();
    stream.Write(Level(room + 5000, 4).data(), room + 5000);
    EXPECT_EQ(stream.GetWrittenFrames() - stream.GetPlayedFrames(), room);
    stream.Stop();
    EXPECT_EQ(Mix(mixer, 10), Level(10, 0));
    EXPECT_EQ(stream.GetFreeFrames(), 0u);
}
