// Read-only files. Loaders never open files themselves: they get a factory and ask it for a fresh
// file, so a resource can come from a plain file or an archive entry without them noticing.
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace velmora {

class CFile {
public:
    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // With share, the clone takes over this file's stream and name: both objects then refer to one
    // stream and only one of them may close it.
    virtual std::unique_ptr<CFile> Clone(bool share);
    // Closes any open stream, then opens `path` for binary reading (game-folder name rules apply).
    [[nodiscard]] virtual bool Open(const std::string& path);
    virtual size_t Read(void* buffer, size_t n);
    // origin as fseek: 0 start, 1 current, 2 end. 0 on success, -1 on failure or when closed.
    virtual int Seek(int64_t offset, int origin);
    virtual int64_t Tell();
    virtual int64_t GetSize();
    virtual int Close();
    virtual std::string GetName() const { return m_name; }

    // Files that are not backed by a stdio stream (memory, a window on another file) say so here.
    virtual bool IsOpen() const { return m_handle != nullptr; }
    // Reads the rest of the file into `out`; true on failure.
    [[nodiscard]] bool ReadAll(std::string& out);

protected:
    // Opens exactly as CFile does, for subclasses that add their own lookup on top.
    [[nodiscard]] bool OpenPlain(const std::string& path);
    void ShareFrom(const CFile& other);

    std::FILE* m_handle = nullptr;
    std::string m_name;
};

using CFilePtr = std::shared_ptr<CFile>;

class CFileFactory {
public:
    virtual ~CFileFactory() = default;
    // A new, closed file; the caller owns it.
    virtual std::unique_ptr<CFile> Create() { return std::make_unique<CFile>(); }
};

// Creates `path` for writing ("wb") together with every missing directory on the way. Both slash
// kinds separate directories. With `out`, the open stream is handed over; otherwise it is closed.
[[nodiscard]] bool CreateFileWithDirectories(const std::string& path, std::FILE** out = nullptr);
// The character-set kind of the game's scripts and file names (`ini.Charset`).
int32_t GameCharsetKind();
// A file name as the game writes it (the script's character set, `ini.Charset`; backslashes) as a
// path here (UTF-8, slashes); see Platform::ToLocalPath.
std::string GameNameToLocalPath(const std::string& name);
// The plain file a game's name finds, as an open would find it; empty when there is none.
std::string ResolveGamePlainFile(const std::string& name);
// Whether a name read from outside data (a save, a reply) stays below the folder it is relative to:
// not absolute, no drive letter, no ".." component (both slash kinds separate). Empty names pass.
bool IsInsideFolder(const std::string& name);
// CreateFileWithDirectories for a name as the game writes it.
[[nodiscard]] bool CreateGameFile(const std::string& name, std::FILE** out = nullptr);

} // namespace velmora
