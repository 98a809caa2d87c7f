/*
 * Checks CGraphicLoaders, which turns a file name into a decoded surface: it takes the extension
 * after the last dot of the last path part, registers each decoder once, and on load opens the
 * name as given and then that name with each registered extension appended, trying decoders on
 * whatever opens. A recording file factory logs every path it is asked to open, so each test can
 * compare the exact order of attempts. Real PNG and JPEG bytes from the fixtures, written into a
 * temporary directory, cover misnamed, extensionless, broken and missing files.
 */
#include <gtest/gtest.h>

#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "ImageFixtures.h"

using namespace velmora;

namespace {

// Plain files whose every open attempt is written down, to check the order names are tried in.
class RecordingFile : public CFile {
public:
    // The log is held by reference, so the vector must outlive every file made with it.
    explicit RecordingFile(std::vector<std::string>& log) : m_log(log) {}
    bool Open(const std::string& path) override {
        m_log.push_back(path);
        return CFile::Open(path);
    }

private:
    std::vector<std::string>& m_log;
};

class RecordingFactory : public CFileFactory {
public:
    // Every file this factory makes writes into the same opened vector.
    std::unique_ptr<CFile> Create() override { return std::make_unique<RecordingFile>(opened); }
    std::vector<std::string> opened;
};

// The files member is declared first so it exists before the loaders that take it by reference;
// PNG is registered before JPEG, matching the expected open orders below.
struct Loaders {
    RecordingFactory files;
    CGraphicLoaders loaders{files};
    Loaders() {
        EXPECT_FALSE(loaders.AddLoader(std::make_shared<CPng>()));
        EXPECT_FALSE(loaders.AddLoader(std::make_shared<CJpg>()));
    }
};

} // namespace

TEST(CGraphicLoaders, ExtensionsAndRegistration) {
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {{"a.png", "png"},     {"dir.v2\\title", ""}, {"dir.v2/title", ""},
                 {"x.tar.JPG", "JPG"}, {"noext", ""},         {"trailing.", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(CGraphicLoaders::GetExtension(c.name), c.extension) << c.name;

    RecordingFactory files;
    CGraphicLoaders loaders(files);
    auto png = std::make_shared<CPng>();
    // A null loader is refused; adding the same loader twice reports success both times, yet the
    // open log below shows it was tried only once.
    EXPECT_TRUE(loaders.AddLoader(nullptr));
    EXPECT_FALSE(loaders.AddLoader(png));
    EXPECT_FALSE(loaders.AddLoader(png));
    // The stale entry is gone, so GetExtensions replaces the contents rather than appending.
    std::vector<std::string> extensions{"stale"};
    loaders.GetExtensions(extensions);
    EXPECT_TRUE(extensions.empty());
    // Registered once: a file that is not a PNG is opened once and tried once, then the fall-backs.
    test::TempDir dir;
    dir.Write("x.png", "not an image at all");
    CSurface surface;
    EXPECT_TRUE(loaders.LoadFile(&surface, dir / "x.png"));
    EXPECT_EQ(files.opened, (std::vector<std::string>{dir / "x.png", dir / "x.png.png", dir / "x.png.PNG"}));
}

TEST(CGraphicLoaders, FindsTheDecoderAndTheFile) {
    const std::string png = test::SolidRgbaPng(4, 4, 1, 2, 3, 4);
    const std::string jpeg = test::SolidJpeg(4, 4, 250, 250, 250);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string request;
        ISurface::PIXEL_BITS bits; // PNG fixtures decode to 32 bits, JPEG ones to 24
        std::vector<std::string> opened;
    } cases[] = {
        {"JPEG under a PNG name", {{"a.png", jpeg}}, "a.png", ISurface::PIXEL_BITS_24, {"a.png"}},
        {"PNG under an unknown extension", {{"a.img", png}}, "a.img", ISurface::PIXEL_BITS_32, {"a.img"}},
        {"no extension, only a JPEG",
         {{"title.jpg", jpeg}},
         "title",
         ISurface::PIXEL_BITS_24,
         {"title", "title.png", "title.PNG", "title.jpg"}},
        {"no extension, PNG before JPEG",
         {{"title.jpg", jpeg}, {"title.png", png}},
         "title",
         ISurface::PIXEL_BITS_32,
         {"title", "title.png"}},
        {"broken file, good fall-back",
         {{"b", "junk"}, {"b.jpeg", jpeg}},
         "b",
         ISurface::PIXEL_BITS_24,
         {"b", "b.png", "b.PNG", "b.jpg", "b.jpeg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // A fresh directory and a fresh Loaders per case keep files and logs from carrying over.
        for (const auto& [name, bytes] : c.files)
            dir.Write(name, bytes);
        Loaders l;
        CSurface surface;
        ASSERT_FALSE(l.loaders.LoadFile(&surface, dir / c.request));
        EXPECT_EQ(surface.GetPixelBits(), c.bits);
        EXPECT_EQ(surface.GetWidth(), 4);
        std::vector<std::string> expected;
        for (const std::string& name : c.opened)
            expected.push_back(dir / name);
        EXPECT_EQ(l.files.opened, expected);
    }
}

TEST(CGraphicLoaders, FailsWhenNothingDecodes) {
    std::string png = test::SolidRgbaPng(8, 8);
    test::TempDir dir;
    // Dropping the last 30 bytes leaves a truncated PNG that must fail to decode.
    dir.Write("cut.png", png.substr(0, png.size() - 30));
    dir.Write("text.png", "hello");
    for (const char* name : {"missing", "cut.png", "text.png"}) {
        Loaders l;
        CSurface surface;
        EXPECT_TRUE(l.loaders.LoadFile(&surface, dir / name)) << name;
    }
    Loaders l;
    l.files.opened.clear();
    CSurface surface;
    EXPECT_TRUE(l.loaders.LoadFile(&surface, dir / "missing"));
    EXPECT_EQ(l.files.opened.size(), 7u) << "the name, then with each of the six extensions";
}
