/*
 * Finds and runs image decoders. AddLoader records each decoder with its extensions, and Load and
 * LoadFile hand files to the decoders through TryLoader, which rewinds the file before each
 * attempt. FindPlainFile follows LoadFile's name search without decoding anything. Every bool
 * result here means true on failure.
 */
#include "GRAPHICS/CGraphicLoaders.h"

#include "FILE/CFile.h"

#include <algorithm>

namespace velmora {

// Only a dot in the last path component counts: "dir.v/img" gives empty because the dot at 3 comes
// before the slash at 5, while "a.tar.gz" gives "gz".
std::string CGraphicLoaders::GetExtension(const std::string& name) {
    size_t slash = name.find_last_of("/\\");
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return name.substr(dot + 1);
}

bool CGraphicLoaders::AddLoader(std::shared_ptr<IGraphicLoader> loader) {
    if (!loader) return true;
    // Duplicates are found by pointer identity. The extension list is read only once, at
    // registration.
    for (const Entry& e : m_loaders)
        if (e.loader == loader) return false;
    Entry entry;
    loader->GetExtensions(entry.extensions);
    entry.loader = std::move(loader);
    m_loaders.push_back(std::move(entry));
    return false;
}

bool CGraphicLoaders::TryLoader(IGraphicLoader& loader, ISurface* target, CFile& file, int64_t start) {
    // A decoder that gave up part-way must not leave the next one reading from the middle.
    if (file.Seek(start, 0) != 0) return true;
    return loader.Load(target, file);
}

bool CGraphicLoaders::Load(ISurface* target, CFile& source) {
    int64_t start = source.Tell();
    // A source whose position cannot be read cannot be rewound between decoders, so no decoder is
    // tried.
    if (start < 0) return true;
    for (const Entry& e : m_loaders)
        if (!TryLoader(*e.loader, target, source, start)) return false;
    return true;
}

bool CGraphicLoaders::LoadFile(ISurface* target, const std::string& name) {
    std::unique_ptr<CFile> file = m_files.Create();
    if (!file->Open(name)) {
        std::string extension = GetExtension(name);
        std::vector<bool> tried(m_loaders.size(), false);
        if (!extension.empty()) {
            for (size_t i = 0; i < m_loaders.size(); ++i) {
                const std::vector<std::string>& list = m_loaders[i].extensions;
                // The match is exact, so "PNG" matches no decoder that lists "png". Such a file
                // still reaches every decoder in the next loop.
                if (std::find(list.begin(), list.end(), extension) == list.end()) continue;
                tried[i] = true;
                if (!TryLoader(*m_loaders[i].loader, target, *file, 0)) return false;
            }
        }
        // Decoding is deterministic, so a decoder that already refused these bytes is not asked again.
        for (size_t i = 0; i < m_loaders.size(); ++i)
            if (!tried[i] && !TryLoader(*m_loaders[i].loader, target, *file, 0)) return false;
        file->Close();
    }
    // This also runs when the bare name opened but no decoder accepted it. For "bg", the decoders
    // are tried in registration order, so "bg.png" comes before "bg.jpg" when the PNG decoder was
    // added first.
    for (const Entry& e : m_loaders) {
        for (const std::string& extension : e.extensions) {
            if (file->Open(name + "." + extension)) continue;
            if (!TryLoader(*e.loader, target, *file, 0)) return false;
        }
    }
    return true;
}

std::string CGraphicLoaders::FindPlainFile(const std::string& name) const {
    std::string path = ResolveGamePlainFile(name);
    // Stops at the first name that resolves, in the same decoder and extension order as LoadFile.
    for (size_t i = 0; path.empty() && i < m_loaders.size(); ++i)
        for (size_t k = 0; path.empty() && k < m_loaders[i].extensions.size(); ++k)
            path = ResolveGamePlainFile(name + "." + m_loaders[i].extensions[k]);
    return path;
}

} // namespace velmora
