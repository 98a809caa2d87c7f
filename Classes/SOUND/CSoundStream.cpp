#include "SOUND/CSoundStream.h"

namespace velmora {

std::string CSoundStream::LoopPartName(const std::string& name) {
    // Scripts written on Windows separate folders with backslashes, others with slashes.
    size_t separator = name.find_last_of("\\/");
    size_t baseStart = separator == std::string::npos ? 0 : separator + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < baseStart) dot = name.size();
    std::string stem = name.substr(0, dot);
    if (stem.size() < 2 || stem.compare(stem.size() - 2, 2, "_a") != 0) return std::string();
    // Without an extension the name gets none either ("x_b", which is what Windows makes of "x_b.").
    return stem.substr(0, stem.size() - 2) + "_b" + name.substr(dot);
}

std::string CSoundStream::CurrentName() const {
    if (!m_sourceName.empty()) return m_sourceName;
    return m_file ? m_file->GetName() : std::string();
}

bool CSoundStream::ContinueWithLoopPart() {
    if (!m_files) return false;
    std::string next = LoopPartName(CurrentName());
    if (next.empty()) return false;
    CFilePtr file(m_files->Create());
    if (file->Open(next)) return false;
    m_sourceName = next;
    return !Open(std::move(file));
}

bool CSoundStreamLoader::Load(ISoundPtr& out, CFilePtr file, const std::string& name) {
    std::shared_ptr<CSoundStream> sound = Make(m_files);
    sound->SetSourceName(name);
    if (sound->Open(std::move(file))) return true;
    out = std::move(sound);
    return false;
}

} // namespace velmora
