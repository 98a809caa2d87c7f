// The platform layer: the only way engine code reaches the operating system, the window system and
// third-party system libraries. Today it is written on SDL2 and POSIX; another platform means new
// files here and no change elsewhere.
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace Platform {

// ---- process and paths -------------------------------------------------------------------------
// Full path of the running executable, as the process itself reports it.
std::string GetExecutablePath();
std::string GetCurrentDirectory();
[[nodiscard]] bool SetCurrentDirectory(const std::string& path);
// The folder a Windows special-folder number (CSIDL) stands for here; empty when there is none.
std::string GetSpecialFolderPath(int csidl);
std::string GetEnv(const char* name);

// ---- files ---------------------------------------------------------------------------------------
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// Creates one directory; an existing one is not an error.
[[nodiscard]] bool MakeDirectory(const std::string& path);
// Opens a game file for reading the way a game made on Windows expects: backslashes are separators,
// then each path component may match in any ASCII letter case, then a name written in the script's
// character set (`charsetKind`, Shift_JIS or EUC-JP) is tried converted to UTF-8. Directories never
// open. Returns null when nothing matches.
std::FILE* OpenGameFileForRead(const std::string& path, int32_t charsetKind);
// The same resolution without opening: the path that exists on disk, or empty.
std::string ResolveGamePath(const std::string& path, int32_t charsetKind);
// A game's name for a file (the script's character set, backslashes) as a path here: UTF-8 with
// slashes. Converted before the backslashes are turned, so the 0x5C trail byte of a Shift_JIS 表 or
// ソ stays part of its character. Bytes that do not convert stay as they are.
std::string ToLocalPath(const std::string& name, int32_t charsetKind);
// Modification time in seconds since the epoch; true on failure.
[[nodiscard]] bool GetFileModifiedTime(const std::string& path, int64_t& seconds);
// What tells one version of a file from another without reading it: two equal stamps of one path
// mean nobody replaced or rewrote the file in between.
struct FileStamp {
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0, changedNs = 0;
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs &&
               changedNs == o.changedNs;
    }
};
// True on failure (no such file).
[[nodiscard]] bool GetFileStamp(const std::string& path, FileStamp& out);
// Replaces the file `path` (slashes; missing folders are made) by `n` bytes so that a crash, a kill
// or a full disk at any instant leaves either the old file whole or the new one: the bytes go to a
// temporary file in the same folder, are flushed to the disk, and the temporary is renamed over the
// old file (the temporary is `path` + `temporarySuffix`). True on failure, with the reason in
// `error`; the old file is then untouched.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const void* bytes, size_t n,
                                       std::string& error, const char* temporarySuffix = ".tmp");

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;
};
// Entries of one folder without "." and "..", sorted bytewise; true on failure.
[[nodiscard]] bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& out);
// Names in one folder, ASCII lower-cased, from the cached listing that game-file lookups keep (so
// asking costs one stat while the folder is unchanged); true on failure.
[[nodiscard]] bool ListFolderLowerCase(const std::string& path, std::vector<std::string>& out);
// Reads n bytes at an absolute offset without moving the stream's position, so several readers can
// share one open file; returns the bytes read.
size_t ReadFileAt(std::FILE* file, int64_t offset, void* buffer, size_t n);
// Size of an open file, or -1.
int64_t GetOpenFileSize(std::FILE* file);

// ---- memory --------------------------------------------------------------------------------------
// Asks for huge pages behind a large buffer about to be filled once (a download): a few large
// page faults instead of thousands of small ones. Only whole huge pages inside the range are
// affected; a system without them ignores the advice.
void AdviseHugePages(void* data, size_t length);

// ---- text encodings ------------------------------------------------------------------------------
// Converts between code pages by name ("CP932", "EUC-JP", "ISO-2022-JP", "UTF-8", "UTF-16LE").
// True on failure (unknown code page or bytes that do not convert); out then holds nothing useful.
[[nodiscard]] bool ConvertEncoding(const std::string& from, const std::string& to, const std::string& in,
                                   std::string& out);

// ---- dialogs ---------------------------------------------------------------------------------------
enum class MessageBoxIcon { None, Error, Warning, Information };
// Shows a modal message box; without a display (or in headless runs) the text goes to standard error.
void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon);
// Routes every message box through `handler` instead (tests, headless runs). Empty restores the default.
void SetMessageBoxHandler(std::function<void(const std::string&, const std::string&, MessageBoxIcon)> handler);
void SetHeadless(bool headless);
bool IsHeadless();
// Whether standard error is a terminal (someone started the engine from a shell and reads it there).
bool IsStandardErrorTerminal();

// ---- native code and the desktop -----------------------------------------------------------------
// A loaded native library, closed when the object goes away.
class NativeLibrary {
public:
    NativeLibrary() = default;
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;
    ~NativeLibrary();
    // Loads `name` relative to the game folder ("x.dll" also tries "x.so" and "libx.so").
    [[nodiscard]] bool Open(const std::string& name);
    // Loads an installed system library by its file name ("libz.so.1"); the reason in `error`.
    [[nodiscard]] bool OpenInstalled(const std::string& fileName, std::string& error);
    void* Find(const std::string& symbol) const;

private:
    void* m_handle = nullptr;
};
// Opens a URL with the desktop's handler; true when the handler cannot be started.
[[nodiscard]] bool OpenUrl(const std::string& url);
// Runs an installed program found on PATH with `argv` (argv[0] is its name; never a shell), hands it
// `input` on its standard input and collects its standard output until it exits. True on failure
// (not started, or a non-zero exit), the reason in `error`. Blocks: call it off the main thread.
[[nodiscard]] bool RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string& output,
                              std::string& error);

} // namespace Platform
} // namespace velmora
