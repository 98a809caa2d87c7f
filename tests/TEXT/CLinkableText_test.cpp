// Links in a text layer: which characters a link takes, how the whole link reacts to the pointer,
// one click running it once and disabling every link, and the hover pulse running out at alpha 0.
#include <gtest/gtest.h>

#include "GRAPHICS/CTweenRegistry.h"
#include "GRAPHICS/ILayer.h"
#include "TEXT/CLinkableTextRenderer.h"
#include "TextFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using LinkChar = CLinkableTextRenderer::CLinkableOneChar;

class LinkableText : public ::testing::Test {
protected:
    void SetUp() override {
        CTweenRegistry::GetInstance().Clear();
        rig.files.Set("test_12.rft", BoxFont(12, {}));
        rig.files.Set("test_6.rft", BoxFont(6, {}));
        text = std::make_shared<CLinkableTextRenderer>(rig.NewFonts(), rig.layers);
        CTextProperty& p = text->GetProperty();
        p.face = p.rubyFace = "test";
        p.size = 12;
        p.rubySize = 6;
        p.width = 300;
    }
    void TearDown() override { CTweenRegistry::GetInstance().Clear(); }

    // Every base character of the page, in order.
    std::vector<std::shared_ptr<LinkChar>> Chars() const {
        std::vector<std::shared_ptr<LinkChar>> out;
        for (const auto& line : text->GetLines())
            for (const auto& block : line->GetBlocks())
                for (const auto& c : block->GetChars())
                    out.push_back(std::dynamic_pointer_cast<LinkChar>(c));
        return out;
    }
    // Draws (so the characters know where they are), then one frame of the pointer.
    void Pointer(float x, float y, bool press = false) {
        rig.Draw(*text);
        text->UpdateLinks(x, y, press);
    }

    // Where character `c` is drawn: the middle of its cell.
    static void Centre(const LinkChar& c, float& x, float& y) {
        c.GetLocalMatrix().Apply(static_cast<float>(c.GetAdvance()) / 2, 6.0f, x, y);
    }
    void PointAt(const LinkChar& c, bool press = false) {
        float x = 0, y = 0;
        Centre(c, x, y);
        Pointer(x, y, press);
    }

    TextRig rig;
    std::shared_ptr<CLinkableTextRenderer> text;
};

} // namespace

TEST_F(LinkableText, ALinkTakesOnlyTheTextAddedBeforeTheNextLayout) {
    int clicks = 0;
    ASSERT_GE(text->AddText("ab"), 0);
    text->LinkBegin([&] { ++clicks; });
    ASSERT_GE(text->AddText("cd"), 0);
    ASSERT_GE(text->AddString("e", "rr"), 0);
    // The click wait lays the text out: what comes after it is plain text.
    text->ApplyTextTweens({}, true);
    EXPECT_FALSE(text->IsLinkOpen());
    ASSERT_GE(text->AddText("fg"), 0);
    rig.Draw(*text);

    const auto chars = Chars();
    ASSERT_EQ(chars.size(), 7u);
    const bool linked[] = {false, false, true, true, true, false, false};
    for (size_t i = 0; i < chars.size(); ++i)
        EXPECT_EQ(chars[i]->GetHighlight() != nullptr, linked[i]) << i;
    ASSERT_EQ(text->GetLinks().size(), 1u);
    // c, d, e and the two ruby characters over e.
    EXPECT_EQ(text->GetLinks()[0]->GetChars().size(), 5u);

    // A highlight covers the character's row, invisible and adding light until hovered.
    const auto& highlight = chars[2]->GetHighlight();
    EXPECT_EQ(highlight->GetAlpha(), 0);
    EXPECT_EQ(highlight->GetLayerMode(), LAYER_MODE_ADD);
    EXPECT_EQ(highlight->GetSurface()->GetWidth(), chars[2]->GetAdvance());
    EXPECT_EQ(highlight->GetSurface()->GetHeight(), 12);

    PointAt(*chars[0], true);
    PointAt(*chars[6], true);
    EXPECT_EQ(clicks, 0);
    PointAt(*chars[3], true);
    EXPECT_EQ(clicks, 1);
}

TEST_F(LinkableText, HoveringOneCharacterLightsTheWholeLinkAndLeavingRunsOutAtZero) {
    text->LinkBegin([] {});
    ASSERT_GE(text->AddText("link"), 0);
    text->LinkEnd();
    ASSERT_GE(text->AddText(" plain"), 0);
    rig.Draw(*text);
    const auto chars = Chars();
    CTweenRegistry& tweens = CTweenRegistry::GetInstance();

    PointAt(*chars[1]);
    EXPECT_TRUE(text->GetLinks()[0]->IsHovered());
    tweens.UpdateAll(1000);
    tweens.UpdateAll(1250); // half way up the first swing
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(chars[i]->GetHighlight()->GetAlpha(), 64) << i;
    // Moving within the link changes nothing: the link reacts as one.
    PointAt(*chars[3]);
    tweens.UpdateAll(1500);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(chars[i]->GetHighlight()->GetAlpha(), 128) << i;

    // Leaving on the way down: this swing ends at 0 and the pulse stops there.
    tweens.UpdateAll(1600);
    PointAt(*chars[6]);
    EXPECT_FALSE(text->GetLinks()[0]->IsHovered());
    for (uint32_t t = 1700; t <= 4000; t += 100)
        tweens.UpdateAll(t);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(chars[i]->GetHighlight()->GetAlpha(), 0) << i;

    // Leaving on the way up: one more swing, down to 0.
    PointAt(*chars[0]);
    tweens.UpdateAll(5000);
    tweens.UpdateAll(5100);
    PointAt(*chars[6]);
    tweens.UpdateAll(5500);
    EXPECT_EQ(chars[0]->GetHighlight()->GetAlpha(), 128);
    for (uint32_t t = 5600; t <= 8000; t += 100)
        tweens.UpdateAll(t);
    EXPECT_EQ(chars[0]->GetHighlight()->GetAlpha(), 0);
    EXPECT_EQ(tweens.GetCount(), 0u);
}

TEST_F(LinkableText, OneClickRunsItsLinkOnceAndDisablesEveryLinkUntilEnabled) {
    std::vector<int> runs;
    text->LinkBegin([&] { runs.push_back(1); });
    ASSERT_GE(text->AddText("one"), 0);
    text->LinkBegin([&] { runs.push_back(2); }); // ends the first
    ASSERT_GE(text->AddText("two"), 0);
    text->LinkEnd();
    rig.Draw(*text);
    const auto chars = Chars();
    ASSERT_EQ(text->GetLinks().size(), 2u);

    struct Step {
        const char* what;
        int target; // character pointed at
        bool press;
        std::vector<int> runsAfter;
    };
    const Step steps[] = {
        {"hover without a click runs nothing", 1, false, {}},
        {"a click on the second link runs it", 4, true, {2}},
        {"every link is disabled now", 0, true, {2}},
        {"the clicked one too", 5, true, {2}},
        {"enable: clickable again", -1, false, {2}},
        {"the first link", 2, true, {2, 1}},
        {"disable by tag", -2, false, {2, 1}},
        {"a disabled link does nothing", 3, true, {2, 1}},
    };
    for (const Step& step : steps) {
        if (step.target == -1)
            text->EnableLinks();
        else if (step.target == -2)
            text->DisableLinks();
        else {
            Pointer(-100, -100); // off the text, so the next point is a fresh entry
            PointAt(*chars[static_cast<size_t>(step.target)], step.press);
        }
        EXPECT_EQ(runs, step.runsAfter) << step.what;
    }
    // Disabled characters lose their highlight at once.
    for (const auto& c : chars)
        EXPECT_EQ(c->GetHighlight()->GetAlpha(), 0);
}

TEST_F(LinkableText, APageResetTakesTheLinksWithIt) {
    int clicks = 0;
    text->LinkBegin([&] { ++clicks; });
    ASSERT_GE(text->AddText("gone"), 0);
    rig.Draw(*text);
    auto old = Chars();
    text->Clear();
    EXPECT_TRUE(text->GetLinks().empty());
    EXPECT_FALSE(text->IsLinkOpen());
    ASSERT_GE(text->AddText("new"), 0);
    PointAt(*old[0], true);
    PointAt(*Chars()[0], true);
    EXPECT_EQ(clicks, 0);
}
