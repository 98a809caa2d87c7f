// The pre-rendered ".rft" glyph source: the face name, "_", the size in decimal and ".rft" name a file
// of ready-made glyph images (see CRenderedFontFile), decoded by the engine's image loaders.
#pragma once

#include <memory>
#include <string>

#include "GRAPHICS/CSurface.h"
#include "TEXT/CFont.h"

namespace velmora {

class CFileFactory;
class IGraphicLoader;

class CRenderedFont : public CFont {
public:
    // Both must outlive the font.
    CRenderedFont(CFileFactory& files, IGraphicLoader& loader);
    ~CRenderedFont() override;

    [[nodiscard]] bool Open(const std::string& face, int charSet, int size, bool bold, bool italic) override;
    // Re-opens the file for every glyph: the glyph cache makes that a one-time cost per glyph.
    [[nodiscard]] bool GetGlyph(uint16_t code, CGlyph& out) override;
    const std::string& GetFileName() const { return m_fileName; }
    bool IsColor32() const { return m_color32; }

private:
    CFileFactory& m_files;
    IGraphicLoader& m_loader;
    std::string m_fileName;
    bool m_color32 = false;
    std::unique_ptr<CSurface> m_image;
};

} // namespace velmora
