// The transition and screenshot tags: trans (crossfade and rule wipe with their waits), takess
// (capture the screen) and savess (write the capture as a PNG under the save folder).
#include "GRAPHICS/TransitionTags.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "APP/CDynamicVariables.h"
#include "FILE/CBinaryStream.h"
#include "FILE/CFile.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "GRAPHICS/CTransition.h"
#include "GRAPHICS/IGraphicRenderer.h"
#include "GRAPHICS/LayerTags.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"

namespace velmora {

namespace {

using layertags::Has;
using layertags::Param;

// One channel of a bilinear sample with 8-bit weights.
inline int Lerp(int a, int b, int w) {
    // `w` is the weight of `b` out of 256. For example, a=100, b=200, w=128 gives 100 + (100·128
    // >> 8) = 150. w=0 gives `a`, and w never reaches 256.
    return a + (((b - a) * w) >> 8);
}

} // namespace

namespace screenshots {

// Averages 2×2, 2×1 or 1×2 blocks of 4-byte pixels into `out`, rounding sizes up. The +2 rounds
// each average to the nearest value. Resample treats an `out` of width 0 as failure.
static void HalveSurface(ISurface& source, ISurface& out, bool halveX, bool halveY) {
    const int sw = source.GetWidth(), sh = source.GetHeight();
    const int dw = halveX ? (sw + 1) / 2 : sw, dh = halveY ? (sh + 1) / 2 : sh;
    if (out.Init(dw, dh, ISurface::PIXEL_BITS_24, 0)) return;
    for (int y = 0; y < dh; ++y) {
        // On an odd height the last row is paired with itself; e.g. sh=5 gives 3 rows, the third
        // from rows 4 and 4.
        const int y0 = halveY ? y * 2 : y, y1 = std::min(halveY ? y0 + 1 : y0, sh - 1);
        const uint8_t* a = source.GetLine(y0);
        const uint8_t* b = source.GetLine(y1);
        uint8_t* o = out.GetLine(y);
        if (!a || !b || !o) return;
        for (int x = 0; x < dw; ++x) {
            // The same clamp on columns: sw=5, x=2 gives x0=4 and x1=min(5,4)=4.
            const int x0 = halveX ? x * 2 : x, x1 = std::min(halveX ? x0 + 1 : x0, sw - 1);
            for (int c = 0; c < 3; ++c)
                o[x * 4 + c] = static_cast<uint8_t>(
                    (a[x0 * 4 + c] + a[x1 * 4 + c] + b[x0 * 4 + c] + b[x1 * 4 + c] + 2) / 4);
            o[x * 4 + 3] = 255;
        }
    }
}

// Returns false on success and true on failure.
bool Resample(ISurface& capture, int areaX, int areaY, int areaWidth, int areaHeight, int width, int height,
              ISurface& out) {
    // An empty area or target is a failure, and `out` is left untouched.
    if (areaWidth < 1 || areaHeight < 1 || width < 1 || height < 1) return true;
    // The game area as a surface of its own, then halved while the target is under half of it.
    auto source = std::make_shared<CSurface>();
    if (source->Init(areaWidth, areaHeight, ISurface::PIXEL_BITS_24, 0)) return true;
    // The game area is copied line by line between side bars. The capture is locked only while its
    // lines are read.
    capture.Lock();
    for (int y = 0; y < areaHeight; ++y) {
        const uint8_t* in = capture.GetLine(areaY + y);
        uint8_t* o = source->GetLine(y);
        if (!in || !o) break;
        std::memcpy(o, in + static_cast<size_t>(areaX) * 4, static_cast<size_t>(areaWidth) * 4);
    }
    capture.Unlock();
    // Example: an area of 1280×720 to 320×180 halves once to 640×360. There 320·2 < 640 is false,
    // so bilinear sampling follows with a step of 2.0.
    for (;;) {
        const bool hx = width * 2 < source->GetWidth(), hy = height * 2 < source->GetHeight();
        if (!hx && !hy) break;
        auto half = std::make_shared<CSurface>();
        HalveSurface(*source, *half, hx, hy);
        if (half->GetWidth() == 0) return true;
        source = half;
    }
    if (out.Init(width, height, ISurface::PIXEL_BITS_24, 0)) return true;
    const int sw = source->GetWidth(), sh = source->GetHeight();
    // Pixel centres mapped onto pixel centres, in 16.16.
    const int64_t stepX = (int64_t(sw) << 16) / width, stepY = (int64_t(sh) << 16) / height;
    out.Lock();
    for (int y = 0; y < height; ++y) {
        // The output pixel's centre mapped to the source, less half a source pixel, clamped to the
        // last row. For y=0 with step 2.0: 65536 - 32768 = 32768, so iy=0 and wy=128, an even
        // blend of rows 0 and 1.
        int64_t sy = std::clamp<int64_t>(stepY / 2 + y * stepY - 32768, 0, (int64_t(sh - 1) << 16));
        // The weight is the top 8 bits of the 16-bit fraction.
        const int iy = static_cast<int>(sy >> 16), wy = static_cast<int>((sy >> 8) & 0xFF);
        const uint8_t* r0 = source->GetLine(iy);
        // At the bottom edge the second row repeats the first.
        const uint8_t* r1 = source->GetLine(std::min(iy + 1, sh - 1));
        uint8_t* o = out.GetLine(y);
        for (int x = 0; x < width; ++x) {
            int64_t sx = std::clamp<int64_t>(stepX / 2 + x * stepX - 32768, 0, (int64_t(sw - 1) << 16));
            const int ix = static_cast<int>(sx >> 16), wx = static_cast<int>((sx >> 8) & 0xFF);
            const int ix1 = std::min(ix + 1, sw - 1);
            for (int c = 0; c < 3; ++c) {
                const int top = Lerp(r0[ix * 4 + c], r0[ix1 * 4 + c], wx);
                const int bottom = Lerp(r1[ix * 4 + c], r1[ix1 * 4 + c], wx);
                o[x * 4 + c] = static_cast<uint8_t>(Lerp(top, bottom, wy));
            }
            o[x * 4 + 3] = 255;
        }
    }
    out.Unlock();
    return false;
}

// Splits on both `/` and `\`. Only a component that is exactly ".." is refused, so "a..b" and
// "./x" pass while "a/../b" does not.
bool IsSafeSaveName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    // Any second character ':' is refused, whatever the first is.
    if (name.size() >= 2 && name[1] == ':') return false; // a drive letter
    size_t start = 0;
    for (;;) {
        size_t end = name.find_first_of("/\\", start);
        const std::string part =
            name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Searches for a dot only after the last separator, and an existing extension is kept.
// "shots.v2/img" becomes "shots.v2/img.png"; "img.jpg" and ".hidden" stay as they are.
std::string WithPngExtension(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
    return dot == std::string::npos ? name + ".png" : name;
}

} // namespace screenshots

namespace {

// One instance serves all three handlers, so the capture taken by takess is what a later savess
// writes.
class CTransitionTags {
public:
    explicit CTransitionTags(const CTransitionContext& c) : m_c(c) {}

    // The current script file, for log messages.
    const char* File() const { return m_c.engine->Caret().file.c_str(); }

    // Returns true only when the script must stop and wait. Type 0 ends a running transition at
    // once, and any type other than 1 or 2 does nothing.
    bool Trans(CScriptBlock& b) {
        CVelmora& engine = *m_c.engine;
        const std::string type = Param(b, "type");
        if (type == "0") {
            m_c.layers->EndTransition();
            return false;
        }
        if (type != "1" && type != "2") return false;
        // A negative time is no time: the first tween update completes the transition.
        const long long time = std::clamp<long long>(CVelmoraLayer::ParseInt(Param(b, "time")), 0, INT32_MAX);
        CLayerSystem* layers = m_c.layers;
        // Handed to the transition as its completion, so the layer system ends the transition when
        // it has run.
        auto done = [layers] { layers->EndTransition(); };
        // A rule wipe the back end cannot draw falls back to a crossfade.
        if (type == "1" || !m_c.transition->CanRule()) {
            m_c.transition->StartCrossfade(static_cast<uint32_t>(time), done);
        } else {
            CSurface rule;
            // LoadFile returns true on failure.
            if (m_c.loaders->LoadFile(&rule, Param(b, "rule"))) {
                engine.Log(1, "%s(%d): エクスターナルトランジション用のルール画像が読み込めません。", File(),
                           b.line);
                return false;
            }
            if (rule.GetPixelBits() != ISurface::PIXEL_BITS_8) {
                engine.Log(1,
                           "%s(%d): "
                           "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではあり"
                           "ません。",
                           File(), b.line);
                return false;
            }
            const long long vague = std::clamp<long long>(CVelmoraLayer::ParseInt(Param(b, "vague")), 0, 255);
            // StartRule returns true on failure. The same time and completion then run as a
            // crossfade instead.
            if (m_c.transition->StartRule(rule, static_cast<int>(vague), static_cast<uint32_t>(time), done))
                m_c.transition->StartCrossfade(static_cast<uint32_t>(time), done);
        }
        const std::string input = Param(b, "input");
        // input "0" is never skippable; "2" is skippable only while skipping. Any other value,
        // including a missing one, is skippable.
        const bool skippable = input == "2" ? engine.IsSkipping() : input != "0";
        if (skippable) {
            engine.SetState(STATE_TRANSITION_WAIT);
        } else {
            // The unskippable wait is a condition wait, with the caret flagged as waiting for the
            // transition.
            engine.Caret().waitTransition = true;
            engine.SetState(STATE_CONDITION_WAIT);
        }
        return true;
    }

    // A failed capture replaces the stored one with an empty surface. A later savess then writes
    // nothing, rather than writing an older screen.
    bool Takess() {
        if (m_c.capture(*m_capture)) m_capture = std::make_shared<CSurface>();
        return false;
    }

    // Always returns false, so the script never waits here. Each failure before the write is
    // either logged or silent (no capture, resample or PNG failure).
    bool Savess(CScriptBlock& b) {
        CVelmora& engine = *m_c.engine;
        if (m_capture->GetWidth() < 1 || m_capture->GetHeight() < 1) return false;
        const std::string file = Param(b, "file");
        if (!screenshots::IsSafeSaveName(file)) {
            engine.Log(1, "%s(%d): [savess file=\"%s\"] セーブフォルダの外には保存できません。", File(),
                       b.line, file.c_str());
            return false;
        }
        int width = m_c.logicalWidth(), height = m_c.logicalHeight();
        // A width or height given in the tag overrides the logical screen size.
        if (Has(b, "width")) width = static_cast<int>(CVelmoraLayer::ParseInt(Param(b, "width")));
        if (Has(b, "height")) height = static_cast<int>(CVelmoraLayer::ParseInt(Param(b, "height")));
        if (width < 1 || height < 1 || ISurface::IsTooLarge(width, height)) {
            engine.Log(1, "%s(%d): [savess] パラメータが不足しているか、間違っています。", File(), b.line);
            return false;
        }
        int offsetX = 0, offsetY = 0;
        m_c.gameOffset(offsetX, offsetY);
        // The area is the capture less the bars on both sides; e.g. a 1920-wide capture with
        // offsetX=240 gives 1440.
        const int areaWidth = m_capture->GetWidth() - 2 * offsetX,
                  areaHeight = m_capture->GetHeight() - 2 * offsetY;
        CSurface image;
        CPng png;
        CBinaryStream stream;
        // Resample and png.Save return true on failure; either one ends the tag without a log.
        if (offsetX < 0 || offsetY < 0 ||
            screenshots::Resample(*m_capture, offsetX, offsetY, areaWidth, areaHeight, width, height,
                                  image) ||
            png.Save(image, stream, -1))
            return false;
        const std::string name = screenshots::WithPngExtension(file);
        // The file is written under the save data folder, with the script name converted to a
        // local path.
        const std::string path =
            CDynamicVariables::GetInstance()->GetString("SaveDataPath") + "/" + GameNameToLocalPath(name);
        // Replaced whole, so a full disk never leaves half a PNG.
        const CMemoryInfo& bytes = stream.Flatten();
        std::string error;
        // If the write fails, the surface cache is left as it was.
        if (Platform::WriteFileAtomically(path, bytes.GetData(), bytes.GetSize(), error)) return false;
        // Cached surfaces under both the script name and the full path are dropped, so the next
        // load of that image reads the new file.
        m_c.layers->GetSurfaces().RemoveCached(name);
        m_c.layers->GetSurfaces().RemoveCached(path);
        return false;
    }

    const ISurface& GetCapture() const { return *m_capture; }

private:
    CTransitionContext m_c;
    // Starts empty, so a savess before any takess does nothing.
    std::shared_ptr<CSurface> m_capture = std::make_shared<CSurface>();
};

} // namespace

// The shared object is kept alive by the three handler lambdas; their bool argument is ignored.
void RegisterTransitionTags(const CTransitionContext& context) {
    auto tags = std::make_shared<CTransitionTags>(context);
    CVelmora& engine = *context.engine;
    engine.SetHandler("trans", [tags](CScriptBlock& b, bool) { return tags->Trans(b); });
    engine.SetHandler("takess", [tags](CScriptBlock&, bool) { return tags->Takess(); });
    engine.SetHandler("savess", [tags](CScriptBlock& b, bool) { return tags->Savess(b); });
}

} // namespace velmora
