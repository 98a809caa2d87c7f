/*
 * Exercises CSurfaceManager's sharing and its byte-limited cache with PNG files written into a
 * temporary folder. Surfaces come back shared by path, and each GetSurface needs a matching
 * ReleaseSurface. With a limit of 0 the last release frees the surface at once; otherwise it is
 * kept in the cache while the byte total is within the limit. A load past the limit first evicts
 * the oldest cached surfaces, and the total counts active and cached surfaces alike.
 */
#include <gtest/gtest.h>

#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "ImageFixtures.h"

using namespace velmora;

namespace {

constexpr int64_t MB = 1024 * 1024;

// Members are declared so that files exists before loaders is built from it, and loaders exists
// before the manager takes it; the decoders are added after the manager is built.
struct Cache {
    test::TempDir dir;
    CFileFactory files;
    std::shared_ptr<CGraphicLoaders> loaders = std::make_shared<CGraphicLoaders>(files);
    CSurfaceManager manager;

    explicit Cache(int64_t limit) : manager(std::make_shared<CSurfaceFactory>(), loaders, limit) {
        (void)loaders->AddLoader(std::make_shared<CPng>());
        (void)loaders->AddLoader(std::make_shared<CJpg>());
    }
    // A 1024 x 768 RGBA image: 3 MB as a surface.
    std::string ThreeMegabytes(const std::string& name) {
        // Encoded once and shared by every call; 1024 x 768 x 4 bytes is exactly 3 MB.
        static const std::string png = test::SolidRgbaPng(1024, 768, 9, 9, 9, 9);
        return dir.Write(name, png);
    }
    std::vector<std::string> Names(const CSurfaceManager::SurfaceMap& map) {
        std::vector<std::string> out;
        for (const auto& entry : map)
            out.push_back(entry.first.substr(dir.Path().size() + 1));
        return out;
    }
};

using Names = std::vector<std::string>;

} // namespace

TEST(CSurfaceManager, SharesByNameAndFreesWithoutLimit) {
    Cache c(0);
    std::string a = c.ThreeMegabytes("a.png");
    std::shared_ptr<ISurface> first = c.manager.GetSurface(a);
    std::shared_ptr<ISurface> second = c.manager.GetSurface(a);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(c.manager.GetByteTotal(), 3 * MB);
    std::weak_ptr<ISurface> watch = first;
    // The path was fetched twice, so one release leaves it active.
    c.manager.ReleaseSurface(first.get());
    EXPECT_EQ(c.manager.GetActive().size(), 1u);
    c.manager.ReleaseSurface(second.get());
    first.reset();
    second.reset();
    EXPECT_TRUE(watch.expired()) << "with limit 0 the last release frees the surface";
    EXPECT_TRUE(c.manager.GetActive().empty());
    EXPECT_TRUE(c.manager.GetCache().empty());
    EXPECT_EQ(c.manager.GetByteTotal(), 0);

    // Unknown surfaces and extra releases are ignored; missing files give nothing.
    CSurface stranger;
    c.manager.ReleaseSurface(&stranger);
    c.manager.ReleaseSurface(nullptr);
    EXPECT_FALSE(c.manager.GetSurface(c.dir / "missing.png"));
    std::string broken = c.dir.Write("broken.png", test::SolidRgbaPng(64, 64).substr(0, 60));
    EXPECT_FALSE(c.manager.GetSurface(broken)) << "a partly decoded image is never handed out";
    EXPECT_EQ(c.manager.GetByteTotal(), 0);
}

TEST(CSurfaceManager, CachesUpToTheLimitAndEvictsOldestFirst) {
    Cache c(10 * MB);
    std::map<std::string, std::weak_ptr<ISurface>> seen;
    for (const char* name : {"a", "b", "c"}) {
        std::shared_ptr<ISurface> s = c.manager.GetSurface(c.ThreeMegabytes(name));
        ASSERT_TRUE(s);
        seen[name] = s;
        c.manager.ReleaseSurface(s.get());
    }
    EXPECT_EQ(c.Names(c.manager.GetCache()), (Names{"a", "b", "c"}));
    EXPECT_EQ(c.manager.GetByteTotal(), 9 * MB);

    // 9 MB is within the limit, so loading d evicts nothing and takes the total to 12 MB ...
    std::shared_ptr<ISurface> d = c.manager.GetSurface(c.ThreeMegabytes("d"));
    // The limit is checked before the load, and at 9 MB nothing needs to go, so the total may end
    // above the limit.
    EXPECT_EQ(c.manager.GetByteTotal(), 12 * MB);
    EXPECT_EQ(c.Names(c.manager.GetCache()), (Names{"a", "b", "c"}));
    // ... and the next load frees the oldest cached surface until the total is back within it.
    std::shared_ptr<ISurface> e = c.manager.GetSurface(c.ThreeMegabytes("e"));
    // Before e loads the total is 12 MB, which is over the limit, so a, the first cached, is
    // freed. 12 - 3 = 9 MB is within the limit, so eviction stops there, and e brings the total
    // back to 12.
    EXPECT_TRUE(seen["a"].expired());
    EXPECT_EQ(c.Names(c.manager.GetCache()), (Names{"b", "c"}));
    EXPECT_EQ(c.Names(c.manager.GetActive()), (Names{"d", "e"}));
    EXPECT_EQ(c.manager.GetByteTotal(), 12 * MB);

    // A cache hit hands back the very same surface without changing the total.
    std::shared_ptr<ISurface> b = c.manager.GetSurface(c.dir / "b");
    EXPECT_EQ(b, seen["b"].lock());
    EXPECT_EQ(c.Names(c.manager.GetCache()), (Names{"c"}));
    EXPECT_EQ(c.manager.GetByteTotal(), 12 * MB);

    // b became active last yet is listed first, so the report follows the map's order of paths.
    // The size is that of the listed surfaces, 3 x 3 MB.
    EXPECT_EQ(c.manager.FormatActiveReport(),
              "Active(9.000000MB): " + (c.dir / "b") + ", " + (c.dir / "d") + ", " + (c.dir / "e") + ", ");
    EXPECT_EQ(c.manager.FormatCacheReport(), "Cache (3.000000MB): " + (c.dir / "c") + ", ");

    // Released while the total is above the limit: dropped rather than cached.
    c.manager.ReleaseSurface(d.get());
    EXPECT_EQ(c.Names(c.manager.GetCache()), (Names{"c"}));
    EXPECT_EQ(c.manager.GetByteTotal(), 9 * MB);
    // d was dropped because the total was 12 MB when it was released; e is cached because the
    // total had fallen to 9 MB.
    c.manager.ReleaseSurface(e.get());
    EXPECT_EQ(c.Names(c.manager.GetCache()), (Names{"c", "e"}));

    c.manager.RemoveCached(c.dir / "c");
    EXPECT_TRUE(seen["c"].expired());
    // Removing c frees it and leaves 6 MB: the active b and the cached e.
    EXPECT_EQ(c.manager.GetByteTotal(), 6 * MB);
    c.manager.ClearCache();
    EXPECT_TRUE(c.manager.GetCache().empty());
    EXPECT_EQ(c.manager.GetByteTotal(), 3 * MB) << "b is still in use";
    c.manager.ReleaseSurface(b.get());
    EXPECT_EQ(c.Names(c.manager.GetCache()), (Names{"b"}));
}
