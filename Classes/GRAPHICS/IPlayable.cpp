#include <algorithm>
#include <vector>

#include "GRAPHICS/ILayer.h"

namespace velmora {

namespace {
// Every playable that exists, made and dropped on the main thread only; a handful at most. Never
// destroyed: a playable held until the process ends may go after the statics.
std::vector<IPlayable*>& Live() {
    static auto* live = new std::vector<IPlayable*>;
    return *live;
}
} // namespace

IPlayable::IPlayable() { Live().push_back(this); }

IPlayable::IPlayable(const IPlayable&) : IPlayable() {}

IPlayable::~IPlayable() {
    std::vector<IPlayable*>& live = Live();
    const auto it = std::find(live.begin(), live.end(), this);
    if (it != live.end()) {
        *it = live.back();
        live.pop_back();
    }
}

int IPlayable::GetLiveCount() { return static_cast<int>(Live().size()); }

bool IPlayable::IsAnyMoving() {
    for (const IPlayable* p : Live())
        if (p->IsPlaying() || p->HasNewFrame()) return true;
    return false;
}

} // namespace velmora
