// Files that may live in pack archives (".pfs").
//
// Open(name) looks a name up as a plain file first (so loose files override packed ones), then in
// the main archive merged with its volumes ("root.pfs.000" ... ".999"), then in archives named like
// one of the name's folders ("voice\ch1\a.ogg" in voice.pfs as "ch1\a.ogg", or in voice\ch1.pfs
// as "a.ogg"). Entry names use backslashes and match bytewise, case-sensitively.
//
// Archive indices are mounted once per process into a shared index (class statics) and kept until
// ClearCache(). Everything runs on the engine thread; nothing here is locked.
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "FILE/CFile.h"
#include "SAVE/CSerializer.h"

namespace velmora {

class CPackFile : public CFile {
public:
    // Where an entry's bytes are: the file holding them (empty for a plain file), the absolute
    // position of the first byte in it and the length. Serialised as path, offset, size (32-bit),
    // without member ids.
    class CHeader : public ISerializable {
    public:
        CHeader() = default;
        CHeader(std::string archive, int64_t offset, int64_t size)
            : m_archive(std::make_shared<const std::string>(std::move(archive))), offset(offset), size(size) {
        }
        // Entries of one archive share one copy of its path, so a large index costs no string per entry.
        CHeader(std::shared_ptr<const std::string> archive, int64_t offset, int64_t size)
            : m_archive(std::move(archive)), offset(offset), size(size) {}
        void Serialize(CSerializer& serializer) const override;
        void Deserialize(CSerializer& serializer) override;

        const std::string& GetArchivePath() const;
        void SetArchivePath(std::string archive) {
            m_archive = std::make_shared<const std::string>(std::move(archive));
        }

    private:
        std::shared_ptr<const std::string> m_archive; // null for a plain file (the empty path)

    public:
        int64_t offset = 0;
        int64_t size = 0;
    };
    using EntryMap = std::unordered_map<std::string, CHeader>;

    CPackFile() = default;
    ~CPackFile() override;

    std::unique_ptr<CFile> Clone(bool share) override;
    [[nodiscard]] bool Open(const std::string& name) override;
    // Reads never pass the end of the entry.
    size_t Read(void* buffer, size_t n) override;
    // Positions are relative to the entry. A target outside [0, size] fails with -1 and does not
    // move (whatever the origin), so a reader can never leave its entry.
    int Seek(int64_t offset, int origin) override;
    // Position within the entry, or -1 when closed or outside it.
    int64_t Tell() override;
    int64_t GetSize() override { return IsOpen() ? m_header.size : 0; }
    int Close() override;

    const std::string& GetArchivePath() const { return m_header.GetArchivePath(); }
    const CHeader& GetHeader() const { return m_header; }
    // Mounts `archive` and fills `out` with its entry names (sorted bytewise).
    [[nodiscard]] virtual bool ListEntries(const std::string& archive, std::vector<std::string>& out);
    // Reads the index of `archive` into the shared index; unless `isVolume`, merges the volumes
    // archive.000 ... archive.999 over it. An archive counts as mounted once it is in the index,
    // even when its index was corrupt (it then keeps the entries read before the fault).
    [[nodiscard]] virtual bool Mount(const std::string& archive, bool isVolume);
    [[nodiscard]] bool Mount(const std::string& archive) { return Mount(archive, false); }
    // Opens one entry of one archive, ignoring plain files and other archives (the tool's unpack).
    [[nodiscard]] bool OpenEntry(const std::string& archive, const std::string& entryName);

    // ---- the process-wide archive state ----------------------------------------------------------
    static void SetMainArchivePath(const std::string& path);
    static const std::string& GetMainArchivePath();
    // Forgets every mounted index and every name known to be missing; the next open mounts again.
    static void ClearCache();
    // The entries of a mounted archive (volumes merged), or null when it is not mounted.
    static const EntryMap* FindMounted(const std::string& archive);
    // Volumes that a mount had to leave out, so that their entries do not vanish without a word:
    // one that exists but cannot be read (damaged or truncated index), and a number missing below
    // a volume that exists. Recorded at each mount; the caller that can report them takes them.
    struct VolumeProblem {
        std::string volume;
        bool missing; // otherwise damaged
    };
    static std::vector<VolumeProblem> TakeVolumeProblems();
    // True when the file at `path` starts with an archive, directly or appended to an executable.
    static bool HoldsArchive(const std::string& path);
    static const char* const kArchiveExtension; // ".pfs"

protected:
    void ShareFromPack(const CPackFile& other);
    [[nodiscard]] bool OpenHeader(const CHeader& header);

private:
    [[nodiscard]] bool FindInDirectoryArchives(const std::string& name, bool mountNew);
    void AdoptHandle();

    CHeader m_header;
    // Entries of one archive share one open file (kept by the archive state until ClearCache) and
    // read it with positional reads, so opening a known entry costs no file-system call and readers
    // never disturb each other's positions. m_handle mirrors it for CFile's IsOpen and GetName.
    std::shared_ptr<std::FILE> m_stream;
    int64_t m_position = 0; // within the entry
};

// The pack file the factory hands to every loader.
class CVelmoraPackFile : public CPackFile {
public:
    std::unique_ptr<CFile> Clone(bool share) override;
};

class CVelmoraPackFileFactory : public CFileFactory {
public:
    std::unique_ptr<CFile> Create() override { return std::make_unique<CVelmoraPackFile>(); }
};

} // namespace velmora
