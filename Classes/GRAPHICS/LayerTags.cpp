/*
 * Runs the script tags that build and change layers: loading an image into a new layer, deleting
 * layers, setting properties, inverting a layer's pixels, building frame animations and ending a
 * transition. RegisterLayerTags makes one CLayerTags, which holds the engine and the layer system,
 * and binds its methods to tag names. A tag that loads images keeps them in a CAcquired, which
 * gives them back to the surface cache unless the new node adopts them. On success a handler
 * records the block in the layer system so the layer's state can be rebuilt. Every handler returns
 * false.
 */
#include "GRAPHICS/LayerTags.h"

#include <algorithm>
#include <cstring>

#include "GRAPHICS/CAnimationLayer.h"
#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "SCRIPT/CVelmora.h"

namespace velmora {

namespace layertags {

// An absent key and an empty value both give an empty string, so use Has where the two must
// differ.
std::string Param(const CScriptBlock& block, const char* key) {
    auto it = block.parameters.find(key);
    return it == block.parameters.end() ? std::string() : it->second;
}

bool Has(const CScriptBlock& block, const char* key) {
    return block.parameters.count(key) != 0;
}

// Level 2, with the caret's current file and the block's own line.
void LogLayerNotFound(CVelmora& engine, const CScriptBlock& block, const std::string& id) {
    engine.Log(2, "%s(%d): [%s id=\"%s\"] 指定されたレイヤーが見つかりません。", engine.Caret().file.c_str(),
               block.line, block.command.c_str(), id.c_str());
}

} // namespace layertags

namespace {

using namespace layertags;

// The images a tag took from the surface cache; given back unless a node adopts them.
class CAcquired {
public:
    explicit CAcquired(CSurfaceManager& surfaces) : m_surfaces(surfaces) {}
    // Only surfaces not yet handed over by MoveTo are released here, so an early return after a
    // load never leaks them from the cache.
    ~CAcquired() {
        for (const auto& surface : m_list)
            m_surfaces.ReleaseSurface(surface.get());
    }
    void Add(std::shared_ptr<ISurface> surface) { m_list.push_back(std::move(surface)); }
    void MoveTo(CVelmoraLayer& node) {
        for (auto& surface : m_list)
            node.AddAcquiredSurface(std::move(surface));
        // Leaves the list empty so that the destructor releases nothing the node now owns.
        m_list.clear();
    }

private:
    CSurfaceManager& m_surfaces;
    std::vector<std::shared_ptr<ISurface>> m_list;
};

class CLayerTags {
public:
    CLayerTags(CVelmora& engine, CLayerSystem& system) : m_engine(engine), m_system(system) {}

    // An id with an empty component names no layer: logged as one that is not found.
    bool RejectInvalidId(const CScriptBlock& b, const std::string& id) {
        if (IsValidLayerId(id)) return false;
        LogLayerNotFound(m_engine, b, id);
        return true;
    }

    // Loads `file` (and `mask`) into a new layer anchored at its centre; null after logging.
    std::shared_ptr<ILayer> LoadLayer(const CScriptBlock& b, CAcquired& acquired) {
        CSurfaceManager& surfaces = m_system.GetSurfaces();
        const std::string file = Param(b, "file");
        // Null when the file is missing or its format is not supported.
        std::shared_ptr<ISurface> surface = surfaces.GetSurface(file);
        if (!surface) {
            m_engine.Log(1, "%s(%d): [%s file=\"%s\"] 指定されたファイルは見つからないか、非対応形式です。",
                         File(), b.line, b.command.c_str(), file.c_str());
            return nullptr;
        }
        // Added before any later check, so every failing return below releases it through
        // `acquired`.
        acquired.Add(surface);
        std::shared_ptr<ISurface> mask;
        if (Has(b, "mask")) {
            const std::string maskName = Param(b, "mask");
            mask = surfaces.GetSurface(maskName);
            if (mask) acquired.Add(mask);
            // A mask that loaded but is not 8-bit is already in `acquired`, so it is released
            // along with the image when this returns.
            if (!mask || mask->GetPixelBits() != ISurface::PIXEL_BITS_8) {
                m_engine.Log(1,
                             "%s(%d): [%s mask=\"%s\"] 指定されたファイルは見つからないか、非対応形式です。",
                             File(), b.line, b.command.c_str(), maskName.c_str());
                return nullptr;
            }
        }
        // Reached only once the image and any mask have passed their checks.
        surface->OnAttach();
        std::shared_ptr<ILayer> layer = m_system.GetLayerFactory().Create();
        // The layer factory may hand out no layer; the surfaces are then released by `acquired`.
        if (!layer) return nullptr;
        layer->SetSurface(surface);
        if (mask) layer->SetMask(mask);
        // The anchor is half of each side: a 640x480 image anchors at 320,240.
        layer->SetAnchorX(layer->GetWidth() / 2);
        layer->SetAnchorY(layer->GetHeight() / 2);
        return layer;
    }

    bool Lyc(CScriptBlock& b) {
        const std::string id = Param(b, "id");
        if (RejectInvalidId(b, id)) return false;
        CAcquired acquired(m_system.GetSurfaces());
        std::shared_ptr<ILayer> layer = LoadLayer(b, acquired);
        if (!layer) return false;
        // The old layer under `id` is removed only after the new image loads, so a failed load
        // leaves it in place.
        m_system.DeleteLayer(id);
        // Properties go to the new layer before it is wrapped, so no copy is made for them.
        CVelmoraLayer::ApplyProperties(*layer, b.parameters);
        auto node = std::make_shared<CVelmoraLayer>(&m_system.GetSurfaces(), layer, b);
        // The node adopts the surfaces before it is attached, so they stay owned by it even if
        // attaching fails.
        acquired.MoveTo(*node);
        // A true result means the id could not be placed in the tree.
        if (m_system.GetRoot().SetChild(id, node)) {
            LogLayerNotFound(m_engine, b, id);
            return false;
        }
        m_system.Record(id, b, CLayerSystem::RECORD_REPLACE);
        return false;
    }

    bool Lydel(CScriptBlock& b) {
        const std::string id = Param(b, "id");
        if (RejectInvalidId(b, id)) return false;
        // Also serves animedel, so deleting an animation deletes its whole layer.
        m_system.DeleteLayer(id);
        CSurfaceManager& surfaces = m_system.GetSurfaces();
        // A trace for whoever follows memory, not news for every author at level 0.
        m_engine.Log(3, "%s", surfaces.FormatActiveReport().c_str());
        m_engine.Log(3, "%s", surfaces.FormatCacheReport().c_str());
        return false;
    }

    bool Lyprop(CScriptBlock& b) {
        const std::string id = Param(b, "id");
        // A leading '~' names a message layer by the rest of the id ("~msg" looks up "msg"), but
        // the record keeps the full id.
        if (!id.empty() && id[0] == '~') {
            std::shared_ptr<IDisplayObject> message = m_system.FindMessageLayer(id.substr(1));
            if (!message) {
                LogLayerNotFound(m_engine, b, id);
                return false;
            }
            CVelmoraLayer::ApplyProperties(*message, b.parameters);
            m_system.Record(id, b, CLayerSystem::RECORD_MERGE);
            return false;
        }
        std::shared_ptr<CVelmoraLayer> node = m_system.FindLayer(id);
        if (!node) {
            LogLayerNotFound(m_engine, b, id);
            return false;
        }
        // General properties first, then the settings only a CVelmoraLayer has.
        node->ApplyProperties(b.parameters);
        if (Has(b, "clickablethreshold"))
            node->SetClickableThreshold(
                static_cast<int>(CVelmoraLayer::ParseInt(Param(b, "clickablethreshold"))));
        // Any value other than "0", an empty one included, turns dragging on.
        if (Has(b, "draggable")) node->SetDraggable(Param(b, "draggable") != "0");
        if (Has(b, "alpha"))
            node->SetExtraAlpha(static_cast<int>(CVelmoraLayer::ParseInt(Param(b, "alpha"))));
        m_system.Record(id, b, CLayerSystem::RECORD_MERGE);
        return false;
    }

    bool Lyedit(CScriptBlock& b) {
        const std::string id = Param(b, "id");
        // Unlike the other tags, no id check runs first; an invalid id simply finds no layer.
        std::shared_ptr<CVelmoraLayer> node = m_system.FindLayer(id);
        if (!node) {
            LogLayerNotFound(m_engine, b, id);
            return false;
        }
        std::shared_ptr<ISurface> surface = node->GetSurface();
        if (!surface) {
            m_engine.Log(2, "%s(%d): [%s id=\"%s\"] このレイヤーにはサーフェイスがありません。", File(),
                         b.line, b.command.c_str(), id.c_str());
            return false;
        }
        // One lock covers both the check and the inversion, and no path returns between Lock and
        // Unlock.
        surface->Lock();
        // A render target, or a surface whose first row cannot be read, has no pixels to edit.
        if (surface->IsRenderTarget() || !surface->GetLine(0)) {
            m_engine.Log(2,
                         "%s(%d): [%s id=\"%s\"] このレイヤーはピクセル操作できません。lycタグで "
                         "useclickablethreshold を 1 "
                         "にしないとピクセル操作できません。",
                         File(), b.line, b.command.c_str(), id.c_str());
        } else if (Param(b, "mode") == "negative" && Negate(*node, *surface)) {
            m_system.Record(id, b, CLayerSystem::RECORD_APPEND);
        }
        surface->Unlock();
        return false;
    }

    // The image may be shared with other layers and kept by the surface cache for later loads,
    // so the layer gets an inverted copy instead of inverting the shared pixels.
    bool Negate(CVelmoraLayer& node, ISurface& surface) {
        // Only 4-byte pixels are handled; any other depth returns false and nothing is recorded.
        if (surface.GetBytesPerPixel() != 4) return false;
        std::shared_ptr<ISurface> copy = m_system.GetSurfaceFactory().Create();
        // Init reports failure with true, as the surface Init calls do elsewhere.
        if (!copy || copy->Init(surface.GetWidth(), surface.GetHeight(), surface.GetPixelBits(), 0))
            return false;
        copy->Lock();
        for (int y = 0; y < surface.GetHeight(); ++y) {
            const uint8_t* from = surface.GetLine(y);
            uint8_t* to = copy->GetLine(y);
            if (!from || !to) break;
            // `x` counts bytes, four per pixel.
            for (int x = 0; x < surface.GetWidth() * 4; x += 4) {
                // The first three bytes are inverted (0x10 becomes 0xEF) and the fourth is copied
                // unchanged.
                to[x] = static_cast<uint8_t>(~from[x]);
                to[x + 1] = static_cast<uint8_t>(~from[x + 1]);
                to[x + 2] = static_cast<uint8_t>(~from[x + 2]);
                to[x + 3] = from[x + 3];
            }
        }
        copy->Unlock();
        // Both versions showed the same pixels; both show the inverted ones from now on.
        ILayer* committed = node.GetCommittedLayer();
        ILayer* pending = node.GetPendingLayer();
        auto show = [&](ILayer* layer) {
            // The mask is read before the surface changes and set again after, so the layer keeps
            // it.
            std::shared_ptr<ISurface> mask = layer->GetMask();
            layer->SetSurface(copy);
            if (mask) layer->SetMask(mask);
        };
        if (committed) show(committed);
        // When both pointers name one layer it is updated once.
        if (pending && pending != committed) show(pending);
        return true;
    }

    bool Anime(CScriptBlock& b) {
        const std::string id = Param(b, "id");
        const std::string mode = Param(b, "mode");
        if (RejectInvalidId(b, id)) return false;
        // A negative time is clamped to 0, so -50 gives an offset of 0.
        long long time = CVelmoraLayer::ParseInt(Param(b, "time"));
        const uint32_t offset = static_cast<uint32_t>(std::max(0LL, time));
        CAcquired acquired(m_system.GetSurfaces());
        std::shared_ptr<ILayer> frame;
        // Mode "end" loads no frame, so a null frame is passed to AddFrame.
        if (mode != "end") {
            frame = LoadLayer(b, acquired);
            if (!frame) return false;
            CVelmoraLayer::ApplyProperties(*frame, b.parameters);
        }
        if (mode == "init") {
            // Init starts a fresh animation on the system clock with the loaded frame as its
            // first.
            auto animation = std::make_shared<CAnimationLayer>(m_system.GetClock());
            animation->Init(frame);
            auto node = std::make_shared<CVelmoraLayer>(&m_system.GetSurfaces(), animation, b);
            acquired.MoveTo(*node);
            if (m_system.GetRoot().SetChild(id, node)) {
                LogLayerNotFound(m_engine, b, id);
                return false;
            }
            m_system.Record(id, b, CLayerSystem::RECORD_REPLACE);
            return false;
        }
        std::shared_ptr<CVelmoraLayer> node = m_system.FindLayer(id);
        // Only a layer whose pending content is a CAnimationLayer qualifies; a layer made by lyc
        // fails the cast.
        auto* animation = node ? dynamic_cast<CAnimationLayer*>(node->GetPendingContent().get()) : nullptr;
        if (!animation) {
            m_engine.Log(1, "%s(%d): [%s id=\"%s\"] 指定されたアニメーションが見つかりません。", File(),
                         b.line, b.command.c_str(), id.c_str());
            return false;
        }
        // Any mode other than "init" appends the frame at `offset`, and the node takes over the
        // frame's surfaces.
        animation->AddFrame(frame, offset);
        acquired.MoveTo(*node);
        m_system.Record(id, b, CLayerSystem::RECORD_APPEND);
        return false;
    }

    bool Flip() {
        // Ends the layer system's transition; flip reads no parameters.
        m_system.EndTransition();
        return false;
    }

private:
    const char* File() const { return m_engine.Caret().file.c_str(); }

    CVelmora& m_engine;
    CLayerSystem& m_system;
};

} // namespace

void RegisterLayerTags(CVelmora& engine, CLayerSystem& system) {
    auto tags = std::make_shared<CLayerTags>(engine, system);
    // Every handler shares the one CLayerTags through the captured pointer and ignores the bool
    // argument.
    engine.SetHandler("lyc", [tags](CScriptBlock& b, bool) { return tags->Lyc(b); });
    engine.SetHandler("lydel", [tags](CScriptBlock& b, bool) { return tags->Lydel(b); });
    engine.SetHandler("animedel", [tags](CScriptBlock& b, bool) { return tags->Lydel(b); });
    engine.SetHandler("lyprop", [tags](CScriptBlock& b, bool) { return tags->Lyprop(b); });
    engine.SetHandler("lyedit", [tags](CScriptBlock& b, bool) { return tags->Lyedit(b); });
    engine.SetHandler("anime", [tags](CScriptBlock& b, bool) { return tags->Anime(b); });
    engine.SetHandler("flip", [tags](CScriptBlock&, bool) { return tags->Flip(); });
    // The tween tags are installed with the layer tags, so a single call registers both sets.
    layertags::RegisterTweenTags(engine, system);
}

} // namespace velmora
