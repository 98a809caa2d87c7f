/*
 * A double-buffered display node: two content slots and two child maps, each with a committed and
 * a pending index. The first edit after a commit moves the pending index to the other slot and
 * copies the committed version there; Commit recurses into child sets, empties the old slot and
 * makes the indices equal again. Update and Draw use the committed version, while DrawPending sets
 * m_drawingPending so that DrawnChildren returns the pending map. A plain node's content is a
 * CPropertyHolder whose update and draw call back into its owner's WalkChildren. A layer node
 * walks its children itself, in the content's space.
 */
#include "GRAPHICS/CProgressiveDisplayObjectSet.h"

namespace velmora {

bool IsValidLayerId(const std::string& id) {
    // "a.b" passes; "", ".a", "a." and "a..b" fail.
    if (id.empty() || id.front() == '.' || id.back() == '.') return false;
    return id.find("..") == std::string::npos;
}

// ---- CPropertyHolder ---------------------------------------------------------------------------

std::shared_ptr<IDisplayObject>
CProgressiveDisplayObjectSet::CPropertyHolder::Clone(bool copyProperties) const {
    // The copy is bound to the same owner, so it walks that owner's children, not a new set's.
    auto copy = std::make_shared<CPropertyHolder>(m_owner);
    if (copyProperties) copy->CopyPropertiesFrom(*this);
    return copy;
}

void CProgressiveDisplayObjectSet::CPropertyHolder::UpdateSelf(const CMatrix2D& m, float alpha, int) {
    // Passing false walks the children for update, in reverse order.
    m_owner.WalkChildren(m, alpha, false);
}

void CProgressiveDisplayObjectSet::CPropertyHolder::DrawSelf(const CMatrix2D& m, float alpha, int) {
    m_owner.WalkChildren(m, alpha, true);
}

// ---- the set -----------------------------------------------------------------------------------

CProgressiveDisplayObjectSet::CProgressiveDisplayObjectSet() : m_kind(KIND_SET) {
    // A plain node's content is bound to this node, so drawing it draws this node's children.
    m_content[0] = std::make_shared<CPropertyHolder>(*this);
}

CProgressiveDisplayObjectSet::CProgressiveDisplayObjectSet(std::shared_ptr<IDisplayObject> content)
    : m_kind(content ? KIND_LAYER : KIND_SET) {
    if (content)
        m_content[0] = std::move(content);
    else
        m_content[0] = std::make_shared<CPropertyHolder>(*this);
}

CProgressiveDisplayObjectSet::~CProgressiveDisplayObjectSet() = default;

std::shared_ptr<CProgressiveDisplayObjectSet> CProgressiveDisplayObjectSet::CreateEmptySet() const {
    // Subclasses override this so that intermediate nodes keep their class.
    return std::make_shared<CProgressiveDisplayObjectSet>();
}

std::shared_ptr<IDisplayObject> CProgressiveDisplayObjectSet::Clone(bool copyProperties) const {
    // Without properties the copy is an empty plain node of this class, with no children.
    if (!copyProperties) return CreateEmptySet();
    std::shared_ptr<CProgressiveDisplayObjectSet> copy;
    if (m_kind == KIND_LAYER) {
        // The pending content is cloned whole, so the copy owns its own image.
        copy = std::make_shared<CProgressiveDisplayObjectSet>(GetPendingContent()->Clone(true));
    } else {
        // The holder is not cloned, because a clone stays bound to this node; each property is
        // copied into the new node's own holder instead.
        copy = std::make_shared<CProgressiveDisplayObjectSet>();
        auto* from = dynamic_cast<const CDisplayObject*>(GetPendingContent().get());
        auto* holder = dynamic_cast<CPropertyHolder*>(copy->m_content[0].get());
        if (from && holder) {
            holder->SetLeft(from->GetLeft());
            holder->SetTop(from->GetTop());
            holder->SetAlpha(from->GetAlpha());
            holder->SetAnchorX(from->GetAnchorX());
            holder->SetAnchorY(from->GetAnchorY());
            holder->SetXScale(from->GetXScale());
            holder->SetYScale(from->GetYScale());
            holder->SetRotate(from->GetRotate());
            holder->SetReverseX(from->GetReverseX());
            holder->SetReverseY(from->GetReverseY());
            holder->SetClip(from->GetClip());
            holder->SetLayerMode(from->GetLayerMode());
            holder->SetVisible(from->GetVisible());
        }
    }
    // Only the map is copied: the copy shares child objects with this node. Both slots sit at
    // index 0, so the copy starts fully committed.
    copy->m_children[0] = GetPendingChildren();
    copy->m_immediate = m_immediate;
    return copy;
}

void CProgressiveDisplayObjectSet::Update(const CMatrix2D& parent, float alpha) {
    const IDisplayObject& content = *GetCommittedContent();
    // Children of a layer node lie above its image, so they see the mouse first.
    if (m_kind == KIND_LAYER) WalkChildrenOfContent(content, parent, alpha, false);
    GetCommittedContent()->Update(parent, alpha);
}

void CProgressiveDisplayObjectSet::Draw(const CMatrix2D& parent, float alpha) {
    GetCommittedContent()->Draw(parent, alpha);
    // Children are drawn after the image, on top of it, the reverse of the Update order.
    if (m_kind == KIND_LAYER) WalkChildrenOfContent(*GetCommittedContent(), parent, alpha, true);
}

void CProgressiveDisplayObjectSet::DrawPending(const CMatrix2D& parent, float alpha) {
    // Saved and restored so that a nested DrawPending (from WalkChildren) leaves the outer draw's
    // state as it was.
    const bool wasDrawing = m_drawingPending;
    m_drawingPending = true;
    GetPendingContent()->Draw(parent, alpha);
    if (m_kind == KIND_LAYER) WalkChildrenOfContent(*GetPendingContent(), parent, alpha, true);
    m_drawingPending = wasDrawing;
}

void CProgressiveDisplayObjectSet::WalkChildren(const CMatrix2D& m, float alpha, bool draw) {
    const ChildMap& children = DrawnChildren();
    if (children.empty()) return;
    if (!draw) {
        // Updates run from the last key to the first, so the child drawn on top sees input first.
        // Keys sort as strings: "10" comes before "9".
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            it->second->Update(m, alpha);
        return;
    }
    if (!m_drawingPending) {
        for (const auto& child : children)
            child.second->Draw(m, alpha);
        return;
    }
    // In a pending draw, child sets draw their own pending version too; other children have no
    // second version.
    for (const auto& child : children) {
        if (auto* set = dynamic_cast<CProgressiveDisplayObjectSet*>(child.second.get()))
            set->DrawPending(m, alpha);
        else
            child.second->Draw(m, alpha);
    }
}

void CProgressiveDisplayObjectSet::WalkChildrenOfContent(const IDisplayObject& content,
                                                         const CMatrix2D& parent, float alpha, bool draw) {
    if (DrawnChildren().empty()) return;
    auto* object = dynamic_cast<const CDisplayObject*>(&content);
    // Skips children when the content is not a CDisplayObject, has a zero-size scale or is hidden.
    if (!object || !object->HasDrawableScale() || !object->GetVisible()) return;
    (void)parent; // the content's local matrix already includes it (it was rendered just before)
    // Example: content alpha 128 under an inherited 1.0 gives the children 128 / 255, about 0.5.
    WalkChildren(object->GetLocalMatrix(), static_cast<float>(object->GetAlpha()) * alpha / 255.0f, draw);
}

std::shared_ptr<IDisplayObject> CProgressiveDisplayObjectSet::GetEditTarget() {
    // An immediate node edits the committed content in place, with no copy.
    if (m_immediate) return m_content[m_committedContent];
    // Only a layer node copies its content; a plain node always returns its single holder, so its
    // property edits show in the committed version too.
    if (m_kind == KIND_LAYER && m_pendingContent == m_committedContent) {
        m_pendingContent = 1 - m_committedContent;
        m_content[m_pendingContent] = m_content[m_committedContent]->Clone(true);
    }
    return m_content[m_pendingContent];
}

CProgressiveDisplayObjectSet::ChildMap& CProgressiveDisplayObjectSet::EditChildren() {
    // Called on every edit, even when the pending map already exists.
    CDisplayObject::TouchScene();
    if (m_pendingMap == m_committedMap) {
        m_pendingMap = 1 - m_committedMap;
        // Copies the shared pointers, not the children.
        m_children[m_pendingMap] = m_children[m_committedMap];
    }
    return m_children[m_pendingMap];
}

std::shared_ptr<IDisplayObject> CProgressiveDisplayObjectSet::FindChild(const std::string& id) const {
    const size_t dot = id.find('.');
    const ChildMap& children = GetPendingChildren();
    // Example: "a.b.c" looks up "a" here and passes "b.c" to it; a non-set on the path yields
    // null.
    auto it = children.find(id.substr(0, dot));
    if (it == children.end()) return nullptr;
    if (dot == std::string::npos) return it->second;
    auto* set = dynamic_cast<const CProgressiveDisplayObjectSet*>(it->second.get());
    return set ? set->FindChild(id.substr(dot + 1)) : nullptr;
}

bool CProgressiveDisplayObjectSet::SetChild(const std::string& id, std::shared_ptr<IDisplayObject> child) {
    if (!IsValidLayerId(id)) return true;
    const size_t dot = id.find('.');
    const std::string name = id.substr(0, dot);
    if (dot == std::string::npos) {
        const ChildMap& pending = GetPendingChildren();
        auto it = pending.find(name);
        if (!child) {
            if (it != pending.end()) EditChildren().erase(name);
        } else if (it == pending.end() || it->second != child) {
            EditChildren()[name] = std::move(child);
        }
        return false;
    }
    // `name` holds no dot, so this looks only in this node's pending children.
    std::shared_ptr<IDisplayObject> next = FindChild(name);
    if (!next) {
        if (!child) return false; // nothing to erase below a missing node
        // Made with CreateEmptySet, so the new node has this node's class.
        next = CreateEmptySet();
        EditChildren()[name] = next;
    }
    auto* set = dynamic_cast<CProgressiveDisplayObjectSet*>(next.get());
    return set ? set->SetChild(id.substr(dot + 1), std::move(child)) : true;
}

void CProgressiveDisplayObjectSet::CollectLayers(const std::string& id, ChildMap& out,
                                                 const std::string& prefix) const {
    // An empty id lists every descendant but not this node; a key already in `out` is overwritten.
    if (id.empty()) {
        for (const auto& [name, child] : GetPendingChildren()) {
            const std::string full = prefix + name;
            out[full] = child;
            if (auto* set = dynamic_cast<const CProgressiveDisplayObjectSet*>(child.get()))
                set->CollectLayers(std::string(), out, full + ".");
        }
        return;
    }
    std::shared_ptr<IDisplayObject> node = FindChild(id);
    if (!node) return;
    // Example: id "a" with a child "b" adds "a" and "a.b".
    out[prefix + id] = node;
    if (auto* set = dynamic_cast<const CProgressiveDisplayObjectSet*>(node.get()))
        set->CollectLayers(std::string(), out, prefix + id + ".");
}

void CProgressiveDisplayObjectSet::Commit() {
    // Only actual edits touch the scene.
    if (HasPendingChanges()) CDisplayObject::TouchScene();
    // Recurses through the pending map, the one that becomes committed below.
    for (const auto& child : GetPendingChildren())
        if (auto* set = dynamic_cast<CProgressiveDisplayObjectSet*>(child.second.get())) set->Commit();
    // Empties the old slots before the indices move, so no stale content or child references stay
    // held.
    if (m_committedContent != m_pendingContent) m_content[m_committedContent].reset();
    if (m_committedMap != m_pendingMap) m_children[m_committedMap].clear();
    m_committedContent = m_pendingContent;
    m_committedMap = m_pendingMap;
}

bool CProgressiveDisplayObjectSet::IsChanged() const {
    // A hidden pending version counts as unchanged, even with tweens running.
    if (!GetPendingContent()->GetVisible()) return false;
    if (HasRunningTweens()) return true;
    // Only plain nodes look at their children; a layer node relies on HasRunningTweens alone.
    if (m_kind == KIND_SET)
        for (const auto& child : GetPendingChildren())
            if (auto* set = dynamic_cast<const CProgressiveDisplayObjectSet*>(child.second.get());
                set && set->IsChanged())
                return true;
    return false;
}

} // namespace velmora
