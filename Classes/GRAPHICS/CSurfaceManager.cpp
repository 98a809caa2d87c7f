/*
 * Shares decoded images by name through three stages. An image in use sits in m_active with a
 * reference count, a released one moves to m_cache and the back of m_order, and leaving the cache
 * drops it from the byte total. m_total counts active and cached surfaces at the sizes recorded
 * when they were loaded, and is checked against m_limit on release and eviction and against
 * m_ceiling on load.
 */
#include "GRAPHICS/CSurfaceManager.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace velmora {

CSurfaceManager::CSurfaceManager(std::shared_ptr<ISurfaceFactory> factory,
                                 std::shared_ptr<CGraphicLoaders> loaders, int64_t limitBytes)
    : m_factory(std::move(factory)), m_loaders(std::move(loaders)), m_limit(limitBytes) {}

CSurfaceManager::~CSurfaceManager() = default;

std::shared_ptr<ISurface> CSurfaceManager::GetSurface(const std::string& name) {
    auto active = m_active.find(name);
    if (active != m_active.end()) {
        // A second user of the same name gets the same surface and raises its count.
        ++m_references[active->second.get()];
        return active->second;
    }
    auto cached = m_cache.find(name);
    if (cached != m_cache.end()) {
        // Moving the map node avoids copying the name and allocating on every reuse.
        std::shared_ptr<ISurface> surface = m_active.insert(m_cache.extract(cached)).position->second;
        m_order.erase(std::find(m_order.begin(), m_order.end(), name));
        m_names[surface.get()] = name;
        m_references[surface.get()] = 1;
        return surface;
    }
    // Trims the cache to the limit before a new surface adds to the total.
    Evict();
    if (!m_factory || !m_loaders) return nullptr;
    std::shared_ptr<ISurface> surface = m_factory->Create();
    // LoadFile returning true is treated as failure, and the new surface is discarded.
    if (!surface || m_loaders->LoadFile(surface.get(), name)) return nullptr;
    int64_t size = static_cast<int64_t>(surface->GetBufferSize());
    // The ceiling is tried twice: emptying the cache may free enough room.
    if (m_total + size > m_ceiling) ClearCache();
    if (m_total + size > m_ceiling) {
        if (m_logger) {
            char message[512];
            // Sizes are shifted right by 20, so they are whole MB rounded down.
            std::snprintf(message, sizeof message,
                          "%s: 画像のメモリが上限 %lld MB を超えるため読み込みませんでした。"
                          "(使用中 %lld MB、この画像 %lld MB)",
                          name.c_str(), static_cast<long long>(m_ceiling >> 20),
                          static_cast<long long>(m_total >> 20), static_cast<long long>(size >> 20));
            m_logger(message);
        }
        return nullptr;
    }
    m_active[name] = surface;
    m_names[surface.get()] = name;
    m_references[surface.get()] = 1;
    m_sizes[surface.get()] = size;
    m_total += size;
    if (m_trackChanges) {
        Platform::FileStamp& stamp = m_stamps[name];
        const std::string path = m_loaders->FindPlainFile(name);
        // No stamp is kept when there is no plain file or GetFileStamp returns true, so
        // DropChanged never checks that image.
        if (path.empty() || Platform::GetFileStamp(path, stamp)) m_stamps.erase(name);
    }
    return surface;
}

void CSurfaceManager::DropChanged() {
    // Names are collected first because RemoveCached erases from m_cache, which the loop is
    // walking.
    std::vector<std::string> changed;
    for (const auto& [name, surface] : m_cache) {
        auto known = m_stamps.find(name);
        if (known == m_stamps.end()) continue;
        Platform::FileStamp now;
        const std::string path = m_loaders->FindPlainFile(name);
        // A file that has gone, or whose stamp cannot be read, counts as changed.
        if (path.empty() || Platform::GetFileStamp(path, now) || !(now == known->second))
            changed.push_back(name);
    }
    for (const std::string& name : changed) {
        RemoveCached(name);
        m_stamps.erase(name);
    }
}

// Only adjusts the byte total, by the size recorded at load; freeing happens when the last shared
// pointer to the surface goes away.
void CSurfaceManager::Drop(const ISurface* surface) {
    auto size = m_sizes.find(surface);
    if (size == m_sizes.end()) return;
    m_total -= size->second;
    m_sizes.erase(size);
}

void CSurfaceManager::ReleaseSurface(const ISurface* surface) {
    auto references = m_references.find(surface);
    if (references == m_references.end()) return;
    if (--references->second > 0) return;
    auto nameEntry = m_names.find(surface);
    // The extracted node holds the manager's pointer; if it is not put into the cache it is
    // destroyed at the end of this call.
    auto node = m_active.extract(nameEntry->second);
    m_references.erase(references);
    m_names.erase(nameEntry);
    // With a limit of 0, any surface leaves the total above the limit, so it is never cached.
    if (m_total > m_limit) {
        Drop(surface);
        return;
    }
    m_order.push_back(node.key());
    m_cache.insert(std::move(node));
}

void CSurfaceManager::Evict() {
    while (m_total > m_limit && !m_order.empty()) {
        std::string name = m_order.front();
        m_order.pop_front();
        auto cached = m_cache.find(name);
        // A name no longer in the cache is skipped, and the loop goes on to the next oldest.
        if (cached == m_cache.end()) continue;
        Drop(cached->second.get());
        m_cache.erase(cached);
    }
}

void CSurfaceManager::RemoveCached(const std::string& name) {
    auto cached = m_cache.find(name);
    if (cached == m_cache.end()) return;
    Drop(cached->second.get());
    m_cache.erase(cached);
    m_order.erase(std::find(m_order.begin(), m_order.end(), name));
}

void CSurfaceManager::ClearCache() {
    for (const auto& entry : m_cache)
        Drop(entry.second.get());
    m_cache.clear();
    m_order.clear();
}

namespace {
// The size sums the surfaces' current buffer sizes, not the recorded ones.
std::string FormatReport(const char* title, const CSurfaceManager::SurfaceMap& map) {
    size_t bytes = 0;
    std::string names;
    for (const auto& entry : map) {
        bytes += entry.second->GetBufferSize();
        names += entry.first + ", ";
    }
    char head[64];
    std::snprintf(head, sizeof head, "%s(%fMB): ", title, static_cast<double>(bytes) / (1024.0 * 1024.0));
    return head + names;
}
} // namespace

std::string CSurfaceManager::FormatActiveReport() const {
    return FormatReport("Active", m_active);
}

std::string CSurfaceManager::FormatCacheReport() const {
    // The space after "Cache" pads it to the width of "Active".
    return FormatReport("Cache ", m_cache);
}

} // namespace velmora
