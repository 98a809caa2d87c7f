// The `video` tag: without `id` a full-window movie that the script waits for (CVideoPlayer), with
// `id` an MJA movie playing as a layer of the tree (CMja).
#include <cstdlib>

#include "FILE/CFile.h"
#include "GRAPHICS/CDisplayObject.h"
#include "GRAPHICS/CLayerSystem.h"
#include "GRAPHICS/CMja.h"
#include "GRAPHICS/CVideoPlayer.h"
#include "GRAPHICS/ILayerFactory.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "GRAPHICS/LayerTags.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

namespace {

using namespace layertags;

const char kNotFound[] = "%s(%d): [%s file=\"%s\"] 指定されたファイルは見つかりません。";
const char kNotSupported[] = "%s(%d): [%s file=\"%s\"] 指定されたファイルは非対応形式です。";

// An MJA movie in the tree: the layer showing the player's surface, with the player stepped
// before every pass over it. The pending and the committed copy of the node share the player.
class CMjaLayer : public CDisplayObject, public IPlayable {
public:
    CMjaLayer(std::shared_ptr<CMja> player, std::shared_ptr<ILayer> frame)
        : m_player(std::move(player)), m_frame(std::move(frame)) {}

    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override {
        auto copy = std::make_shared<CMjaLayer>(m_player, m_frame);
        if (copyProperties) copy->CopyPropertiesFrom(*this);
        return copy;
    }
    bool IsPlaying() const override { return m_player->IsPlaying(); }
    bool HasNewFrame() const override { return m_player->IsPlaying() && m_player->HasFrameDue(); }

protected:
    void UpdateSelf(const CMatrix2D& m, float alpha, int) override { m_frame->Update(m, alpha); }
    void DrawSelf(const CMatrix2D& m, float alpha, int) override {
        const size_t shown = m_player->GetCurrentFrame();
        m_player->Update();
        // The same surface holds the next picture: the layer must not take it for the old one.
        if (m_player->GetCurrentFrame() != shown) m_frame->OnSurfaceModified();
        m_frame->Draw(m, alpha);
    }

private:
    std::shared_ptr<CMja> m_player;
    std::shared_ptr<ILayer> m_frame;
};

class CVideoTags {
public:
    CVideoTags(CVelmora& engine, CFileFactory& files, CLayerSystem& layers, CVideoPlayer& player)
        : m_engine(engine), m_files(files), m_layers(layers), m_player(player) {}

    bool Video(CScriptBlock& b) {
        if (Has(b, "id")) {
            LayerMovie(b);
            return false;
        }
        const std::string file = Param(b, "file");
        const int skip = Has(b, "skip") ? ReadScriptInt(Param(b, "skip")) : 1;
        m_engine.SetState(STATE_VIDEO_WAIT);
        // A failure ends the movie on the next frame like its end does; the author hears why.
        const std::string where = m_engine.Caret().file;
        const int line = b.line;
        m_player.SetFailureLogger([this, where, line, file](const std::string& why) {
            m_engine.Log(1, "%s(%d): [video file=\"%s\"] 動画の再生が途中で失敗しました (%s)", where.c_str(), line,
                         file.c_str(), why.c_str());
        });
        std::string error;
        bool missing = false;
        if (m_player.Play(file, skip, m_engine.GetFrameTime(), error, missing)) {
            if (missing)
                m_engine.Log(1, kNotFound, where.c_str(), line, b.command.c_str(), file.c_str());
            else
                m_engine.Log(1, "%s(%d): [%s file=\"%s\"] 指定されたファイルは非対応形式です。(%s)", where.c_str(),
                             line, b.command.c_str(), file.c_str(), error.c_str());
        }
        return true;
    }

private:
    void LayerMovie(const CScriptBlock& b) {
        const std::string id = Param(b, "id");
        const std::string file = Param(b, "file");
        const char* where = m_engine.Caret().file.c_str();
        if (!IsValidLayerId(id)) {
            LogLayerNotFound(m_engine, b, id);
            return;
        }
        std::shared_ptr<CFile> input = m_files.Create();
        if (input->Open(file) && input->Open(file + ".mja")) {
            m_engine.Log(1, kNotFound, where, b.line, b.command.c_str(), file.c_str());
            return;
        }
        auto player = std::make_shared<CMja>(m_layers.GetClock());
        std::shared_ptr<ISurface> surface = m_layers.GetSurfaceFactory().Create();
        if (!surface || player->Open(surface, input, Param(b, "loop") != "0" && Has(b, "loop"))) {
            m_engine.Log(1, kNotSupported, where, b.line, b.command.c_str(), file.c_str());
            return;
        }
        std::shared_ptr<ILayer> layer = m_layers.GetLayerFactory().Create();
        if (!layer) return;
        layer->SetSurface(surface);
        layer->SetAnchorX(layer->GetWidth() / 2);
        layer->SetAnchorY(layer->GetHeight() / 2);
        m_layers.DeleteLayer(id);
        auto node = std::make_shared<CVelmoraLayer>(&m_layers.GetSurfaces(), std::make_shared<CMjaLayer>(player, layer), b);
        if (m_layers.GetRoot().SetChild(id, node)) {
            LogLayerNotFound(m_engine, b, id);
            return;
        }
        m_layers.Record(id, b, CLayerSystem::RECORD_REPLACE);
    }

    CVelmora& m_engine;
    CFileFactory& m_files;
    CLayerSystem& m_layers;
    CVideoPlayer& m_player;
};

} // namespace

void RegisterVideoTags(CVelmora& engine, CFileFactory& files, CLayerSystem& layers, CVideoPlayer& player) {
    engine.SetVideoHost(&player);
    auto tags = std::make_shared<CVideoTags>(engine, files, layers, player);
    engine.SetHandler("video", [tags](CScriptBlock& b, bool) { return tags->Video(b); });
}

} // namespace velmora
