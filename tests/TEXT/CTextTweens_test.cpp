// Text tweens on box-font text: when each character starts to move, what the lists do to the page,
// and the two completion tests the engine's waits ask.
#include <gtest/gtest.h>

#include <algorithm>

#include "GRAPHICS/CTweenRegistry.h"
#include "TextFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using CTweenInfo = CTextRenderer::CTweenInfo;

// An alpha tween of -255 over msec that starts delay ms after the character before it. Without
// vanish, the character starts at its alpha + diff (0) and moves back to its value. With vanish,
// it goes from its value to value + diff.
CTweenInfo Alpha(int delay, int msec, bool random = false, bool vanish = false) {
    CTweenInfo info;
    info.param = CTweenInfo::PARAM_ALPHA;
    info.diff = -255;
    info.delay = delay;
    info.msec = msec;
    info.randomDelay = random;
    info.vanish = vanish;
    return info;
}

class TextTweens : public ::testing::Test {
protected:
    // The registry is a shared singleton that steps every tween, so it is emptied before and after
    // each test to keep other tests' tweens from running.
    void SetUp() override {
        CTweenRegistry::GetInstance().Clear();
        rig.files.Set("test_12.rft", BoxFont(12, {}));
        rig.files.Set("test_6.rft", BoxFont(6, {}));
        text = rig.NewText(12);
        // Wide enough that all the text in these tests stays on one line.
        text->GetProperty().width = 300;
    }
    void TearDown() override { CTweenRegistry::GetInstance().Clear(); }

    // The base characters in page order.
    std::vector<std::shared_ptr<CTextRenderer::COneChar>> Chars() const {
        std::vector<std::shared_ptr<CTextRenderer::COneChar>> out;
        for (const auto& line : text->GetLines())
            for (const auto& block : line->GetBlocks())
                for (const auto& c : block->GetChars()) out.push_back(c);
        return out;
    }
    // Steps the registry by 10 ms from `from` until every tween ended; for each character in `chars`,
    // the first time (relative to `from`) its alpha was full.
    std::vector<int> FullAlphaTimes(const std::vector<std::shared_ptr<CTextRenderer::COneChar>>& chars, uint32_t from) {
        std::vector<int> seen(chars.size(), -1);
        // The steps are 10 ms, so the times found are multiples of 10; a character that is never
        // full within 2000 ms stays at -1.
        for (uint32_t t = from; t <= from + 2000; t += 10) {
            CTweenRegistry::GetInstance().UpdateAll(t);
            for (size_t i = 0; i < chars.size(); ++i)
                if (seen[i] < 0 && chars[i]->GetAlpha() == 255) seen[i] = static_cast<int>(t - from);
        }
        return seen;
    }

    TextRig rig;
    std::shared_ptr<CTextRenderer> text;
};

TEST_F(TextTweens, EachCharacterStartsOneDelayAfterTheOneBeforeAndASecondApplyOnlyMovesNewText) {
    // With msec 0 each character jumps to full alpha at its start: "a" at 0, then 50 ms later for
    // each next one.
    ASSERT_EQ(text->AddText("abcd"), 4);
    text->ApplyTextTweens({Alpha(50, 0)}, true);
    auto chars = Chars();
    for (const auto& c : chars) EXPECT_EQ(c->GetAlpha(), 0) << "appear tweens start at current + diff";
    EXPECT_FALSE(text->IsTextTweenFinished());
    EXPECT_EQ(FullAlphaTimes(chars, 1000), (std::vector<int>{0, 50, 100, 150}));
    EXPECT_TRUE(text->IsTextTweenFinished());

    // The second call starts at 5000, and only "e" and "f", at indices 4 and 5, get tweens.
    ASSERT_EQ(text->AddText("ef"), 6);
    text->ApplyTextTweens({Alpha(50, 0)}, true);
    chars = Chars();
    EXPECT_EQ(chars[0]->GetAlpha(), 255) << "text already shown is not animated again";
    EXPECT_EQ(FullAlphaTimes({chars[4], chars[5]}, 5000), (std::vector<int>{0, 50}));
}

TEST_F(TextTweens, RandomDelayUsesTheSameStartTimesInAnotherOrder) {
    ASSERT_EQ(text->AddText("abcdefgh"), 8);
    // randomDelay shuffles which character gets which start, while the set of starts, i × 50,
    // stays the same.
    text->ApplyTextTweens({Alpha(50, 0, true)}, true);
    std::vector<int> times = FullAlphaTimes(Chars(), 1000);
    std::sort(times.begin(), times.end());
    EXPECT_EQ(times, (std::vector<int>{0, 50, 100, 150, 200, 250, 300, 350}));
}

TEST_F(TextTweens, AnEmptyListShowsTextAtOnceAndFinishCompletesARunningList) {
    ASSERT_EQ(text->AddText("abc"), 3);
    text->ApplyTextTweens({}, true);
    EXPECT_TRUE(text->IsTextTweenFinished());
    for (const auto& c : Chars()) EXPECT_EQ(c->GetAlpha(), 255);

    ASSERT_EQ(text->AddText("de"), 5);
    // The second new character starts 100 ms after the first, so at 10 ms it is still at 0.
    text->ApplyTextTweens({Alpha(100, 500)}, true);
    CTweenRegistry::GetInstance().UpdateAll(10);
    EXPECT_EQ(Chars()[4]->GetAlpha(), 0);
    // FinishTextTweens puts every running tween at its end.
    text->FinishTextTweens();
    EXPECT_TRUE(text->IsTextTweenFinished());
    for (const auto& c : Chars()) EXPECT_EQ(c->GetAlpha(), 255);
}

TEST_F(TextTweens, RubyCharactersSpreadOverTheirBaseIndices) {
    ASSERT_EQ(text->AddText("x"), 1);
    ASSERT_GT(text->AddString("ab", "cdef"), 0);
    std::vector<double> base, ruby, starts;
    // "x" is base index 0, and "ab" holds 1 and 2. Its four ruby characters share those two base
    // slots, 2 / 4 = 0.5 apart starting at 1. starts holds the first base index of each block.
    text->CharacterIndices(0, base, ruby, starts);
    EXPECT_EQ(base, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(ruby, (std::vector<double>{1, 1.5, 2, 2.5}));
    EXPECT_EQ(starts, (std::vector<double>{0, 1}));
    // From the ruby block on, its indices count from 0.
    const int firstOfBlock = text->GetLines()[0]->GetBlocks()[1]->GetChars()[0]->GetIndex();
    // Passing the ruby block's first index makes that index the origin.
    text->CharacterIndices(firstOfBlock, base, ruby, starts);
    EXPECT_EQ(ruby, (std::vector<double>{0, 0.5, 1, 1.5}));
}

TEST_F(TextTweens, ClearWithOutTweensKeepsTheOldPageBehindUntilTheNextClear) {
    ASSERT_EQ(text->AddText("abc"), 3);
    text->ApplyTextTweens({}, true);
    const auto oldChars = Chars();
    // Clear with out tweens moves the old lines to the fading list instead of dropping them. The
    // vanish tween runs from 255 to 0 over 200 ms.
    text->Clear({Alpha(0, 200, false, true)});
    EXPECT_EQ(text->GetCharacterCount(), 0);
    EXPECT_EQ(text->GetFadingLines().size(), 1u);
    EXPECT_FALSE(text->IsOutTweenFinished());
    // The first update starts the tween at 100, and by 400 its 200 ms are over.
    CTweenRegistry::GetInstance().UpdateAll(100);
    CTweenRegistry::GetInstance().UpdateAll(400);
    EXPECT_TRUE(text->IsOutTweenFinished());
    EXPECT_EQ(oldChars[0]->GetAlpha(), 0) << "vanish goes from the current value to current + diff";
    EXPECT_EQ(text->GetFadingLines().size(), 1u) << "drawn behind the new text until the next Clear";

    ASSERT_EQ(text->AddText("d"), 1);
    // A second Clear, here with no list, drops the fading lines.
    text->Clear();
    EXPECT_TRUE(text->GetFadingLines().empty());
}

TEST_F(TextTweens, WholeTextEntriesMoveBlocksAndUnknownParamsMakeNoTweens) {
    ASSERT_EQ(text->AddText("ab cd"), 5);
    CTweenInfo whole = Alpha(0, 100);
    whole.wholeText = true;
    // none leaves param at its default and must make no tween, so the block alpha comes from
    // "whole" alone.
    CTweenInfo none;
    none.diff = 50;
    none.msec = 100;
    // wholeText tweens each block rather than each character.
    text->ApplyTextTweens({none, whole}, true);
    for (const auto& line : text->GetLines())
        for (const auto& block : line->GetBlocks()) EXPECT_EQ(block->GetAlpha(), 0);
    for (const auto& c : Chars()) EXPECT_EQ(c->GetAlpha(), 255) << "characters keep their own alpha";
    text->FinishTextTweens();
    for (const auto& block : text->GetLines()[0]->GetBlocks()) EXPECT_EQ(block->GetAlpha(), 255);
}

// Undelayed tweens run in step, yet each character moves from and back to its own place, also where
// the places differ; a second entry on the same property wins, as it would tween by tween.
TEST_F(TextTweens, UndelayedTweensMoveEveryCharacterFromItsOwnPlace) {
    ASSERT_EQ(text->AddText("abcd"), 4);
    text->Layout();
    std::vector<int> lefts;
    for (const auto& c : Chars()) lefts.push_back(c->GetLeft());
    ASSERT_NE(lefts.front(), lefts.back());
    CTweenInfo left;
    left.param = CTweenInfo::PARAM_LEFT;
    left.diff = 40;
    left.msec = 100;
    // Each character starts at its own left + 40 and moves back; half way through, at 1050, it is
    // at +20.
    text->ApplyTextTweens({left}, true);
    const auto chars = Chars();
    for (size_t i = 0; i < chars.size(); ++i) EXPECT_EQ(chars[i]->GetLeft(), lefts[i] + 40) << i;
    CTweenRegistry::GetInstance().UpdateAll(1000);
    CTweenRegistry::GetInstance().UpdateAll(1050);
    for (size_t i = 0; i < chars.size(); ++i) EXPECT_EQ(chars[i]->GetLeft(), lefts[i] + 20) << i;
    CTweenRegistry::GetInstance().UpdateAll(1100);
    for (size_t i = 0; i < chars.size(); ++i) EXPECT_EQ(chars[i]->GetLeft(), lefts[i]) << i;
    EXPECT_TRUE(text->IsTextTweenFinished());

    // Both tweens vanish with no delay: one goes to 255 - 255 = 0 and the later one to 255 - 128 =
    // 127, and the later one's value is what remains.
    CTweenInfo out = Alpha(0, 100, false, true), half = Alpha(0, 100, false, true);
    half.diff = -128;
    text->ApplyTextTweens({out, half}, false);
    CTweenRegistry::GetInstance().UpdateAll(2000);
    CTweenRegistry::GetInstance().UpdateAll(2100);
    for (const auto& c : chars) EXPECT_EQ(c->GetAlpha(), 127) << "the later entry sets the value last";
}

TEST_F(TextTweens, TweenInfoSurvivesTheSerializer) {
    CTweenInfo info = Alpha(30, 200, true, true);
    info.wholeText = true;
    info.ease = 5;
    info.yoyo = 2;
    CSerializer out;
    // Written and read as version 1. ReadObject returns false on success, and the read copy must
    // compare equal to the original.
    out.WriteObject(info, 1);
    const CMemoryInfo& bytes = out.Finish();
    CTweenInfo back;
    CSerializer in;
    in.Load(bytes.GetData(), static_cast<uint32_t>(bytes.GetSize()));
    ASSERT_FALSE(in.ReadObject(back, 1));
    EXPECT_TRUE(back == info);
}

} // namespace
