#include "FILE/CPackFile.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "FILE/CFile.h"
#include "FILE/PackIndexReader.h"
#include "PLATFORM/CharsetKind.h"
#include "PLATFORM/Platform.h"

namespace velmora {

namespace {

struct PackState {
    std::string mainArchive = "root.pfs";
    std::unordered_map<std::string, CPackFile::EntryMap> index;
    // Names whose directory-archive search failed, so repeated misses cost one look-up.
    std::unordered_set<std::string> missing;
    // Open archive files shared by the entries read from them.
    std::unordered_map<std::string, std::shared_ptr<std::FILE>> handles;
    std::vector<CPackFile::VolumeProblem> volumeProblems;
};

// Bounds the number of archive files held open (a game may have a thousand volumes).
constexpr size_t kMaxOpenArchives = 64;

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The volume names that can exist beside `archive`, from one listing of its folder, so that probing
// a thousand numbers costs one look-up each instead of a file-system call each. False when the
// folder cannot be listed or the name needs a character-set conversion: then every number is tried.
bool ListVolumeCandidates(const std::string& archive, std::unordered_set<std::string>& names,
                          std::string& stem) {
    std::string path = archive;
    std::replace(path.begin(), path.end(), '\\', '/');
    for (char c : path)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    stem = slash == std::string::npos ? path : path.substr(slash + 1);
    std::transform(stem.begin(), stem.end(), stem.begin(), [](char c) { return AsciiLower(c); });
    std::vector<std::string> listing;
    if (Platform::ListFolderLowerCase(folder, listing)) return false;
    names.clear();
    for (std::string& n : listing)
        if (n.size() == stem.size() + 4 && n.compare(0, stem.size(), stem) == 0) names.insert(std::move(n));
    return true;
}

PackState& State() {
    static PackState state;
    return state;
}

const CPackFile::CHeader* FindEntry(const std::string& archive, const std::string& name) {
    const CPackFile::EntryMap* entries = CPackFile::FindMounted(archive);
    if (!entries) return nullptr;
    auto it = entries->find(name);
    return it == entries->end() ? nullptr : &it->second;
}

} // namespace

const char* const CPackFile::kArchiveExtension = ".pfs";

// ---- CHeader -------------------------------------------------------------------------------------

const std::string& CPackFile::CHeader::GetArchivePath() const {
    static const std::string empty;
    return m_archive ? *m_archive : empty;
}

void CPackFile::CHeader::Serialize(CSerializer& serializer) const {
    serializer.WriteString(GetArchivePath());
    serializer.WriteInt(static_cast<int32_t>(offset));
    serializer.WriteInt(static_cast<int32_t>(size));
}

void CPackFile::CHeader::Deserialize(CSerializer& serializer) {
    int32_t o = static_cast<int32_t>(offset), s = static_cast<int32_t>(size);
    std::string path = GetArchivePath();
    serializer.ReadString(path);
    SetArchivePath(std::move(path));
    serializer.ReadInt(o);
    serializer.ReadInt(s);
    offset = o;
    size = s;
}

// ---- process-wide state --------------------------------------------------------------------------

void CPackFile::SetMainArchivePath(const std::string& path) {
    State().mainArchive = path;
}

const std::string& CPackFile::GetMainArchivePath() {
    return State().mainArchive;
}

void CPackFile::ClearCache() {
    State().index.clear();
    State().missing.clear();
    State().handles.clear();
    State().volumeProblems.clear();
}

const CPackFile::EntryMap* CPackFile::FindMounted(const std::string& archive) {
    auto& index = State().index;
    auto it = index.find(archive);
    return it == index.end() ? nullptr : &it->second;
}

std::vector<CPackFile::VolumeProblem> CPackFile::TakeVolumeProblems() {
    return std::exchange(State().volumeProblems, {});
}

bool CPackFile::HoldsArchive(const std::string& path) {
    CFile file;
    if (file.Open(path)) return false;
    PackLocation where;
    return !LocatePackArchive(file, where);
}

bool CPackFile::Mount(const std::string& archive, bool isVolume) {
    PackState& state = State();
    if (state.index.count(archive)) return false;
    CFile file;
    if (file.Open(archive)) return true;
    // References into an unordered_map survive rehashing, so the volumes below can be added freely.
    EntryMap& entries = state.index[archive];
    const bool corrupt = ReadPackIndex(file, archive, entries);
    file.Close();
    if (corrupt) return true;
    if (isVolume) return false;
    std::unordered_set<std::string> present;
    std::string stem;
    const bool listed = ListVolumeCandidates(archive, present, stem);
    std::string volume;
    char suffix[16];
    std::vector<int> absent; // numbers not found; below one that exists, they are reported missing
    for (int k = 0; k < 1000; ++k) {
        std::snprintf(suffix, sizeof suffix, ".%03d", k);
        if (listed && !present.count(stem + suffix)) {
            absent.push_back(k);
            continue;
        }
        volume = archive + suffix;
        const bool failed = Mount(volume, true);
        CFile probe;
        if (failed && !listed && probe.Open(volume)) {
            absent.push_back(k);
            continue;
        }
        // This volume exists, so the numbers skipped before it are missing rather than unused.
        for (int missing : absent) {
            std::snprintf(suffix, sizeof suffix, ".%03d", missing);
            state.volumeProblems.push_back({archive + suffix, true});
        }
        absent.clear();
        if (failed) {
            state.volumeProblems.push_back({volume, false});
            continue;
        }
        for (const auto& kv : state.index[volume])
            entries.insert_or_assign(kv.first, kv.second);
    }
    return false;
}

bool CPackFile::ListEntries(const std::string& archive, std::vector<std::string>& out) {
    if (Mount(archive)) return true;
    out.clear();
    const EntryMap* entries = FindMounted(archive);
    out.reserve(entries->size());
    for (const auto& kv : *entries)
        out.push_back(kv.first);
    std::sort(out.begin(), out.end());
    return false;
}

// ---- opening -------------------------------------------------------------------------------------

CPackFile::~CPackFile() {
    Close();
}

void CPackFile::ShareFromPack(const CPackFile& other) {
    ShareFrom(other);
    m_header = other.m_header;
    m_stream = other.m_stream;
    m_position = other.m_position;
}

// Takes the stream CFile just opened into shared ownership.
void CPackFile::AdoptHandle() {
    m_stream = std::shared_ptr<std::FILE>(m_handle, [](std::FILE* f) { std::fclose(f); });
    m_position = 0;
}

std::unique_ptr<CFile> CPackFile::Clone(bool share) {
    auto clone = std::make_unique<CPackFile>();
    if (share) clone->ShareFromPack(*this);
    return clone;
}

std::unique_ptr<CFile> CVelmoraPackFile::Clone(bool share) {
    auto clone = std::make_unique<CVelmoraPackFile>();
    if (share) clone->ShareFromPack(*this);
    return clone;
}

bool CPackFile::OpenHeader(const CHeader& header) {
    // Copy first: `header` lives in the index, which opening an archive may change.
    CHeader h = header;
    Close();
    auto& handles = State().handles;
    auto it = handles.find(h.GetArchivePath());
    if (it != handles.end()) {
        m_stream = it->second;
        m_handle = m_stream.get();
        m_name = h.GetArchivePath();
    } else {
        if (OpenPlain(h.GetArchivePath())) return true;
        AdoptHandle();
        if (handles.size() >= kMaxOpenArchives) handles.clear(); // open entries keep their own share
        handles.emplace(h.GetArchivePath(), m_stream);
    }
    m_position = 0;
    m_header = std::move(h);
    return false;
}

bool CPackFile::OpenEntry(const std::string& archive, const std::string& entryName) {
    Close();
    (void)Mount(archive); // a partly read index still serves the entries it has
    const CHeader* h = FindEntry(archive, entryName);
    return !h || OpenHeader(*h);
}

bool CPackFile::Open(const std::string& requested) {
    Close();
    std::string name = requested;
    std::replace(name.begin(), name.end(), '/', '\\');

    if (!OpenPlain(name)) {
        AdoptHandle();
        m_header = CHeader(std::string(), 0, Platform::GetOpenFileSize(m_handle));
        return false;
    }

    const std::string& main = GetMainArchivePath();
    (void)Mount(main); // a corrupt main archive still serves the entries read before the fault
    if (const CHeader* h = FindEntry(main, name))
        if (!OpenHeader(*h)) return false;

    if (FindCharacter(GameCharsetKind(), name, '\\') == std::string::npos) return true;
    PackState& state = State();
    if (state.missing.count(name)) return true;
    if (!FindInDirectoryArchives(name, false) || !FindInDirectoryArchives(name, true)) return false;
    state.missing.insert(name);
    return true;
}

// Tries every folder prefix of `name` as an archive ("a", then "a.pfs") holding the rest of the
// name. The first pass only looks at archives already mounted; the second mounts new ones.
bool CPackFile::FindInDirectoryArchives(const std::string& name, bool mountNew) {
    std::string prefix;
    size_t start = 0;
    for (;;) {
        const size_t sep = FindCharacter(GameCharsetKind(), name, '\\', start);
        if (sep == std::string::npos) break; // the last component is a file name, not an archive
        prefix.append(name, start, sep - start);
        const std::string withExtension = prefix + kArchiveExtension;
        const std::string* candidate = nullptr;
        if (mountNew ? !Mount(prefix) : FindMounted(prefix) != nullptr)
            candidate = &prefix;
        else if (mountNew ? !Mount(withExtension) : FindMounted(withExtension) != nullptr)
            candidate = &withExtension;
        if (candidate) {
            if (const CHeader* h = FindEntry(*candidate, name.substr(sep + 1)))
                if (!OpenHeader(*h)) return false;
        }
        prefix += '\\';
        start = sep + 1;
    }
    return true;
}

// ---- reading within the entry --------------------------------------------------------------------

int CPackFile::Close() {
    if (!IsOpen()) return -1;
    // The stream is shared: only the last owner closes it.
    m_handle = nullptr;
    m_name.clear();
    m_stream.reset();
    m_header = CHeader();
    m_position = 0;
    return 0;
}

int64_t CPackFile::Tell() {
    return IsOpen() ? m_position : -1;
}

size_t CPackFile::Read(void* buffer, size_t n) {
    if (!IsOpen()) return 0;
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), m_header.size - m_position));
    const size_t got = Platform::ReadFileAt(m_handle, m_header.offset + m_position, buffer, want);
    m_position += static_cast<int64_t>(got);
    return got;
}

int CPackFile::Seek(int64_t offset, int origin) {
    if (!IsOpen()) return -1;
    int64_t target;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = m_position + offset;
        break;
    case 2:
        target = m_header.size + offset;
        break;
    default:
        target = offset - m_header.offset;
        break; // an absolute file position
    }
    if (target < 0 || target > m_header.size) return -1;
    m_position = target;
    return 0;
}

} // namespace velmora
