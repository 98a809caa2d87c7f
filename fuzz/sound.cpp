// WAVE and Ogg Vorbis files as the sound channels decode them: chosen by name, then every decoder.
#include "FuzzTarget.h"
#include "SOUND/CSoundLoaders.h"

#include <string>

VELMORA_FUZZ_TARGET(sound) {
    using namespace velmora;
    // The first byte picks the name the script gave, so both the extension match and the
    // fall-back over every decoder are reached.
    if (size < 1) return 0;
    const char* names[] = {"se.wav", "se.ogg", "se"};
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    ISoundPtr sound = DecodeSoundBytes(bytes, names[data[0] % 3]);
    if (!sound) return 0;
    // Read at most a few megabytes, rewind once, and read an odd-sized block again.
    char buffer[4099];
    size_t total = 0;
    for (int64_t n; total < (4u << 20) && (n = sound->Read(buffer, sizeof buffer)) > 0;) total += size_t(n);
    sound->Rewind();
    (void)sound->Read(buffer, 333);
    return 0;
}
