// A whole save file as a load reads it before touching the game: the container, then for a game
// state every member (text tween presets and the key configuration through their extensions), the
// variables and the backlog; for global data the read-block registry. Input: the file's bytes.
#include <vector>

#include "APP/CSaveData.h"
#include "FuzzTarget.h"
#include "SAVE/CSaveFile.h"
#include "SAVE/CSerializer.h"
#include "SCRIPT/CReadBlocks.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "TEXT/CBackLog.h"

VELMORA_FUZZ_TARGET(save_file) {
    using namespace velmora;
    static const bool registered = (CSaveData::RegisterExtensions(), true);
    (void)registered;
    const std::vector<uint8_t> bytes(data, data + size);
    char kind = 0;
    int32_t version = 0;
    if (CSaveFile::Parse(bytes, kind, version) != CSaveFile::Problem::None) return 0;
    CSerializer s;
    s.Load(bytes.data() + 8, static_cast<uint32_t>(bytes.size() - 8));
    CVelmoraVariables variables;
    if (kind == CSaveFile::KIND_GAME) {
        CSaveData::CGameState state;
        CSaveData::ReadGameState(s, state);
        (void)s.ReadObject(variables, 30);
        CBackLog backlog;
        (void)s.ReadObject(backlog, 31);
    } else {
        if (kind == CSaveFile::KIND_GLOBAL) {
            CReadBlocks registry;
            (void)CSaveData::ReadRegistry(s, registry);
        }
        variables.LoadInto(s, kind == CSaveFile::KIND_GLOBAL ? 2 : 1);
    }
    return 0;
}
