/*
 * Picks a decoder for a sound. Load tries the loaders that list the name's extension, then every
 * loader in turn, rewinding the file before each try, and stops at the first success. LoadByName
 * opens the name through the file factory and, when that fails, builds "name.ext" for each
 * extension of each loader in registration order and decodes it with that loader. Loaders report
 * failure as true, and so do these methods.
 */
#include "SOUND/CSoundLoaders.h"

#include <algorithm>

#include "FILE/CMemoryFile.h"
#include "SOUND/CVorbis.h"
#include "SOUND/CWave.h"

namespace velmora {

namespace {

// A dot before the last separator belongs to a folder: "a.d/bgm" has no extension, "a/bgm.ogg"
// gives "ogg" and "bgm." gives an empty one.
std::string ExtensionOf(const std::string& name) {
    size_t separator = name.find_last_of("\\/");
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return std::string();
    return name.substr(dot + 1);
}

bool Lists(const ISoundLoader& loader, const std::string& extension) {
    std::vector<std::string> extensions;
    loader.GetExtensions(extensions);
    // The comparison is exact, so "OGG" matches no loader listing "ogg" and only the loop over all
    // loaders reaches it.
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// Each attempt reads the file from its start: a decoder that gave up halfway must not leave the
// next one reading from the middle.
bool LoadFromStart(ISoundLoader& loader, ISoundPtr& out, const CFilePtr& file, const std::string& name) {
    // A file that cannot be rewound counts as this loader failing.
    if (file->Seek(0, 0)) return true;
    return loader.Load(out, file, name);
}

} // namespace

void CSoundLoaders::AddLoader(std::shared_ptr<ISoundLoader> loader) {
    // Duplicates are found by pointer, so two distinct loaders of the same type are both kept.
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end())
        m_loaders.push_back(std::move(loader));
}

void CSoundLoaders::AddStandardLoaders() {
    AddLoader(std::make_shared<CVorbisLoader>(&m_files));
    AddLoader(std::make_shared<CWaveLoader>(&m_files));
}

void CSoundLoaders::GetExtensions(std::vector<std::string>& out) const {
    out.clear();
    for (const auto& loader : m_loaders) {
        std::vector<std::string> extensions;
        loader->GetExtensions(extensions);
        out.insert(out.end(), extensions.begin(), extensions.end());
    }
}

bool CSoundLoaders::Load(ISoundPtr& out, CFilePtr file, const std::string& name) {
    const std::string extension = ExtensionOf(name);
    if (!extension.empty())
        for (const auto& loader : m_loaders)
            if (Lists(*loader, extension) && !LoadFromStart(*loader, out, file, name)) return false;
    // Loaders whose extension matched and failed are tried a second time here.
    for (const auto& loader : m_loaders)
        if (!LoadFromStart(*loader, out, file, name)) return false;
    return true;
}

bool CSoundLoaders::LoadByName(ISoundPtr& out, const std::string& name) {
    CFilePtr file(m_files.Create());
    // Open returns false on success; the opened file is then decoded with the extension fall-backs
    // of Load.
    if (!file->Open(name)) return Load(out, std::move(file), name);
    for (const auto& loader : m_loaders) {
        std::vector<std::string> extensions;
        loader->GetExtensions(extensions);
        for (const std::string& extension : extensions) {
            const std::string candidate = name + "." + extension;
            // Each candidate needs its own file, since the loader takes ownership of the one it is
            // given.
            CFilePtr found(m_files.Create());
            // A candidate that opens but does not decode does not end the search; later extensions
            // and loaders are still tried.
            if (!found->Open(candidate) && !loader->Load(out, std::move(found), candidate)) return false;
        }
    }
    return true;
}

ISoundPtr DecodeSoundBytes(const std::string& bytes, const std::string& name) {
    // Without a factory of their own, decoders cannot open a "_b" part: the bytes are all there is.
    static CMemoryFileFactory noFiles;
    CSoundLoaders loaders(noFiles);
    loaders.AddStandardLoaders();
    ISoundPtr sound;
    if (loaders.Load(sound, std::make_shared<CMemoryFile>(bytes, name), name)) return nullptr;
    return sound;
}

} // namespace velmora
