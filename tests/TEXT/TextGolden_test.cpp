// Laid-out text drawn through the layout API into a frame: the glyph sources, the cell effects and
// the layout cases, compared exactly with golden images on the software path and within a small
// tolerance on OpenGL under Xvfb (same scenes, same fonts).
#include <gtest/gtest.h>

#include <functional>

#include "FILE/PackTestUtil.h"
#include "FILE/CPackFile.h"
#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/GL/CGlLayer.h"
#include "GRAPHICS/GL/CGlRenderer.h"
#include "SCRIPT/CharsetKind.h"
#include "TextFixtures.h"
#include "support/RenderTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int kWidth = 480, kHeight = 360;
// A face name spelled in full-width letters; DrawSources and the layout scenes ask for it by this
// exact string.
const char kGothic[] = "ＭＳ ゴシック";

// Glyphs that look like something: a ring with the code's low bits as a bar, so each differs.
std::string PatternFont(int size) {
    // Every printable ASCII code from 0x21 to 0x7E gets a half-width glyph, size / 2 wide and size
    // tall.
    std::map<uint16_t, std::string> records;
    for (uint16_t c = 0x21; c <= 0x7E; ++c)
        records[c] = GlyphPng(size / 2, size, false, [=](int x, int y) -> uint32_t {
            // dx and dy are doubled offsets from the cell centre, odd on even sizes. Halving dy²
            // stretches the ring upright. At size 20, w is 10 and the ring lies where 81 < r <
            // 104.
            const int w = size / 2, dx = 2 * x - w + 1, dy = 2 * y - size + 1;
            const int r = dx * dx + dy * dy / 2;
            if (r > (w - 1) * (w - 1) && r < w * w + 4) return 255;
            // The bar's row is (c % 12) + 4, so rows 4 to 15 repeat every twelve codes. For 'A'
            // (65), 65 % 12 is 5 and the bar sits on row 9, inset two pixels from each side.
            return (y == (c % 12) + 4 && x > 1 && x < w - 2) ? 160 : 0;
        });
    return MakeRft("rft1", records);
}

// Where a scene draws: fonts from a game archive, layers and glyph pages of one back end.
struct SceneKit {
    // These point into the fixture's own factories, set in SetUp. Surfaces and layers are chosen
    // by each test body for its back end.
    CFileFactory* files = nullptr;
    IGraphicLoader* loader = nullptr;
    std::shared_ptr<ISurfaceFactory> surfaces;
    std::shared_ptr<ILayerFactory> layers;

    // Each call builds its own font renderer, so texts in one scene share no font state, only the
    // global glyph cache. The ruby size defaults to half the text size, and the area is 1000
    // pixels tall.
    std::shared_ptr<CTextRenderer> Text(const std::string& face, int size, int left, int top, int width) {
        auto fonts = CreateFontRenderer(*files, *loader, surfaces);
        auto text = std::make_shared<CTextRenderer>(fonts, layers);
        text->SetEncoding(CHARSET_UTF8);
        CTextProperty& p = text->GetProperty();
        p.face = p.rubyFace = face;
        p.size = static_cast<uint8_t>(size);
        p.rubySize = static_cast<uint8_t>(size / 2);
        p.left = left;
        p.top = top;
        p.width = width;
        p.height = 1000;
        return text;
    }
    // A solid rectangle (the text area guides, the click-wait glyph).
    std::shared_ptr<ILayer> Box(int x, int y, int w, int h, uint32_t argb) {
        // The rectangle is returned as a layer at (x, y) but not drawn; callers draw it, and the
        // click-wait glyph is placed by the text renderer instead.
        auto pixels = surfaces->Create();
        EXPECT_FALSE(pixels->Init(w, h, ISurface::PIXEL_BITS_32, 0));
        pixels->Lock();
        pixels->Fill(argb);
        pixels->Unlock();
        auto layer = layers->Create();
        layer->SetSurface(pixels);
        layer->SetLeft(x);
        layer->SetTop(y);
        return layer;
    }
    // An identity matrix and full opacity, so objects draw at their own coordinates.
    void Draw(IDisplayObject& object) { object.Draw(CMatrix2D(), 255.0f); }
    // The right edge of a text area, so hanging past it shows.
    void Guide(int x, int y, int h) { Draw(*Box(x, y, 1, h, 0xFF806040)); }
};

void DrawSources(SceneKit& kit) {
    struct Row {
        const char* face;
        int size;
        int style;
        const char* text;
    };
    const Row rows[] = {
        {"mincho.ttf", 24, 0, "明朝 FreeType あア漢"},     // a font file inside the archive
        {"pattern", 20, 0, "rft Pattern!"},                 // pattern_20.rft inside the archive
        {kGothic, 24, 0, "ゴシック System あア漢"},          // the Windows face name
        {"MS Mincho", 20, CTextProperty::STYLE_BOLD | CTextProperty::STYLE_ITALIC, "Bold Italic 太字"},
        {kGothic, 24, CTextProperty::STYLE_SHADOW | CTextProperty::STYLE_OUTLINE, "影と縁 Outline"},
        {kGothic, 20, CTextProperty::STYLE_UNDERLINE, "a b\xE3\x80\x80" "c 下線"},
        {"mincho.ttf", 20, CTextProperty::STYLE_UNDERLINE | CTextProperty::STYLE_STRIKEOUT, "線 FreeType lines"},
        {kGothic, 20, CTextProperty::STYLE_SHADOW, "影 Shadow"},
    };
    // Rows stack from y = 4, each one size + 10 pixels below the last. A 24-pixel row moves y on
    // by 34.
    int y = 4;
    for (const Row& r : rows) {
        auto text = kit.Text(r.face, r.size, 8, y, 460);
        CTextProperty& p = text->GetProperty();
        p.style = r.style;
        // Rubies are turned off for these rows; no row adds a ruby.
        p.rubySize = 0;
        p.color = 0xF0F0F0;
        p.shadowColor = 0x000000;
        p.outlineColor = 0x803020;
        EXPECT_GT(text->AddText(r.text), 0) << r.text;
        kit.Draw(*text);
        y += r.size + 10;
    }
    // Each cell on its own: shadow and outline add three pixels each way.
    auto cells = kit.Text(kGothic, 24, 8, y, 460);
    cells->GetProperty().rubySize = 0;
    int x = 8;
    // Bit 2 turns on the shadow and bit 4 the outline, so the four cells are plain, shadow,
    // outline and both.
    for (int style : {0, 2, 4, 6}) {
        auto fonts = CreateFontRenderer(*kit.files, *kit.loader, kit.surfaces);
        fonts->SetEncoding(CHARSET_UTF8);
        EXPECT_FALSE(fonts->SetFont(kGothic, 128, 24, false, false, false, false));
        fonts->SetShadow(style & 2);
        fonts->SetOutline(style & 4);
        auto cell = fonts->RenderGlyph(0x6F22, 0xFFFFFF, 0x000000, 0xC04020);
        auto layer = kit.layers->Create();
        layer->SetSurface(cell.GetSurface());
        // The rendered cell covers only its rect of the returned surface, so the layer is clipped
        // to that rect before it is moved to (x, y).
        layer->SetClip(cell.GetRect());
        layer->SetLeft(x);
        layer->SetTop(y);
        // A frame one pixel larger on each side is drawn first, so the cell's true extent shows
        // against it. The next cell starts 40 pixels to the right.
        kit.Draw(*kit.Box(x - 1, y - 1, cell.GetWidth() + 2, cell.GetHeight() + 2, 0xFF506070));
        kit.Draw(*layer);
        x += 40;
    }
}

void DrawLayoutCases(SceneKit& kit) {
    const int w = 112, line = 24;
    struct Panel {
        const char* what;
        std::function<void(CTextRenderer&)> fill;
        int lines;
    };
    // One 12-pixel red square serves as the click-wait glyph for both wait panels, which capture
    // it by reference.
    auto glyph = kit.Box(0, 0, 12, 12, 0xFFE04040);
    const Panel panels[] = {
        {"word dropped",
         [](CTextRenderer& t) {
             // AddText reports the long word as too wide and sets rest. With rest at the long
             // word's start (3), skipping its 20 letters and the space (3 + 21 = 24) leaves only
             // the final "ok" to add.
             size_t rest = 0;
             const std::string text = "ok Supercalifragilistic ok";
             EXPECT_EQ(t.AddText(text, &rest), CTextRenderer::ADD_TOO_WIDE);
             EXPECT_GT(t.AddText(text.substr(rest + 21)), 0);
         },
         1},
        {"head hung", [](CTextRenderer& t) { (void)t.AddText("あいうえおかき。くけ"); }, 2},
        {"head pulled",
         [](CTextRenderer& t) {
             // The two head panels set the same text and differ only in the hung flag.
             t.GetProperty().hung = false;
             (void)t.AddText("あいうえおかき。くけ");
         },
         2},
        {"foot carried", [](CTextRenderer& t) { (void)t.AddText("あいうえおか「きく」"); }, 2},
        {"indent",
         [](CTextRenderer& t) {
             // The nested panel differs only in the second SetPairs argument, and it is given five
             // lines against three here.
             t.SetPairs({{"「", "」"}}, false);
             (void)t.AddText("「あい「うえおかきくけこ」さしすせそ」た");
         },
         3},
        {"indent nested",
         [](CTextRenderer& t) {
             t.SetPairs({{"「", "」"}}, true);
             (void)t.AddText("「あい「うえおかきくけこ」さしすせそ」た");
         },
         5},
        {"long ruby",
         [](CTextRenderer& t) {
             (void)t.AddString("字", "じじじじ");
             (void)t.AddString("漢字", "かんじかんじか");
             (void)t.AddString("長", "な");
         },
         1},
        {"equalize",
         [](CTextRenderer& t) {
             t.GetProperty().align = CTextProperty::ALIGN_EQUALIZE;
             (void)t.AddText("あいう\nえ");
         },
         2},
        {"wait glyph, hung on",
         [&](CTextRenderer& t) {
             (void)t.AddText("あいうえおかき");
             t.PlaceAfterText(glyph);
         },
         2},
        {"wait glyph, hung off",
         [&](CTextRenderer& t) {
             t.GetProperty().hung = false;
             (void)t.AddText("あいうえおかき");
             t.PlaceAfterText(glyph);
         },
         2},
    };
    // Panels stack down the left column from y = 4. When the next panel would end below kHeight -
    // 4 (356), the column moves 240 pixels right and starts again at the top.
    int x = 8, y = 4;
    for (const Panel& panel : panels) {
        // A panel's height is its expected line count times 24. It sets both the guide's length
        // and the step to the next panel, with an 8-pixel gap.
        const int h = panel.lines * line;
        if (y + h > kHeight - 4) {
            x += 240;
            y = 4;
        }
        auto text = kit.Text(kGothic, 16, x, y, w);
        text->GetProperty().color = 0xFFFFFF;
        panel.fill(*text);
        // The guide sits just past the panel's 112-pixel width, so anything drawn over it has run
        // past the right edge.
        kit.Guide(x + w, y, h);
        kit.Draw(*text);
        y += h + 8;
    }
}

void DrawVertical(SceneKit& kit) {
    auto text = kit.Text(kGothic, 20, 40, 16, 300);
    CTextProperty& p = text->GetProperty();
    p.vertical = true;
    p.rotate = -90; // upright characters in turned lines
    // The guide below is drawn at left + height (440) and is width (300) tall, so in this turned
    // page the height runs across and the width runs down.
    p.height = 400;
    p.rubySize = 10;
    text->SetPairs({{"「", "」"}}, false);
    (void)text->AddText("縦書きの頁。");
    (void)text->AddString("漢字", "かんじ");
    (void)text->AddText("には振り仮名が付き、「括弧の中は行頭が下がって揃う」ように組まれる。");
    // NewLine starts a new paragraph, so the Latin line follows the Japanese text rather than
    // continuing it.
    text->NewLine();
    (void)text->AddText("Latin 123");
    kit.Guide(40 + 400, 16, 300);
    kit.Draw(*text);
}

// The name picks the golden image and names the test instance. glTolerance is the per-channel
// slack allowed on OpenGL only, since the software path must match exactly.
struct Scene {
    const char* name;
    void (*draw)(SceneKit&);
    int glTolerance;
};
const Scene kScenes[] = {
    {"text_sources", DrawSources, 24},
    {"text_layout", DrawLayoutCases, 24},
    {"text_vertical", DrawVertical, 24},
};

// The fonts live in a game archive, as a player's game has them.
class TextGolden : public ::testing::TestWithParam<Scene> {
protected:
    // The working directory is saved before the test changes it, so TearDown can restore it. The
    // archive holds a real system TrueType file and a pattern font at size 20.
    void SetUp() override {
        m_previous = Platform::GetCurrentDirectory();
        m_dir.Write("root.pfs", MakePf2({{"mincho.ttf", ReadWhole("/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf")},
                                         {"pattern_20.rft", PatternFont(20)}}));
        ASSERT_FALSE(Platform::SetCurrentDirectory(m_dir.Path()));
        // The pack cache is emptied before the main archive is named, so nothing cached from an
        // earlier test's directory is read.
        CPackFile::ClearCache();
        CPackFile::SetMainArchivePath("root.pfs");
        m_loaders.AddLoader(std::make_shared<CPng>());
        m_loaders.AddLoader(std::make_shared<CJpg>());
        CFontRenderer::ResetGlyphCache();
        // Only files and loaders are set here; each test body adds the surfaces and layers of its
        // own back end.
        kit.files = &m_files;
        kit.loader = &m_loaders;
    }
    // TearDown clears the glyph cache and pack cache before going back to the saved directory.
    void TearDown() override {
        CFontRenderer::ResetGlyphCache();
        CPackFile::ClearCache();
        (void)Platform::SetCurrentDirectory(m_previous);
    }
    SceneKit kit;

private:
    TempDir m_dir;
    std::string m_previous;
    CVelmoraPackFileFactory m_files;
    // m_loaders is constructed from m_files, so m_files must stay declared before it.
    CGraphicLoaders m_loaders{m_files};
};

// The software scene draws into a plain surface filled with the background colour and must match
// the golden image with zero tolerance.
TEST_P(TextGolden, SoftwareMatchesExactly) {
    auto screen = std::make_shared<CSurface>();
    ASSERT_FALSE(screen->Init(kWidth, kHeight, ISurface::PIXEL_BITS_32, 0));
    screen->Fill(0xFF203040);
    kit.surfaces = std::make_shared<CSurfaceFactory>();
    kit.layers = std::make_shared<CLayerFactory>(std::make_shared<CSurfaceRenderTarget>(screen));
    GetParam().draw(kit);
    EXPECT_TRUE(MatchesGolden(*screen, GetParam().name, 0, "soft"));
}

// Without a GL window the test is skipped rather than failed. The background is drawn as a box
// because Clear alone does not fill it with the scene's colour.
TEST_P(TextGolden, OpenGlMatchesWithinTolerance) {
    std::string why;
    Platform::WindowId window = OpenGlWindow(kWidth, kHeight, why);
    if (!window) GTEST_SKIP() << "no OpenGL on Xvfb here: " << why;
    auto renderer = std::make_shared<CGlRenderer>();
    renderer->SetVSync(false);
    ASSERT_FALSE(renderer->Init(window)) << renderer->GetLastError();
    {
        // Glyph pages, surfaces and layers must all be released while the renderer is still alive,
        // which is why this work sits in its own scope.
        kit.surfaces = std::make_shared<CGlSurfaceFactory>(renderer);
        kit.layers = std::make_shared<CGlLayerFactory>(renderer);
        renderer->RenderStart();
        renderer->Clear();
        kit.Draw(*kit.Box(0, 0, kWidth, kHeight, 0xFF203040));
        GetParam().draw(kit);
        renderer->RenderEnd();
        CSurface frame;
        ASSERT_FALSE(renderer->CaptureScreen(frame)) << renderer->GetLastError();
        EXPECT_TRUE(MatchesGolden(frame, GetParam().name, GetParam().glTolerance, "gl"));
        CFontRenderer::ResetGlyphCache(); // its pages are textures of this renderer
        kit.surfaces.reset();
        kit.layers.reset();
    }
    // The renderer is dropped only after everything made from it, then its window is closed.
    renderer.reset();
    Platform::CloseWindow(window);
}

// Test names come from each scene's name, such as SoftwareMatchesExactly/text_layout.
INSTANTIATE_TEST_SUITE_P(Scenes, TextGolden, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

} // namespace

// For the whole test_text binary (its OpenGL scenes run in it): allocations the system's GL driver,
// X and D-Bus libraries keep until the process ends.
extern "C" const char* __lsan_default_suppressions() { return velmora::test::GlDriverLeakSuppressions(); }
