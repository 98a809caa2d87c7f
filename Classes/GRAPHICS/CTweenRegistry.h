// The process-wide owner of every running tween and tween queue. Holders keep integer handles;
// stop, finish and the alive test go through here and do nothing for a handle that is gone.
// The main loop calls UpdateAllTweens once per frame, before the script step.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "GRAPHICS/ITween.h"

namespace velmora {

class CTweenRegistry {
public:
    using Handle = uint32_t; // 0 = none

    static CTweenRegistry& GetInstance();

    // Takes shared ownership; 0 for a null tween. Tweens registered during an update pass join
    // at the end of that pass.
    Handle Register(std::shared_ptr<ITween> tween);
    bool IsAlive(Handle handle) const;
    void Stop(Handle handle);
    void Finish(Handle handle);
    // Updates every tween; those that report finished are dropped after the pass.
    void UpdateAll(uint32_t now);
    // Drops every tween without running completions (engine reset, process end, tests).
    void Clear();
    size_t GetCount() const { return m_tweens.size() + m_added.size(); }

private:
    std::shared_ptr<ITween> Find(Handle handle) const;

    std::map<Handle, std::shared_ptr<ITween>> m_tweens;
    std::map<Handle, std::shared_ptr<ITween>> m_added; // registered during a pass
    Handle m_next = 1;
    uint64_t m_clears = 0; // Clear calls so far: a pass that sees one stops
    bool m_updating = false;
};

// Ticks the process-wide registry; the first thing every frame does.
void UpdateAllTweens(uint32_t now);

} // namespace velmora
