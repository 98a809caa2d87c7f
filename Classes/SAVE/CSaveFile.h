// The save-file container shared by "saveg.dat", "system.dat", "autosave.dat" and the slot files:
//
//   offset 0  "BOW"
//   offset 3  kind: 'G' global data, 'X' system data, 'S' a game state
//   offset 4  version, 32-bit little-endian: 1000 when written; 1000-1099 are read
//   offset 8  a finished serializer blob (id table first)
//
// Files are replaced whole (Platform::WriteFileAtomically), so a save is never half-written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

class CSerializer;

class CSaveFile {
public:
    enum Kind : char { KIND_GLOBAL = 'G', KIND_SYSTEM = 'X', KIND_GAME = 'S' };
    static constexpr int32_t kVersion = 1000;
    // Nothing a game writes comes near this; a bigger file is not one of ours.
    static constexpr int64_t kMaxFileSize = 256 * 1024 * 1024;

    // Why a file was refused (ParseSaveFile, ReadSaveFile).
    enum class Problem { None, Missing, TooShort, BadMagic, BadVersion, TooLarge, Unreadable };

    // The container around a finished blob.
    static std::vector<uint8_t> Encode(char kind, const void* blob, uint32_t size);
    // Finishes the serializer and writes the file atomically; true on failure with the reason.
    [[nodiscard]] static bool Write(const std::string& path, CSerializer& serializer, char kind,
                                    std::string& error);

    // Checks the container of `bytes`; on success `kind`, `version` and the blob (from byte 8) are set.
    static Problem Parse(const std::vector<uint8_t>& bytes, char& kind, int32_t& version);
    // Reads a whole plain file (the exact path, then the same name in another letter case); the size
    // is checked before anything is allocated.
    static Problem Read(const std::string& path, std::vector<uint8_t>& bytes);
    // An English phrase for logs and tools ("the file is shorter than 8 bytes").
    static const char* Describe(Problem problem);
};

} // namespace velmora
