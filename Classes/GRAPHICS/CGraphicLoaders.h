// Picks the decoder for an image file: first by the name's extension, then by trying every decoder
// on the file's bytes (a JPEG saved as ".png" still loads), then by trying the name with each
// decoder's extensions appended (scripts often name images without one). A name without extension
// therefore finds its PNG before its JPEG.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FILE/CFile.h"
#include "GRAPHICS/IGraphicLoader.h"

namespace velmora {

class CGraphicLoaders : public IGraphicLoader {
public:
    // The factory decides where names are found (plain files, archives); it must outlive this object.
    explicit CGraphicLoaders(CFileFactory& files) : m_files(files) {}

    // The composite takes no extension of its own.
    void GetExtensions(std::vector<std::string>& out) const override { out.clear(); }
    // Tries every decoder in registration order on `source`, each from the same starting position.
    [[nodiscard]] bool Load(ISurface* target, CFile& source) override;
    // True when `loader` is null. A decoder already registered is not added twice.
    bool AddLoader(std::shared_ptr<IGraphicLoader> loader);
    [[nodiscard]] bool LoadFile(ISurface* target, const std::string& name);
    // The plain file LoadFile would read `name` from (the name as given, then with each decoder's
    // extensions), or empty when it is no plain file (an archive entry, or nothing).
    std::string FindPlainFile(const std::string& name) const;

    // The extension of a file name: the text after the last dot of its last component, or empty.
    static std::string GetExtension(const std::string& name);

private:
    struct Entry {
        std::shared_ptr<IGraphicLoader> loader;
        std::vector<std::string> extensions;
    };
    // Rewinds `file` to `start` and runs one decoder; true on failure.
    static bool TryLoader(IGraphicLoader& loader, ISurface* target, CFile& file, int64_t start);

    CFileFactory& m_files;
    std::vector<Entry> m_loaders;
};

} // namespace velmora
