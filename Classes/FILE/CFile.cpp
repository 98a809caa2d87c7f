/*
 * Implements the stdio-backed read-only file and the helpers that turn game-style names into local
 * paths or new files. Open goes through OpenPlain, which closes any previous stream and has the
 * platform layer open the name using the character-set kind read from ini.Charset. Read, Seek,
 * Tell and GetSize work on the one FILE handle and return 0 or -1 while it is closed. ReadAll
 * calls the virtual GetSize, Tell and Read, so a subclass gets its own view of the rest of the
 * file.
 */
#include "FILE/CFile.h"

#include "APP/CDynamicVariables.h"
#include "PLATFORM/Platform.h"
#include "PLATFORM/CharsetKind.h"

namespace velmora {

// Names in scripts are written in the script's character set; a name that is not found as given is
// tried converted to UTF-8, the encoding of file names here.
int32_t GameCharsetKind() {
    std::string charset;
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    if (vars->Has("ini.Charset")) charset = vars->GetString("ini.Charset");
    return CharsetKindFromName(charset);
}

CFile::~CFile() { Close(); }

// Without share the clone is a fresh, closed CFile.
std::unique_ptr<CFile> CFile::Clone(bool share) {
    auto clone = std::make_unique<CFile>();
    if (share) clone->ShareFrom(*this);
    return clone;
}

void CFile::ShareFrom(const CFile& other) {
    m_handle = other.m_handle;
    m_name = other.m_name;
}

bool CFile::Open(const std::string& path) { return OpenPlain(path); }

bool CFile::OpenPlain(const std::string& path) {
    Close();
    m_handle = Platform::OpenGameFileForRead(path, GameCharsetKind());
    // A null handle is a failed open, so this returns true and m_name stays cleared by Close.
    if (!m_handle) return true;
    m_name = path;
    return false;
}

size_t CFile::Read(void* buffer, size_t n) {
    if (!m_handle || n == 0) return 0;
    return std::fread(buffer, 1, n, m_handle);
}

int CFile::Seek(int64_t offset, int origin) {
    if (!m_handle) return -1;
    return fseeko(m_handle, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

int64_t CFile::Tell() {
    if (!m_handle) return -1;
    return static_cast<int64_t>(ftello(m_handle));
}

int64_t CFile::GetSize() {
    if (!m_handle) return 0;
    // Calls CFile::Tell by name, so a subclass override of Tell is bypassed and the saved value is
    // the raw stdio offset.
    int64_t pos = CFile::Tell();
    fseeko(m_handle, 0, SEEK_END);
    int64_t size = static_cast<int64_t>(ftello(m_handle));
    // Seeks back so that measuring the size does not move the read position.
    fseeko(m_handle, static_cast<off_t>(pos), SEEK_SET);
    return size;
}

int CFile::Close() {
    if (!m_handle) return -1;
    int r = std::fclose(m_handle);
    m_handle = nullptr;
    m_name.clear();
    return r;
}

bool CFile::ReadAll(std::string& out) {
    out.clear();
    if (!IsOpen()) return true;
    int64_t size = GetSize();
    int64_t pos = Tell();
    // Rejects a failed Tell or GetSize (-1) and a position past the end; for size 100 and position
    // 30, 70 bytes are requested.
    if (size < 0 || pos < 0 || pos > size) return true;
    out.resize(static_cast<size_t>(size - pos));
    size_t got = out.empty() ? 0 : Read(&out[0], out.size());
    // A short read still succeeds, with out trimmed to the bytes actually read.
    out.resize(got);
    return false;
}

bool CreateFileWithDirectories(const std::string& path, std::FILE** out) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    // Makes every prefix ending before a slash: for "a/b/c.txt" that is "a", then "a/b". i > 0
    // skips the empty prefix of a path that starts with a slash. MakeDirectory results are
    // ignored, so a directory that already exists does not stop the loop.
    for (size_t i = p.find('/'); i != std::string::npos; i = p.find('/', i + 1))
        if (i > 0) (void)Platform::MakeDirectory(p.substr(0, i));
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return true;
    if (out) *out = f;
    else std::fclose(f);
    return false;
}

std::string GameNameToLocalPath(const std::string& name) {
    return Platform::ToLocalPath(name, GameCharsetKind());
}

std::string ResolveGamePlainFile(const std::string& name) {
    return Platform::ResolveGamePath(name, GameCharsetKind());
}

bool IsInsideFolder(const std::string& name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
    // A second character of ':' is taken as a drive letter, as in "C:x".
    if (name.size() > 1 && name[1] == ':') return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", start);
        // Each component must equal ".." exactly to fail, so "..a" passes; "a/../b" fails on its
        // second component. An empty name never matches and returns true.
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

bool CreateGameFile(const std::string& name, std::FILE** out) {
    return CreateFileWithDirectories(GameNameToLocalPath(name), out);
}

} // namespace velmora
