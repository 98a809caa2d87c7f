// A small game driven through the interpreter with the layer system attached: images written as
// PNG files into a temporary game folder, a software screen, and a frame loop that ticks the
// tweens before each engine step as the main loop does.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "APP/CDynamicVariables.h"
#include "FILE/CFile.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "GRAPHICS/CTweenRegistry.h"
#include "GRAPHICS/LayerTags.h"
#include "GoldenImage.h"
#include "LayerFixtures.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"
#include "support/TestSupport.h"

namespace velmora {
namespace test {

class LayerGame {
public:
    // `images`: file name → surface written as PNG; `script`: main.iet.
    LayerGame(const std::string& script, const std::map<std::string, std::shared_ptr<ISurface>>& images,
              int width = 64, int height = 48) {
        // The caller's directory is kept so the destructor can restore it; the game itself runs
        // from the temporary folder holding main.iet and the images.
        m_old = Platform::GetCurrentDirectory();
        m_dir.Write("main.iet", script);
        for (const auto& [name, surface] : images) EXPECT_TRUE(WritePng(*surface, m_dir / name)) << name;
        // SetCurrentDirectory and Init report success as false, as the EXPECT_FALSE checks here
        // show.
        EXPECT_FALSE(Platform::SetCurrentDirectory(m_dir.Path()));
        CDynamicVariables* config = CDynamicVariables::GetInstance();
        config->SetString("ini.Boot", "main.iet");
        config->SetString("ini.Charset", "utf-8");
        config->SetInt("ini.DebugMode", 1);
        config->SetInt("ini.DebugLevel", 3);
        // The tween registry is shared across tests, so it is cleared on entry and again in the
        // destructor to keep tweens from leaking between games.
        CTweenRegistry::GetInstance().Clear();

        EXPECT_FALSE(screen->Init(width, height, ISurface::PIXEL_BITS_32, 0));
        loaders->AddLoader(std::make_shared<CPng>());
        surfaces = std::make_unique<CSurfaceManager>(surfaceFactory, loaders);
        layers = std::make_unique<CLayerSystem>(std::make_shared<CLayerFactory>(target), *surfaces, surfaceFactory);
        // The layer clock returns `now`, the time Frames advances, so fades and tweens follow
        // simulated frames rather than wall time.
        layers->SetClock([this] { return now; });
        engine = std::make_unique<CVelmora>(files);
        engine->SetLogSink([this](int level, const std::string& line) {
            // Only levels 2 and below are kept, each with its last character dropped, and Logged
            // searches these lines.
            if (level <= 2) log.push_back(line.substr(0, line.size() - 1));
        });
        RegisterLayerTags(*engine, *layers);
        EXPECT_FALSE(engine->Init());
    }
    // Torn down in reverse of construction: the engine holds the layer system, which refers to the
    // surface manager by reference.
    ~LayerGame() {
        engine.reset();
        layers.reset();
        surfaces.reset();
        CTweenRegistry::GetInstance().Clear();
        EXPECT_FALSE(Platform::SetCurrentDirectory(m_old));
    }

    void Frames(int count, uint32_t step = 16) {
        // Stops early once the engine exits. Each frame advances `now` by `step`, then ticks
        // tweens, then steps the engine, so the engine sees tweens already at that time.
        for (int i = 0; i < count && !engine->IsExit(); ++i) {
            now += step;
            UpdateAllTweens(now);
            engine->Step(now);
        }
    }
    // The committed tree over the background.
    CSurface& Compose() {
        // The background is refilled each time so draws from an earlier compose do not accumulate.
        FillBackground(*screen);
        layers->GetRoot().Draw(CMatrix2D(), 255);
        return *screen;
    }
    CSurface& ComposePending() {
        FillBackground(*screen);
        // Same as Compose, but draws the pending tree that the script has changed and not yet
        // committed.
        layers->GetRoot().DrawPending(CMatrix2D(), 255);
        return *screen;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> RecordedCommands(const std::string& id) const {
        std::vector<std::string> out;
        // Records are keyed by layer id; an id with no records yields an empty list.
        auto it = layers->GetRecords().find(id);
        if (it != layers->GetRecords().end())
            for (const CScriptBlock& b : it->second) out.push_back(b.command);
        return out;
    }

    uint32_t now = 0;
    std::vector<std::string> log;
    std::shared_ptr<CSurface> screen = std::make_shared<CSurface>();
    std::shared_ptr<CSurfaceRenderTarget> target = std::make_shared<CSurfaceRenderTarget>(screen);
    std::shared_ptr<CSurfaceFactory> surfaceFactory = std::make_shared<CSurfaceFactory>();
    CFileFactory files;
    std::shared_ptr<CGraphicLoaders> loaders = std::make_shared<CGraphicLoaders>(files);
    std::unique_ptr<CSurfaceManager> surfaces;
    std::unique_ptr<CLayerSystem> layers;
    std::unique_ptr<CVelmora> engine;

private:
    TempDir m_dir;
    std::string m_old;
};

// Opaque (no alpha channel), so drawing it at full alpha copies its colour exactly.
inline std::shared_ptr<CSurface> Solid(int width, int height, uint32_t colour) {
    // 24-bit with no alpha channel, so every pixel is opaque.
    return MakeImage(width, height, ISurface::PIXEL_BITS_24, [=](int, int) { return colour; });
}

} // namespace test
} // namespace velmora
