// INI tables (`system.ini`, `tag.ini`). Input: charset selector byte, then the table.
#include "APP/CIni.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

VELMORA_FUZZ_TARGET(ini) {
    velmora::fuzz::CInputSplitter in(data, size);
    velmora::CIni ini(in.Byte() % 3);
    ini.Parse(in.Rest());
    for (const auto& [section, keys] : ini.Sections())
        for (const auto& kv : keys) {
            (void)ini.GetInt(section, kv.first);
            (void)ini.GetBool(section, kv.first);
        }
    return 0;
}
