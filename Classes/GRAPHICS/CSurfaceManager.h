// Shares decoded images by file name and keeps released ones for reuse while the total size of all
// held surfaces (in use and cached) stays within a limit. With the default limit of 0 nothing is
// cached: a surface is freed when its last user releases it.
//
// Every GetSurface that returns a surface must be balanced by one ReleaseSurface of that surface.
// Names are compared as exact byte strings.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "PLATFORM/Platform.h"

namespace velmora {

class CSurfaceManager {
public:
    using SurfaceMap = std::map<std::string, std::shared_ptr<ISurface>>;

    CSurfaceManager(std::shared_ptr<ISurfaceFactory> factory, std::shared_ptr<CGraphicLoaders> loaders,
                    int64_t limitBytes = 0);
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;
    virtual ~CSurfaceManager();

    // The surface of the named image, loaded on first use; empty when it cannot be opened or decoded.
    virtual std::shared_ptr<ISurface> GetSurface(const std::string& name);
    // Surfaces this manager does not hold in use are ignored.
    virtual void ReleaseSurface(const ISurface* surface);
    virtual void RemoveCached(const std::string& name);
    virtual void ClearCache();
    // Forgets the cached images whose plain file changed on disk since it was decoded (an author
    // edited it), so the next use decodes it again. Images in use are left alone.
    // Only images decoded while tracking is on are known; it costs a file look-up per decode.
    void DropChanged();
    void SetTrackChanges(bool on) { m_trackChanges = on; }
    virtual const SurfaceMap& GetActive() const { return m_active; }
    virtual const SurfaceMap& GetCache() const { return m_cache; }
    // Frees the oldest cached surfaces while the byte total is above the limit.
    virtual void Evict();

    // However large the cache limit, the surfaces held together (in use and cached) never pass this
    // ceiling: a new image that would is refused, after the cache is emptied to make room, so a game
    // that keeps loading large images gets a message instead of running the machine out of memory.
    static constexpr int64_t DEFAULT_CEILING_BYTES = int64_t(2) << 30;
    void SetCeiling(int64_t bytes) { m_ceiling = bytes; }
    // Receives the explanation when the ceiling refuses an image.
    void SetLogger(std::function<void(const std::string&)> logger) { m_logger = std::move(logger); }
    void SetLimit(int64_t limitBytes) { m_limit = limitBytes; }
    int64_t GetLimit() const { return m_limit; }
    int64_t GetByteTotal() const { return m_total; }
    // The diagnostic lines "Active(%fMB): a, b, " and "Cache (%fMB): c, ".
    std::string FormatActiveReport() const;
    std::string FormatCacheReport() const;

private:
    void Drop(const ISurface* surface);

    std::shared_ptr<ISurfaceFactory> m_factory;
    std::shared_ptr<CGraphicLoaders> m_loaders;
    int64_t m_limit;
    int64_t m_ceiling = DEFAULT_CEILING_BYTES;
    int64_t m_total = 0;
    std::function<void(const std::string&)> m_logger;
    SurfaceMap m_active;
    std::map<const ISurface*, std::string> m_names;
    std::map<const ISurface*, int> m_references;
    SurfaceMap m_cache;
    std::deque<std::string> m_order; // cached names, oldest first
    bool m_trackChanges = false;
    std::map<std::string, Platform::FileStamp> m_stamps; // of each image's plain file when it was decoded
    // What each held surface counted for when it was loaded, so that a surface someone re-initialised
    // cannot make the byte total drift.
    std::map<const ISurface*, int64_t> m_sizes;
};

} // namespace velmora
