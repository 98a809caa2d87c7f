#include "GRAPHICS/CBlitBatch.h"

#include <algorithm>
#include <cstring>

#include "GRAPHICS/CSurface.h"

namespace velmora {

bool CBlitBatch::CGroup::CKey::operator==(const CKey& o) const {
    return image == o.image && stamp == o.stamp && editEpoch == o.editEpoch && visible == o.visible &&
           originX == o.originX && originY == o.originY;
}

void CBlitBatch::CGroup::Reset() {
    m_key.clear();
    m_built = false;
    m_overlapping = false;
}

void CBlitBatch::Blit(const CLayerBlit& blit) {
    if (m_holding)
        m_held.push_back(blit);
    else if (m_inner)
        m_inner->Blit(blit);
}

void CBlitBatch::Begin() {
    m_held.clear();
    m_holding = true;
}

namespace {

// Blits that a composite can stand for: plain alpha blending of 32-bit images at one alpha.
bool Alike(const std::vector<CLayerBlit>& blits) {
    for (const CLayerBlit& b : blits)
        if (!b.image || b.image->GetBytesPerPixel() != 4 || b.mode != LAYER_MODE_NORMAL || !b.sourceAlpha ||
            b.coverageMarked || b.alpha != blits.front().alpha)
            return false;
    return true;
}

// The part of the image a blit reads, in target coordinates (what BlitLayerImage draws).
CRect ReadArea(const CLayerBlit& b) {
    return Intersect(b.visible, CRect{b.originX, b.originY, b.image->GetWidth(), b.image->GetHeight()});
}

// Adds one row's runs: the 8-pixel groups holding a pixel of non-zero alpha, whole groups so that
// the blend keeps to its widest steps; the gaps between lines and glyphs are left out.
void AddRowRuns(const uint8_t* p, int width, CBlitRuns& runs) {
    runs.rowStarts.push_back(static_cast<uint32_t>(runs.bounds.size()));
    bool open = false;
    for (int x = 0; x < width; x += 8) {
        bool any = false;
        if (x + 8 <= width) {
            uint64_t q[4];
            std::memcpy(q, p + x * 4, sizeof q);
            any = ((q[0] | q[1] | q[2] | q[3]) & 0xFF000000FF000000ull) != 0;
        } else {
            for (int i = x; i < width; ++i)
                any |= p[i * 4 + 3] != 0;
        }
        if (any != open) runs.bounds.push_back(x);
        open = any;
    }
    if (open) runs.bounds.push_back(width);
}

} // namespace

void CBlitBatch::Forward() {
    for (const CLayerBlit& b : m_held)
        if (m_inner) m_inner->Blit(b);
    m_held.clear();
}

void CBlitBatch::End(CGroup& group) {
    m_holding = false;
    if (m_held.empty()) {
        // Nothing drawn (a page faded out): its surface is kept for the next page that stays.
        group.Reset();
        return;
    }
    if (!Alike(m_held)) {
        group.Reset();
        Forward();
        return;
    }
    auto keyOf = [](const CLayerBlit& b) {
        return CGroup::CKey{b.image, b.stamp, b.editEpoch, b.visible, b.originX, b.originY};
    };
    bool same = group.m_key.size() == m_held.size();
    for (size_t i = 0; i < m_held.size() && same; ++i)
        same = keyOf(m_held[i]) == group.m_key[i];
    if (!same) {
        // Blits that changed since the last time (text being added, moved, restyled) are drawn one by
        // one and remembered: the composite is made once they stay. A group that starts (a new page,
        // one whose characters stopped fading one by one) makes it at once.
        const bool fresh = group.m_key.empty();
        group.m_key.clear();
        for (const CLayerBlit& b : m_held)
            group.m_key.push_back(keyOf(b));
        group.m_built = false;
        group.m_overlapping = false;
        if (!fresh) {
            Forward();
            return;
        }
    }
    if (!group.m_built && !group.m_overlapping) {
        group.m_overlapping = Compose(group);
        group.m_built = !group.m_overlapping;
        if (group.m_built) group.m_stamp = NextImageStamp();
    }
    if (!group.m_built) {
        Forward();
        return;
    }
    CLayerBlit one;
    one.image = group.m_composite.get();
    one.keep = group.m_composite;
    one.visible = group.m_area;
    one.originX = group.m_area.x;
    one.originY = group.m_area.y;
    one.mode = LAYER_MODE_NORMAL;
    one.alpha = m_held.front().alpha;
    one.sourceAlpha = true;
    one.stamp = group.m_stamp;
    one.editEpoch = m_held.front().editEpoch;
    one.runs = group.m_runs;
    m_held.clear();
    if (m_inner) m_inner->Blit(one);
}

// Copies every held image into one surface over the union of their areas; true when two of them
// put a pixel of non-zero alpha on the same place (the composite would then differ).
bool CBlitBatch::Compose(CGroup& group) const {
    CRect area;
    for (const CLayerBlit& b : m_held)
        area = Union(area, ReadArea(b));
    if (area.IsEmpty()) return true;
    if (!group.m_composite || group.m_composite.use_count() > 1)
        group.m_composite = std::make_shared<CSurface>();
    CSurface& out = *group.m_composite;
    if (out.Init(area.width, area.height, ISurface::PIXEL_BITS_32, 0)) {
        group.m_composite.reset();
        return true;
    }
    auto runs = std::make_shared<CBlitRuns>();
    if (!ComposeRows(area, out, *runs)) {
        if (ComposeOverlapping(area, out)) return true;
        runs = std::make_shared<CBlitRuns>();
        for (int y = 0; y < area.height; ++y)
            AddRowRuns(out.GetLine(y), area.width, *runs);
    }
    runs->rowStarts.push_back(static_cast<uint32_t>(runs->bounds.size()));
    group.m_area = area;
    group.m_runs = std::move(runs);
    return false;
}

bool CBlitBatch::ComposeRows(const CRect& area, CSurface& out, CBlitRuns& runs) const {
    // The images reaching each row, in order of their left edge (counted, then placed).
    std::vector<CRect> parts(m_held.size());
    std::vector<uint32_t> starts(static_cast<size_t>(area.height) + 1, 0);
    for (size_t i = 0; i < m_held.size(); ++i) {
        parts[i] = ReadArea(m_held[i]);
        for (int y = parts[i].y; y < parts[i].y + parts[i].height; ++y)
            ++starts[static_cast<size_t>(y - area.y) + 1];
    }
    for (size_t y = 1; y < starts.size(); ++y)
        starts[y] += starts[y - 1];
    std::vector<uint32_t> order(starts.back()), next(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < m_held.size(); ++i)
        for (int y = parts[i].y; y < parts[i].y + parts[i].height; ++y)
            order[next[static_cast<size_t>(y - area.y)]++] = static_cast<uint32_t>(i);
    for (int y = 0; y < area.height; ++y) {
        uint32_t* first = order.data() + starts[static_cast<size_t>(y)];
        uint32_t* last = order.data() + starts[static_cast<size_t>(y) + 1];
        // Usually in order already (the glyphs of a line run left to right).
        for (uint32_t* a = first + 1; a < last; ++a)
            for (uint32_t* b = a; b > first && parts[*(b - 1)].x > parts[*b].x; --b)
                std::swap(*(b - 1), *b);
        uint8_t* d = out.GetLine(y);
        int x = area.x;
        for (uint32_t* at = first; at < last; ++at) {
            const CLayerBlit& b = m_held[*at];
            const CRect& part = parts[*at];
            if (part.x < x) return false; // cells that meet: the pixels decide
            std::memset(d + (x - area.x) * 4, 0, static_cast<size_t>(part.x - x) * 4);
            b.image->Lock();
            const uint8_t* s = b.image->GetLine(area.y + y - b.originY);
            if (s)
                std::memcpy(d + (part.x - area.x) * 4, s + (part.x - b.originX) * 4,
                            static_cast<size_t>(part.width) * 4);
            b.image->Unlock();
            if (!s) return false;
            x = part.x + part.width;
        }
        std::memset(d + (x - area.x) * 4, 0, static_cast<size_t>(area.x + area.width - x) * 4);
        AddRowRuns(d, area.width, runs);
    }
    return true;
}

bool CBlitBatch::ComposeOverlapping(const CRect& area, CSurface& out) const {
    for (int y = 0; y < area.height; ++y)
        std::memset(out.GetLine(y), 0, static_cast<size_t>(area.width) * 4);
    for (const CLayerBlit& b : m_held) {
        const CRect part = ReadArea(b);
        if (part.IsEmpty()) continue;
        b.image->Lock();
        for (int y = part.y; y < part.y + part.height; ++y) {
            const uint8_t* s = b.image->GetLine(y - b.originY);
            if (!s) {
                b.image->Unlock();
                return true;
            }
            s += static_cast<size_t>(part.x - b.originX) * 4;
            uint8_t* d = out.GetLine(y - area.y) + static_cast<size_t>(part.x - area.x) * 4;
            // The pixel with alpha wins; two with alpha cannot be one pixel of the composite.
            for (int i = 0; i < part.width; ++i, s += 4, d += 4) {
                if (s[3] == 0) continue;
                if (d[3] != 0) {
                    b.image->Unlock();
                    return true;
                }
                std::memcpy(d, s, 4);
            }
        }
        b.image->Unlock();
    }
    return false;
}

} // namespace velmora
