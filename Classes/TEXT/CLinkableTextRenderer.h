// A text layer whose runs of text can be clickable links: the characters added while a link is open
// carry a white highlight in "add" mode that pulses while the pointer is over any character of the
// link, and a click on any of them runs the link's callback once and disables every link of the
// layer until they are enabled again.
//
// The pointer is tracked by the layer itself (UpdateLinks, once a frame), with the rules of layer
// events: the left button going down over a character is a click; entering and leaving are edges of
// the hit test. The handlers sit in the highlight layer's event slots, so a layer tree that hosts the
// text reaches them the same way.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "GRAPHICS/TTween.h"
#include "TEXT/CTextRenderer.h"

namespace velmora {

class ISurfaceFactory;

class CLinkableTextRenderer : public CTextRenderer {
public:
    using Callback = std::function<void()>;

    class CLinkableOneChar : public COneChar {
    public:
        // `highlight` is null for a character made outside a link; `area` is the highlight's rectangle
        // relative to the character.
        CLinkableOneChar(int index, uint16_t code, bool isRuby, CFontRenderer::CClippedSurface glyph,
                         std::shared_ptr<ILayerFactory> layers, const CLook& look, int advance,
                         std::shared_ptr<ILayer> highlight, CRect area);
        ~CLinkableOneChar() override;
        // Puts the roll-over, roll-out and click handlers into the highlight's event slots.
        virtual void RegisterHandlers();
        // Flags cleared, hover tween stopped, highlight invisible, handlers dropped.
        virtual void Reset();
        // The highlight pulses between alpha 0 and 128 (a new pulse replaces a running one).
        virtual void StartHoverTween();
        // The pulse ends at alpha 0 after its current swing.
        virtual void RunOutHoverTween();
        virtual void OnRollOver() { m_hovered = true; }
        virtual void OnRollOut() { m_hovered = false; }
        virtual void OnClick() { m_clicked = true; }

        // The hit test and event edges of one frame; `x`, `y` in the coordinates the text was drawn in.
        void Track(float x, float y, bool leftPressed);
        bool IsClicked() const { return m_clicked; }
        bool IsHovered() const { return m_hovered; }
        void ClearClicked() { m_clicked = false; }
        const std::shared_ptr<ILayer>& GetHighlight() const { return m_highlight; }
        // The highlight's rectangle relative to the character (what the pointer must be over).
        const CRect& GetArea() const { return m_area; }
        // Clickable now: inside a link whose handlers are registered (links are not disabled).
        bool IsLive() const {
            return m_highlight && m_highlight->GetEventHandler(0) != nullptr;
        } // the click slot

    protected:
        void UpdateSelf(const CMatrix2D& m, float alpha, int flags) override;
        void DrawSelf(const CMatrix2D& m, float alpha, int flags) override;

    private:
        bool m_clicked = false, m_hovered = false, m_wasHit = false;
        std::shared_ptr<ILayer> m_highlight;
        CRect m_area;
        std::shared_ptr<TTween<int>> m_hover;
        CTweenRegistry::Handle m_hoverHandle = 0;
    };

    class COneLink {
    public:
        COneLink(CLinkableTextRenderer& owner, Callback callback)
            : m_owner(owner), m_callback(std::move(callback)) {}
        void Add(const std::shared_ptr<CLinkableOneChar>& c) { m_chars.push_back(c); }
        const std::vector<std::shared_ptr<CLinkableOneChar>>& GetChars() const { return m_chars; }
        bool IsHovered() const { return m_hovered; }
        // The link's part of the frame update (click, hover start, hover end).
        void Update();

    private:
        CLinkableTextRenderer& m_owner;
        std::vector<std::shared_ptr<CLinkableOneChar>> m_chars; // base and ruby characters
        Callback m_callback;
        bool m_hovered = false;
    };

    CLinkableTextRenderer(std::shared_ptr<CFontRenderer> fonts, std::shared_ptr<ILayerFactory> layers);
    ~CLinkableTextRenderer() override;

    // Ends an open link and opens a new one running `callback` when clicked.
    virtual void LinkBegin(Callback callback);
    virtual void LinkEnd() { m_linkOpen = false; }
    virtual void EnableLinks();
    virtual void DisableLinks();
    bool IsLinkOpen() const { return m_linkOpen; }
    const std::vector<std::shared_ptr<COneLink>>& GetLinks() const { return m_links; }

    int AddBlock(const std::shared_ptr<COneBlock>& block) override;
    // A link takes only the text added before the next layout: the text shown up to a click wait.
    void Layout() override;
    using CTextRenderer::Clear;
    // The old page's links go with it: its characters fade out without reacting.
    void Clear(const CTweenList& out) override;

    // The frame update of the links: the pointer (in the coordinates the layer is drawn in) and
    // whether the left button went down this frame. Callbacks run from here.
    void UpdateLinks(float x, float y, bool leftPressed);
    // Raised whenever any renderer's links are made, enabled, disabled or dropped: a link pass that
    // saw the same revision, the same scene and the same pointer would find what the last one found.
    static uint64_t GetLinkRevision() { return s_linkRevision; }

protected:
    std::shared_ptr<COneChar> NewChar(int index, uint16_t code, bool isRuby,
                                      CFontRenderer::CClippedSurface glyph, const COneChar::CLook& look,
                                      int advance) override;
    // Characters outside a link are plain and can be made later; inside one they are made at once.
    CharMaker LaterCharMaker() const override;

private:
    // One opaque white surface per highlight size, shared by the characters of that size.
    std::shared_ptr<ISurface> WhiteSurface(int width, int height);

    static inline uint64_t s_linkRevision = 0; // main thread only

    std::vector<std::shared_ptr<COneLink>> m_links;
    bool m_linkOpen = false;
    int m_addDepth = 0; // AddBlock re-enters itself for blocks carried to a new line
    std::shared_ptr<ISurfaceFactory> m_surfaces;
    std::map<std::pair<int, int>, std::shared_ptr<ISurface>> m_white;
};

} // namespace velmora
