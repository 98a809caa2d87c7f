// A display object with named children, double-buffered: the screen draws the committed version
// while edits go to the pending version, and Commit makes the pending version the committed one.
// Both the child map and (for a node that wraps a layer) the content are copied on write.
//
// Hazard: the pending and committed maps share their children; a child's own versions live
// inside the child.
#pragma once

#include <map>
#include <string>

#include "GRAPHICS/CDisplayObject.h"

namespace velmora {

class CProgressiveDisplayObjectSet : public virtual IDisplayObject {
public:
    using ChildMap = std::map<std::string, std::shared_ptr<IDisplayObject>>;
    enum Kind { KIND_SET = 0, KIND_LAYER = 1 };

    // The content of a plain node: carries the node's own properties and draws its children.
    class CPropertyHolder : public CDisplayObject {
    public:
        explicit CPropertyHolder(CProgressiveDisplayObjectSet& owner) : m_owner(owner) {}
        std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;

    protected:
        void UpdateSelf(const CMatrix2D& m, float alpha, int flags) override;
        void DrawSelf(const CMatrix2D& m, float alpha, int flags) override;

    private:
        CProgressiveDisplayObjectSet& m_owner;
    };

    // A plain node.
    CProgressiveDisplayObjectSet();
    // A node that wraps `content` (a layer, an animation); a plain node when it is null.
    explicit CProgressiveDisplayObjectSet(std::shared_ptr<IDisplayObject> content);
    CProgressiveDisplayObjectSet(const CProgressiveDisplayObjectSet&) = delete;
    CProgressiveDisplayObjectSet& operator=(const CProgressiveDisplayObjectSet&) = delete;
    ~CProgressiveDisplayObjectSet() override;

    Kind GetKind() const { return m_kind; }

    // ---- IDisplayObject: getters read the pending content, setters edit GetEditTarget() ---------
    int GetWidth() const override { return Pending().GetWidth(); }
    int GetHeight() const override { return Pending().GetHeight(); }
    int GetLeft() const override { return Pending().GetLeft(); }
    int GetTop() const override { return Pending().GetTop(); }
    int GetRight() const override { return Pending().GetRight(); }
    int GetBottom() const override { return Pending().GetBottom(); }
    std::shared_ptr<IDisplayObject> Clone(bool copyProperties) const override;
    void Update(const CMatrix2D& parent, float alpha) override;
    void Draw(const CMatrix2D& parent, float alpha) override;
    int GetAlpha() const override { return Pending().GetAlpha(); }
    int GetAnchorX() const override { return Pending().GetAnchorX(); }
    int GetAnchorY() const override { return Pending().GetAnchorY(); }
    int GetXScale() const override { return Pending().GetXScale(); }
    int GetYScale() const override { return Pending().GetYScale(); }
    int GetRotate() const override { return Pending().GetRotate(); }
    bool GetReverseX() const override { return Pending().GetReverseX(); }
    bool GetReverseY() const override { return Pending().GetReverseY(); }
    CRect GetClip() const override { return Pending().GetClip(); }
    int GetLayerMode() const override { return Pending().GetLayerMode(); }
    bool GetVisible() const override { return Pending().GetVisible(); }
    int GetChangeFlags() const override { return Pending().GetChangeFlags(); }
    void SetLeft(int v) override { GetEditTarget()->SetLeft(v); }
    void SetTop(int v) override { GetEditTarget()->SetTop(v); }
    void SetAlpha(int v) override { GetEditTarget()->SetAlpha(v); }
    void SetAnchorX(int v) override { GetEditTarget()->SetAnchorX(v); }
    void SetAnchorY(int v) override { GetEditTarget()->SetAnchorY(v); }
    void SetXScale(int v) override { GetEditTarget()->SetXScale(v); }
    void SetYScale(int v) override { GetEditTarget()->SetYScale(v); }
    void SetRotate(int v) override { GetEditTarget()->SetRotate(v); }
    void SetReverseX(bool v) override { GetEditTarget()->SetReverseX(v); }
    void SetReverseY(bool v) override { GetEditTarget()->SetReverseY(v); }
    void SetClip(const CRect& v) override { GetEditTarget()->SetClip(v); }
    void SetLayerMode(int v) override { GetEditTarget()->SetLayerMode(v); }
    void SetVisible(bool v) override { GetEditTarget()->SetVisible(v); }

    // ---- the tree ------------------------------------------------------------------------------
    // `id` is a dotted path of child names below this node. Null when any step is missing.
    std::shared_ptr<IDisplayObject> FindChild(const std::string& id) const;
    // Inserts, replaces or (with null) erases the node at `id` in the pending version, creating
    // missing intermediate nodes as empty clones of this set. True on failure: an id with an
    // empty name, or a path through a node that is not a set.
    [[nodiscard]] bool SetChild(const std::string& id, std::shared_ptr<IDisplayObject> child);
    // Every pending descendant (empty id) or the node at `id` with its descendants, keyed by full
    // dotted name.
    void CollectLayers(const std::string& id, ChildMap& out, const std::string& prefix = std::string()) const;
    virtual void Commit();
    // True while the pending version may still change by itself (a tween running in it).
    virtual bool IsChanged() const;
    // Draws the pending version (the transition snapshot).
    virtual void DrawPending(const CMatrix2D& parent, float alpha);
    // The content that receives property edits, copied on write for a layer node.
    std::shared_ptr<IDisplayObject> GetEditTarget();

    const std::shared_ptr<IDisplayObject>& GetCommittedContent() const {
        return m_content[m_committedContent];
    }
    const std::shared_ptr<IDisplayObject>& GetPendingContent() const { return m_content[m_pendingContent]; }
    const ChildMap& GetCommittedChildren() const { return m_children[m_committedMap]; }
    const ChildMap& GetPendingChildren() const { return m_children[m_pendingMap]; }
    bool HasPendingChanges() const {
        return m_committedContent != m_pendingContent || m_committedMap != m_pendingMap;
    }
    // Edits go to the committed content directly (a node hosting a message layer).
    void SetImmediate(bool immediate) { m_immediate = immediate; }
    bool GetImmediate() const { return m_immediate; }

protected:
    // A new, empty plain node of this node's class, for intermediate ids.
    virtual std::shared_ptr<CProgressiveDisplayObjectSet> CreateEmptySet() const;
    virtual bool HasRunningTweens() const { return false; }

private:
    const IDisplayObject& Pending() const { return *m_content[m_pendingContent]; }
    ChildMap& EditChildren();
    const ChildMap& DrawnChildren() const {
        return m_drawingPending ? GetPendingChildren() : GetCommittedChildren();
    }
    void WalkChildren(const CMatrix2D& m, float alpha, bool draw);
    // For a layer node: the children below the image, in the image's space.
    void WalkChildrenOfContent(const IDisplayObject& content, const CMatrix2D& parent, float alpha,
                               bool draw);

    Kind m_kind;
    std::shared_ptr<IDisplayObject> m_content[2];
    ChildMap m_children[2];
    int m_committedContent = 0, m_pendingContent = 0;
    int m_committedMap = 0, m_pendingMap = 0;
    bool m_drawingPending = false;
    bool m_immediate = false;
};

// True for a dotted id whose every name is non-empty.
bool IsValidLayerId(const std::string& id);

} // namespace velmora
