// The sound tags. None of them stops the frame: sound never holds the script (`wait se` does).
#include "SCRIPT/CVelmora.h"
#include "SOUND/CSoundSystem.h"

namespace velmora {

void RegisterSoundTags(CVelmora& engine, CSoundSystem& sound) {
    auto install = [&engine](std::initializer_list<const char*> names,
                             std::function<void(CScriptBlock&)> action) {
        for (const char* name : names)
            engine.SetHandler(name, [action](CScriptBlock& block, bool) {
                action(block);
                return false;
            });
    };
    install({"splay", "sfadein"}, [&sound](CScriptBlock& b) { sound.PlayBgm(b, false); });
    install({"sxfade"}, [&sound](CScriptBlock& b) { sound.PlayBgm(b, true); });
    install({"sfadeout", "sstop"}, [&sound](CScriptBlock& b) { sound.FadeOutBgm(b); });
    install({"sfade"}, [&sound](CScriptBlock& b) { sound.FadeBgm(b); });
    install({"seplay", "sefadein"}, [&sound](CScriptBlock& b) { sound.PlayEffect(b); });
    install({"sefadeout", "sestop"}, [&sound](CScriptBlock& b) { sound.FadeOutEffect(b); });
    // A voice belongs to its page: the message layer's tag log replays it with the page.
    install({"voice"}, [&engine, &sound](CScriptBlock& b) {
        engine.Messages().RecordTag(b);
        sound.PlayEffect(b);
    });
    install({"/voice"}, [&engine](CScriptBlock& b) { engine.Messages().RecordTag(b); });
}

} // namespace velmora
