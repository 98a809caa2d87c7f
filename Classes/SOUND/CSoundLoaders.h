// Chooses a decoder for a sound file by its extension, with fall-backs; a bare name is tried with
// every extension the loaders know, in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SOUND/ISound.h"

namespace velmora {

class CSoundLoaders : public ISoundLoader {
public:
    // `files` must outlive the loaders.
    explicit CSoundLoaders(CFileFactory& files) : m_files(files) {}

    // Appends a loader unless it is already listed.
    void AddLoader(std::shared_ptr<ISoundLoader> loader);
    // The Vorbis loader, then the wave loader: the engine's order, so "bgm" finds bgm.ogg first.
    void AddStandardLoaders();

    // Every extension of every loader, in order.
    void GetExtensions(std::vector<std::string>& out) const override;
    // Tries the loaders whose extension matches `name`, then all of them, each on the file from its
    // start. True on failure.
    [[nodiscard]] bool Load(ISoundPtr& out, CFilePtr file, const std::string& name) override;
    // Opens `name` through the file factory (or `name.ext` for each known extension when `name` does
    // not open) and decodes it. True on failure.
    [[nodiscard]] bool LoadByName(ISoundPtr& out, const std::string& name);

private:
    CFileFactory& m_files;
    std::vector<std::shared_ptr<ISoundLoader>> m_loaders;
};

// Decodes a sound from bytes alone, chosen by the extension of `name` with the same fall-backs (no
// "_b" part can follow). The fuzzers' and tests' way in. Null when nothing decodes it.
ISoundPtr DecodeSoundBytes(const std::string& bytes, const std::string& name);

} // namespace velmora
