/*
 * Implements the script layer node: the surfaces it took from the cache and the tween handles
 * attached to it are both released in its destructor. It also parses layer-tag parameters into
 * display-object setters. Tween control works through handles only: each call goes through the
 * process-wide registry, so a handle whose tween has ended costs nothing.
 */
#include "GRAPHICS/CVelmoraLayer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "GRAPHICS/CSurfaceManager.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

CVelmoraLayer::CVelmoraLayer(CSurfaceManager* surfaces, std::shared_ptr<IDisplayObject> content,
                             CScriptBlock block)
    : CProgressiveLayerSet(std::move(content)), m_surfaces(surfaces), m_block(std::move(block)) {}

// Tweens are stopped before the surfaces go back, so no tween still holds a surface that is being
// returned.
CVelmoraLayer::~CVelmoraLayer() {
    StopTweens();
    if (m_surfaces)
        for (const std::shared_ptr<ISurface>& surface : m_acquired)
            m_surfaces->ReleaseSurface(surface.get());
}

// The new set shares the surface manager but starts with no content, no tag and no tweens.
std::shared_ptr<CProgressiveDisplayObjectSet> CVelmoraLayer::CreateEmptySet() const {
    return std::make_shared<CVelmoraLayer>(m_surfaces);
}

void CVelmoraLayer::AddAcquiredSurface(std::shared_ptr<ISurface> surface) {
    if (surface) m_acquired.push_back(std::move(surface));
}

void CVelmoraLayer::AddTween(CTweenRegistry::Handle handle) {
    if (handle != 0) m_tweens.insert(handle);
}

// Swapping first leaves m_tweens empty, so a handle added while a stop runs lands in the fresh
// set.
void CVelmoraLayer::StopTweens() {
    std::set<CTweenRegistry::Handle> tweens;
    tweens.swap(m_tweens);
    for (CTweenRegistry::Handle handle : tweens)
        CTweenRegistry::GetInstance().Stop(handle);
}

void CVelmoraLayer::FinishTweens() {
    // Completions may delete this node: work on a copy and touch no member afterwards.
    std::set<CTweenRegistry::Handle> tweens;
    tweens.swap(m_tweens);
    for (CTweenRegistry::Handle handle : tweens)
        CTweenRegistry::GetInstance().Finish(handle);
}

// Handles stay in the set after their tween ends, so each one is checked against the registry; an
// empty set gives false.
bool CVelmoraLayer::HasRunningTweens() const {
    for (CTweenRegistry::Handle handle : m_tweens)
        if (CTweenRegistry::GetInstance().IsAlive(handle)) return true;
    return false;
}

long long CVelmoraLayer::ParseInt(const std::string& text) {
    return ReadScriptInt(text);
}

// C++ division truncates toward zero, so the sign carries through both terms: 150 gives 65536 +
// 32768 = 98304 (1.5), and -150 gives -98304.
int CVelmoraLayer::PercentToFixed(long long percent) {
    long long fixed = (percent / 100) * 65536 + (percent % 100) * 65536 / 100;
    if (fixed > INT_MAX) return INT_MAX;
    if (fixed < INT_MIN) return INT_MIN;
    return static_cast<int>(fixed);
}

int CVelmoraLayer::LayerModeFromName(const std::string& name) {
    if (name == "normal") return LAYER_MODE_NORMAL;
    if (name == "add") return LAYER_MODE_ADD;
    if (name == "multiply") return LAYER_MODE_MULTIPLY;
    if (name == "screen") return LAYER_MODE_SCREEN;
    return -1;
}

void CVelmoraLayer::ApplyProperties(const CScriptBlock::Parameters& parameters) {
    ApplyProperties(*GetEditTarget(), parameters);
}

void CVelmoraLayer::ApplyProperties(IDisplayObject& target, const CScriptBlock::Parameters& p) {
    auto has = [&](const char* key, std::string& value) {
        auto it = p.find(key);
        if (it == p.end()) return false;
        value = it->second;
        return true;
    };
    auto asInt = [](const std::string& v) { return static_cast<int>(ParseInt(v)); };
    std::string v;
    if (has("left", v)) target.SetLeft(asInt(v));
    if (has("top", v)) target.SetTop(asInt(v));
    if (has("alpha", v)) target.SetAlpha(asInt(v));
    if (has("anchorx", v)) target.SetAnchorX(asInt(v));
    if (has("anchory", v)) target.SetAnchorY(asInt(v));
    if (has("rotate", v)) target.SetRotate(asInt(v));
    if (has("xscale", v)) target.SetXScale(PercentToFixed(ParseInt(v)));
    if (has("yscale", v)) target.SetYScale(PercentToFixed(ParseInt(v)));
    // Only the exact text "0" reads as false, so "00" or "no" turn mirroring on.
    if (has("reversex", v)) target.SetReverseX(v != "0");
    if (has("reversey", v)) target.SetReverseY(v != "0");
    if (has("visible", v)) target.SetVisible(v != "0");
    // Every comma-separated piece is counted, but only the first four are kept: "1,2,3,4" sets the
    // clip, while "1,2,3" or "1,2,3,4,5" leave it unchanged.
    if (has("clip", v)) {
        int parts[4] = {0, 0, 0, 0};
        int count = 0;
        size_t start = 0;
        for (;;) {
            size_t comma = v.find(',', start);
            if (count < 4)
                parts[count] =
                    asInt(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            ++count;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        // A rectangle with a negative size names no pixels: it is refused like a malformed one.
        if (count == 4 && parts[2] >= 0 && parts[3] >= 0)
            target.SetClip(CRect{parts[0], parts[1], parts[2], parts[3]});
    }
    // An unknown name gives -1, which leaves the current mode in place.
    if (has("layermode", v)) {
        int mode = LayerModeFromName(v);
        if (mode >= 0) target.SetLayerMode(mode);
    }
}

} // namespace velmora
