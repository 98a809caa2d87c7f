// What the two decoders share: the file they read, the name it was opened under, and the
// introduction-and-loop convention: at the end of "NAME_a.ext" the stream goes on with "NAME_b.ext",
// which is what then loops.
#pragma once

#include <string>

#include "SOUND/ISound.h"

namespace velmora {

class CFileFactory;

class CSoundStream : public ISound {
public:
    // `files` opens the "_b" part; without it (a decoder fed bytes only) the stream just ends.
    explicit CSoundStream(CFileFactory* files) : m_files(files) {}
    // The name the file was opened under; archive entries do not know their own.
    void SetSourceName(const std::string& name) { m_sourceName = name; }

    // "dir\x_a.ogg" → "dir\x_b.ogg"; empty when the name is no introduction.
    static std::string LoopPartName(const std::string& name);

protected:
    // Called at the end of the current file: opens the "_b" part on this object. True when it took
    // over; a missing or broken "_b" ends the stream (a broken one leaves the object closed).
    bool ContinueWithLoopPart();
    std::string CurrentName() const;

    CFileFactory* m_files;
    CFilePtr m_file;
    std::string m_sourceName;
};

// A loader for one decoder class: its extensions and the decoder it makes.
class CSoundStreamLoader : public ISoundLoader {
public:
    void GetExtensions(std::vector<std::string>& out) const override { out = m_extensions; }
    [[nodiscard]] bool Load(ISoundPtr& out, CFilePtr file, const std::string& name) override;

protected:
    CSoundStreamLoader(CFileFactory* files, std::vector<std::string> extensions)
        : m_files(files), m_extensions(std::move(extensions)) {}
    virtual std::shared_ptr<CSoundStream> Make(CFileFactory* files) const = 0;

private:
    CFileFactory* m_files;
    std::vector<std::string> m_extensions;
};

} // namespace velmora
