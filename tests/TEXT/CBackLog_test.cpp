// The backlog's pages: what a page reset stores, the 101-page limit, the font state a page keeps,
// replaying a page (voiced lines as links, other links plain, unmatched /font harmless) and the
// saved form.
#include <gtest/gtest.h>

#include "GRAPHICS/CTweenRegistry.h"
#include "TEXT/CBackLog.h"
#include "TEXT/CLinkableTextRenderer.h"
#include "TextFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Builds a text block whose command field carries the text itself, which is what Commands later
// compares.
CScriptBlock Text(const std::string& text) {
    return CScriptBlock(ScriptBlockType::Text, 1, text);
}

// Builds a tag block named by command; the parameters are moved in, so a default empty map gives a
// tag with no keys.
CScriptBlock Tag(const std::string& command, CScriptBlock::Parameters parameters = {}) {
    CScriptBlock b(ScriptBlockType::Tag, 1, command);
    b.parameters = std::move(parameters);
    return b;
}

// Only size is set, cast to uint8_t, so a size above 255 would wrap; callers keep within that
// range.
CTextProperty Sized(int size) {
    CTextProperty p;
    p.size = static_cast<uint8_t>(size);
    return p;
}

// Flattens a page to its blocks' command strings, so a whole page can be checked with one vector
// comparison.
std::vector<std::string> Commands(const CBackLog::CPage& page) {
    std::vector<std::string> out;
    for (const CScriptBlock& b : page)
        out.push_back(b.command);
    return out;
}

// Flattens a font state to its sizes, bottom of the stack first, in the order AddPage keeps them.
std::vector<int> Sizes(const CBackLog::CFontState& state) {
    std::vector<int> out;
    for (const CTextProperty& p : state)
        out.push_back(p.size);
    return out;
}

} // namespace

TEST(BackLog, AddPageStoresTextPagesWithTheFontStateTheyReachDownTo) {
    // The page-start font stack has 10 at the bottom and 30 on top. As the cases show, a stored
    // state keeps the top entry plus one more for each /font left unmatched on the page, up to the
    // whole stack. For example, one unmatched /font keeps {20, 30}.
    const CBackLog::CFontState start = {Sized(10), Sized(20), Sized(30)};
    struct Case {
        const char* what;
        CBackLog::CPage blocks;
        bool includeFont;
        bool stored;
        std::vector<std::string> commands;
        std::vector<int> fontState;
    };
    // A page with no text block is dropped entirely. Without includeFont, every font-related tag
    // is removed, fontinit included, and the state is empty, while ruby tags stay.
    const Case cases[] = {
        {"only tags: nothing stored", {Tag("font"), Tag("rt"), Tag("voice")}, true, false, {}, {}},
        {"text alone keeps the top", {Text("a")}, true, true, {"a"}, {30}},
        {"a /font closing an earlier font reaches one down",
         {Tag("/font"), Text("a")},
         true,
         true,
         {"/font", "a"},
         {20, 30}},
        {"a font closed on its own page reaches nothing",
         {Tag("font"), Text("a"), Tag("/font"), Tag("/font"), Tag("/font")},
         true,
         true,
         {"font", "a", "/font", "/font", "/font"},
         {10, 20, 30}},
        {"more than the stack holds takes all of it",
         {Tag("/font"), Tag("/font"), Tag("/font"), Tag("/font"), Text("a")},
         true,
         true,
         {"/font", "/font", "/font", "/font", "a"},
         {10, 20, 30}},
        {"without include font the font tags go",
         {Tag("fontinit"), Tag("font"), Text("a"), Tag("/font"), Tag("ruby"), Text("b"), Tag("/ruby")},
         false,
         true,
         {"a", "ruby", "b", "/ruby"},
         {}},
    };
    for (const Case& c : cases) {
        CBackLog log;
        // An empty annotation string is passed, so these pages carry no annotation to check.
        log.AddPage(start, c.blocks, c.includeFont, std::string());
        ASSERT_EQ(log.PageCount(), c.stored ? 1u : 0u) << c.what;
        // Pages that were dropped have no page or font state to read, so only the count is checked
        // for them.
        if (!c.stored) continue;
        EXPECT_EQ(Commands(log.Page(0)), c.commands) << c.what;
        EXPECT_EQ(Sizes(log.FontState(0)), c.fontState) << c.what;
    }

    // An empty page-start stack gives an empty state; the annotation marks text blocks only.
    CBackLog log;
    // The annotation is copied onto text blocks as an "annotation" parameter; the rt tag between
    // them gets no such key.
    log.AddPage({}, {Text("a"), Tag("rt"), Text("b")}, true, "chapter 2");
    ASSERT_EQ(log.PageCount(), 1u);
    EXPECT_TRUE(log.FontState(0).empty());
    EXPECT_EQ(log.Page(0)[0].parameters.at("annotation"), "chapter 2");
    EXPECT_EQ(log.Page(0)[1].parameters.count("annotation"), 0u);
    EXPECT_EQ(log.Page(0)[2].parameters.at("annotation"), "chapter 2");
}

TEST(BackLog, KeepsTheNewest101Pages) {
    CBackLog log;
    for (int i = 1; i <= 103; ++i) {
        // Each page's font size equals its number modulo 200, which keeps it within uint8_t and
        // lets the oldest kept page be identified by its font state.
        log.AddPage({Sized(i % 200)}, {Text("page " + std::to_string(i))}, true, std::string());
        ASSERT_EQ(log.PageCount(), static_cast<size_t>(std::min(i, 101)));
    }
    // After 103 pages, pages 1 and 2 have been dropped, so index 0 holds page 3 and its font size
    // is 3.
    EXPECT_EQ(log.Page(0)[0].command, "page 3");
    EXPECT_EQ(log.FontState(0)[0].size, 3);
    EXPECT_EQ(log.Page(100)[0].command, "page 103");
    log.Clear();
    EXPECT_EQ(log.PageCount(), 0u);
}

TEST(BackLog, SavedFormRoundTripsAndDamageLosesNothingElse) {
    CBackLog log;
    // The first page starts with an unmatched /font, so it keeps both entries {11, 22}. It also
    // stores a voice tag with a parameter, so the parameters are round-tripped too.
    log.AddPage({Sized(11), Sized(22)}, {Tag("/font"), Text("one"), Tag("voice", {{"file", "v.ogg"}})}, true,
                "");
    log.AddPage({Sized(33)}, {Text("two")}, true, "");
    CTextRenderer::CTweenInfo info;
    info.param = CTextRenderer::CTweenInfo::PARAM_TOP;
    info.diff = 40;
    info.msec = 300;
    // TweenList returns a pointer to the named list. An unknown name such as "in" gives nullptr,
    // while "backlog_down_in" is a known list that loads empty.
    log.TweenList("backlog_up_out")->push_back(info);
    EXPECT_EQ(log.TweenList("in"), nullptr);

    CSerializer out;
    // The same value, 31, is passed to WriteObject and ReadObject.
    out.WriteObject(log, 31);
    const CMemoryInfo& blob = out.Finish();
    const std::string bytes(reinterpret_cast<const char*>(blob.GetData()), blob.GetSize());

    CSerializer in;
    in.Load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CBackLog back;
    // ReadObject returns false on success, the same convention as the other calls asserted false
    // here.
    ASSERT_FALSE(in.ReadObject(back, 31));
    ASSERT_EQ(back.PageCount(), 2u);
    EXPECT_EQ(Commands(back.Page(0)), (std::vector<std::string>{"/font", "one", "voice"}));
    EXPECT_EQ(back.Page(0)[2].parameters.at("file"), "v.ogg");
    EXPECT_EQ(Sizes(back.FontState(0)), (std::vector<int>{11, 22}));
    EXPECT_EQ(Sizes(back.FontState(1)), (std::vector<int>{33}));
    ASSERT_EQ(back.TweenList("backlog_up_out")->size(), 1u);
    EXPECT_TRUE(back.TweenList("backlog_up_out")->front() == info);
    EXPECT_TRUE(back.TweenList("backlog_down_in")->empty());

    // Every cut of the blob reads without harm and keeps pages and font states paired.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        CSerializer part;
        // Only the first cut bytes are loaded, stepping by 7. The read result is ignored; the loop
        // only needs every page's FontState to stay readable after a partial load.
        part.Load(bytes.data(), static_cast<uint32_t>(cut));
        CBackLog damaged;
        (void)part.ReadObject(damaged, 31);
        for (size_t i = 0; i < damaged.PageCount(); ++i)
            (void)damaged.FontState(i);
    }
}

namespace {

class BackLogReplay : public ::testing::Test {
protected:
    void SetUp() override {
        // The tween registry is global, so it is cleared before and after each test to keep hover
        // tweens from carrying over.
        CTweenRegistry::GetInstance().Clear();
        // One file per size the replays use: 12 for base text, 20 for the voice tag's size key, 6
        // for ruby.
        rig.files.Set("test_12.rft", BoxFont(12, {}));
        rig.files.Set("test_20.rft", BoxFont(20, {}));
        rig.files.Set("test_6.rft", BoxFont(6, {}));
        text = std::make_shared<CLinkableTextRenderer>(rig.NewFonts(), rig.layers);
        base.face = base.rubyFace = "test";
        base.size = 12;
        base.rubySize = 6;
        base.width = 300;
    }
    void TearDown() override { CTweenRegistry::GetInstance().Clear(); }

    // Base characters with their glyph height, in page order.
    std::vector<int> Heights() const {
        std::vector<int> out;
        for (const auto& line : text->GetLines())
            for (const auto& block : line->GetBlocks())
                for (const auto& c : block->GetChars())
                    out.push_back(c->GetHeight());
        return out;
    }

    TextRig rig;
    std::shared_ptr<CLinkableTextRenderer> text;
    CTextProperty base;
};

} // namespace

TEST_F(BackLogReplay, VoicedLinesBecomeLinksThatReplayTheirVoiceOtherLinksArePlain) {
    CBackLog log;
    const CScriptBlock voice = Tag("voice", {{"file", "hello.ogg"}, {"size", "20"}});
    // The explicit link around "ab" is expected to stay plain. The voiced "cd" takes size 20, and
    // the stray /font after /voice must leave the base 12 in place.
    log.AddPage({base},
                {Tag("link", {{"label", "x"}}), Text("ab"), Tag("/link"), voice, Text("cd"), Tag("/voice"),
                 Tag("/font"), Tag("ruby", {{"text", "rr"}}), Text("e"), Tag("/ruby"), Tag("rt"), Text("f")},
                true, std::string());
    std::vector<std::string> heard;
    // The callback receives the voice tag block, so reading its "file" parameter records which
    // voice a click would play.
    log.Replay(0, *text, base, [&](const CScriptBlock& b) { heard.push_back(b.parameters.at("file")); });

    // The voiced line takes its font keys; the stray /font and the end of the voice bring back 12.
    EXPECT_EQ(Heights(), (std::vector<int>{12, 12, 20, 20, 12, 12}));
    EXPECT_EQ(text->GetLines().size(), 2u);
    // Only the voiced line became a link, and its two characters are c and d.
    ASSERT_EQ(text->GetLinks().size(), 1u);
    EXPECT_EQ(text->GetLinks()[0]->GetChars().size(), 2u);

    rig.Draw(*text);
    const auto& c = *text->GetLinks()[0]->GetChars()[0];
    float x = 0, y = 0;
    // The point (5, 5) in the first linked character's local space is mapped through its matrix to
    // layer coordinates, and the press lands there.
    c.GetLocalMatrix().Apply(5.0f, 5.0f, x, y);
    text->UpdateLinks(x, y, true);
    EXPECT_EQ(heard, (std::vector<std::string>{"hello.ogg"}));
}

TEST_F(BackLogReplay, FontTagsStoredWithoutIncludeFontAreNotReplayed) {
    // The same page is stored with and without includeFont, so only that flag differs between the
    // two replays.
    for (bool includeFont : {true, false}) {
        CBackLog log;
        log.AddPage({base}, {Tag("font", {{"size", "20"}}), Text("ab"), Tag("/font"), Text("c")}, includeFont,
                    "");
        text->Clear();
        log.Replay(0, *text, base, nullptr);
        // With the font tags stripped, the size 20 never applies and every character replays at
        // the base 12.
        EXPECT_EQ(Heights(), includeFont ? (std::vector<int>{20, 20, 12}) : (std::vector<int>{12, 12, 12}))
            << includeFont;
    }
}

TEST_F(BackLogReplay, BrokenRecordedTagsShowWhatTextThereIsAndNothingMore) {
    struct Case {
        const char* what;
        CBackLog::CPage page;
        std::vector<int> heights; // of the base characters shown
        size_t links;
    };
    // Per the cases, a ruby that is never closed shows none of its base text. A voice that is
    // never closed still becomes one link, and both an unknown tag and an empty tag are skipped.
    const Case cases[] = {
        {"/ruby without ruby", {Text("ab"), Tag("/ruby")}, {12, 12}, 0},
        {"ruby never closed keeps its base back", {Tag("ruby", {{"text", "r"}}), Text("ab")}, {}, 0},
        {"font with values it cannot read",
         {Tag("font", {{"align", "sideways"}, {"color", "red"}}), Text("ab")},
         {12, 12},
         0},
        {"/voice without voice", {Text("a"), Tag("/voice"), Tag("/voice"), Text("b")}, {12, 12}, 0},
        {"voice never closed", {Tag("voice", {{"file", "v.ogg"}}), Text("ab")}, {12, 12}, 1},
        {"a tag the backlog does not know", {Tag("lyc", {{"id", "x"}}), Text("a"), Tag("")}, {12}, 0},
    };
    for (const Case& c : cases) {
        CBackLog log;
        log.AddPage({base}, c.page, true, std::string());
        ASSERT_EQ(log.PageCount(), 1u) << c.what;
        // The renderer is cleared between cases, so heights and links count only this page.
        text->Clear();
        log.Replay(0, *text, base, nullptr);
        EXPECT_EQ(Heights(), c.heights) << c.what;
        EXPECT_EQ(text->GetLinks().size(), c.links) << c.what;
    }
}
