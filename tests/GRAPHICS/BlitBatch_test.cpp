// Blits held back and drawn as one composite: whatever the cells, their alphas and their moves, every
// frame must equal the same layers drawn one by one, and the composite must stand in only where that
// holds (one alpha, plain blending, no two cells sharing a pixel with alpha, the same blits as the
// frame before or a group that starts afresh).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/CBlitBatch.h"
#include "GRAPHICS/SOFT/CSoftLayerTarget.h"
#include "LayerFixtures.h"

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int kWidth = 80, kHeight = 48;

// Counts what reaches the screen through the batch.
class CountingTarget : public IRenderTarget {
public:
    explicit CountingTarget(std::shared_ptr<IRenderTarget> inner) : m_inner(std::move(inner)) {}
    ISurface* GetRenderTarget() override { return m_inner->GetRenderTarget(); }
    void Blit(const CLayerBlit& blit) override {
        ++blits;
        m_inner->Blit(blit);
    }
    int blits = 0;

private:
    std::shared_ptr<IRenderTarget> m_inner;
};

// A glyph-like cell: transparent edges around strokes of partial and full alpha.
std::shared_ptr<CSurface> Cell(int seed) {
    return MakeImage(10, 12, ISurface::PIXEL_BITS_32, [seed](int x, int y) -> uint32_t {
        if (x == 0 || y == 0 || x == 9 || y == 11) return 0x00123456; // colour under alpha 0
        const uint32_t a = ((x * 7 + y * 3 + seed) % 4) * 85;
        return (a << 24) | static_cast<uint32_t>((x * 40 + seed * 17) & 0xFF) << 16 |
               static_cast<uint32_t>((y * 20) & 0xFF) << 8 | static_cast<uint32_t>(seed * 60 & 0xFF);
    });
}

// The cells twice: through a batch into the software renderer's frames (as the text layer draws
// them), and one by one into a plain surface.
struct Twin {
    std::shared_ptr<CSoftRenderer> renderer = std::make_shared<CSoftRenderer>();
    std::shared_ptr<CountingTarget> counter =
        std::make_shared<CountingTarget>(std::make_shared<CSoftLayerTarget>(renderer));
    std::shared_ptr<CBlitBatch> batch = std::make_shared<CBlitBatch>(counter);
    CBlitBatch::CGroup group;
    std::shared_ptr<CLayer> background =
        std::make_shared<CLayer>(std::make_shared<CSoftLayerTarget>(renderer));
    std::shared_ptr<CSurface> reference = std::make_shared<CSurface>();
    std::shared_ptr<CSurfaceRenderTarget> referenceTarget = std::make_shared<CSurfaceRenderTarget>(reference);
    std::vector<std::pair<std::shared_ptr<CLayer>, std::shared_ptr<CLayer>>> cells;

    Twin() {
        EXPECT_FALSE(renderer->InitSize(kWidth, kHeight));
        EXPECT_FALSE(reference->Init(kWidth, kHeight, ISurface::PIXEL_BITS_32, 0));
        auto picture = std::make_shared<CSurface>();
        EXPECT_FALSE(picture->Init(kWidth, kHeight, ISurface::PIXEL_BITS_24, 0));
        FillBackground(*picture);
        background->SetSurface(picture);
    }
    void Add(int seed, int left, int top) {
        auto image = Cell(seed);
        auto a = std::make_shared<CLayer>(batch), b = std::make_shared<CLayer>(referenceTarget);
        for (CLayer* l : {a.get(), b.get()}) {
            l->SetSurface(image);
            l->SetLeft(left);
            l->SetTop(top);
        }
        cells.emplace_back(a, b);
    }
    void Edit(const std::function<void(CLayer&, size_t)>& edit) {
        for (size_t i = 0; i < cells.size(); ++i) {
            edit(*cells[i].first, i);
            edit(*cells[i].second, i);
        }
    }
    // One frame each way: how many blits the batch handed on, -1 when the frames differ.
    int Frame() {
        counter->blits = 0;
        renderer->RenderStart();
        background->Draw(CMatrix2D(), 255);
        batch->Begin();
        for (auto& pair : cells)
            pair.first->Draw(CMatrix2D(), 255);
        batch->End(group);
        const int handed = counter->blits;
        renderer->RenderEnd();
        FillBackground(*reference);
        for (auto& pair : cells)
            pair.second->Draw(CMatrix2D(), 255);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (std::memcmp(renderer->GetFrameBuffer().GetLine(y) + x * 4, reference->GetLine(y) + x * 4,
                                3))
                    return -1;
        return handed;
    }
};

} // namespace

TEST(BlitBatch, CompositeOnlyWhereItDrawsTheSamePixels) {
    struct Case {
        const char* name;
        // Cells (seed, left, top) and, per frame, an edit before it plus the blits expected to reach
        // the screen (1: the composite).
        std::vector<std::array<int, 3>> cells;
        std::vector<std::pair<std::function<void(CLayer&, size_t)>, int>> frames;
    };
    auto alpha = [](int a) { return [a](CLayer& l, size_t) { l.SetAlpha(a); }; };
    const std::vector<std::array<int, 3>> row = {{1, 2, 3}, {2, 12, 3}, {3, 22, 3}, {4, 2, 15}, {5, 75, 40}};
    const Case cases[] = {
        {"a fade: one composite at every alpha",
         row,
         {{alpha(255), 1}, {alpha(200), 1}, {alpha(77), 1}, {alpha(1), 1}, {alpha(255), 1}}},
        {"cells whose transparent edges overlap still make one",
         {{1, 2, 3}, {2, 10, 3}, {3, 18, 10}},
         {{alpha(128), 1}, {alpha(100), 1}}},
        {"cells that share pixels with alpha are drawn one by one",
         {{1, 2, 3}, {2, 6, 5}},
         {{alpha(128), 2}, {alpha(100), 2}, {alpha(255), 2}}},
        {"one alpha per cell: one by one",
         row,
         {{[](CLayer& l, size_t i) { l.SetAlpha(40 + static_cast<int>(i) * 40); }, 5},
          {[](CLayer& l, size_t i) { l.SetAlpha(41 + static_cast<int>(i) * 40); }, 5},
          {alpha(255), 1},
          {alpha(255), 1}}},
        {"a cell that moves is drawn one by one for a frame",
         row,
         {{alpha(90), 1},
          {alpha(90), 1},
          {[](CLayer& l, size_t i) { l.SetLeft(l.GetLeft() + (i == 2 ? 1 : 0)); }, 5},
          {alpha(60), 1}}},
        {"another blend mode: one by one",
         row,
         {{[](CLayer& l, size_t) { l.SetLayerMode(LAYER_MODE_ADD); }, 5}, {alpha(200), 5}}},
        {"cells cut by the screen's edge",
         {{1, -4, -5}, {2, 74, 40}, {3, 30, 20}},
         {{alpha(180), 1}, {alpha(170), 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Twin twin;
        for (const auto& cell : c.cells)
            twin.Add(cell[0], cell[1], cell[2]);
        int frame = 0;
        for (const auto& [edit, blits] : c.frames) {
            SCOPED_TRACE(testing::Message() << "frame " << frame++);
            twin.Edit(edit);
            EXPECT_EQ(blits, twin.Frame());
        }
    }
}

TEST(BlitBatch, FadedOutGroupDrawsNothingAndStartsAfresh) {
    Twin twin;
    twin.Add(1, 2, 3);
    twin.Add(2, 12, 3);
    EXPECT_EQ(1, twin.Frame());
    twin.Edit([](CLayer& l, size_t) { l.SetAlpha(0); });
    EXPECT_EQ(0, twin.Frame());
    twin.Edit([](CLayer& l, size_t) { l.SetAlpha(255); });
    twin.Edit([](CLayer& l, size_t i) { l.SetTop(l.GetTop() + static_cast<int>(i)); });
    EXPECT_EQ(1, twin.Frame());
    EXPECT_EQ(1, twin.Frame());
}
