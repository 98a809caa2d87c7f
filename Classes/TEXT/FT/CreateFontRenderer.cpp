// The one place where the glyph sources are chosen, in the order they are tried.
#include "TEXT/CFontRenderer.h"
#include "TEXT/CRenderedFont.h"
#include "TEXT/FT/CFreeTypeFont.h"
#include "TEXT/FT/CSystemFont.h"

namespace velmora {

// Each call builds its own renderer with fresh font sources; none are shared between renderers.
std::shared_ptr<CFontRenderer> CreateFontRenderer(CFileFactory& files, IGraphicLoader& loader,
                                                  std::shared_ptr<ISurfaceFactory> surfaces) {
    // CSystemFont sits last: its Open always reports success, so even a face name the other two
    // cannot open ends with a source.
    std::vector<std::shared_ptr<CFont>> sources{std::make_shared<CFreeTypeFont>(files),
                                                std::make_shared<CRenderedFont>(files, loader),
                                                std::make_shared<CSystemFont>()};
    return std::make_shared<CFontRenderer>(std::move(sources), std::move(surfaces));
}

// An installed-font source alone, without the game's files or graphics loader.
std::shared_ptr<CFont> CreateInstalledFont() { return std::make_shared<CSystemFont>(); }

std::vector<std::string> ListInstalledFontFamilies(bool monospace) { return CSystemFont::ListFamilies(monospace); }

} // namespace velmora
