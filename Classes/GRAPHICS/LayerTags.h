// The layer tags: lyc, lydel, animedel, lyprop, lyedit, anime and flip (LayerTags.cpp), and the
// tween tags lytween, lytweendel, tweenset and /tweenset (TweenTags.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CLayerSystem;
class CScriptBlock;
class CVelmora;
class ILayer;
class ISurface;

class CFileFactory;
class CVideoPlayer;

// Installs the handlers on the engine; `system` must outlive the engine's use of them.
void RegisterLayerTags(CVelmora& engine, CLayerSystem& system);
// Installs `video` (VideoTags.cpp): full-window movies on `player`, MJA movies as layers of `system`.
void RegisterVideoTags(CVelmora& engine, CFileFactory& files, CLayerSystem& system, CVideoPlayer& player);

namespace layertags {

void RegisterTweenTags(CVelmora& engine, CLayerSystem& system);
std::string Param(const CScriptBlock& block, const char* key);
bool Has(const CScriptBlock& block, const char* key);
// Level 2 "layer not found" for the block's `id` (or the given id).
void LogLayerNotFound(CVelmora& engine, const CScriptBlock& block, const std::string& id);

} // namespace layertags
} // namespace velmora
