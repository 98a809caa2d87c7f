/*
 * Builds the characters of a text layer either as plain characters or, while a link is open, as
 * characters carrying a white add-mode highlight sized to their row, and groups the highlighted
 * ones into links. Each frame UpdateLinks first hit-tests every character of every link against
 * the pointer (Track), which fires the highlight's event slots and so sets the character's hovered
 * and clicked flags. It then lets each link turn those flags into one action: a click disables all
 * links and runs the callback, and a hover edge starts or runs out the pulse. AddBlock puts the
 * characters of a block into the newest open link, Layout closes that link and Clear drops every
 * link; each change to links raises the shared revision.
 */
#include "TEXT/CLinkableTextRenderer.h"

#include "GRAPHICS/ILayer.h"
#include "GRAPHICS/ISurfaceFactory.h"

namespace velmora {

namespace {

// Slot numbers of the highlight layer's event handlers; IsLive reads slot 0 as the click slot, so
// EVENT_CLICK must stay 0.
enum : int { EVENT_CLICK = 0, EVENT_ENTER = 1, EVENT_LEAVE = 2 };

// Peak alpha of the hover pulse and the length of one swing from 0 to that peak.
const int kHoverAlpha = 128;
const uint32_t kHoverMs = 500;

// A linkable character with no highlight and an empty area: RegisterHandlers, Track and Reset
// return at once for it, so it never reacts. As a free function it can be handed out as the
// CharMaker from LaterCharMaker.
std::shared_ptr<CTextRenderer::COneChar> MakeUnlinkedChar(int index, uint16_t code, bool isRuby,
                                                          CFontRenderer::CClippedSurface glyph,
                                                          std::shared_ptr<ILayerFactory> layers,
                                                          const CTextRenderer::COneChar::CLook& look, int advance) {
    return std::make_shared<CLinkableTextRenderer::CLinkableOneChar>(index, code, isRuby, std::move(glyph),
                                                                     std::move(layers), look, advance, nullptr,
                                                                     CRect());
}

} // namespace

// ---- CLinkableOneChar ----------------------------------------------------------------------------------

CLinkableTextRenderer::CLinkableOneChar::CLinkableOneChar(int index, uint16_t code, bool isRuby,
                                                          CFontRenderer::CClippedSurface glyph,
                                                          std::shared_ptr<ILayerFactory> layers,
                                                          const CLook& look, int advance,
                                                          std::shared_ptr<ILayer> highlight, CRect area)
    : COneChar(index, code, isRuby, std::move(glyph), std::move(layers), look, advance),
      m_highlight(std::move(highlight)), m_area(area) {
    // Only characters made inside a link get handlers, and they stay live until DisableLinks
    // clears them.
    if (m_highlight) RegisterHandlers();
}

CLinkableTextRenderer::CLinkableOneChar::~CLinkableOneChar() {
    // The tween was handed to the registry in StartHoverTween, so it is stopped here rather than
    // left running after its character is gone.
    if (m_hover) m_hover->Stop();
}

void CLinkableTextRenderer::CLinkableOneChar::RegisterHandlers() {
    if (!m_highlight) return;
    // The highlight belongs to this character and is reached only through it, so the handlers
    // cannot outlive it.
    m_highlight->SetEventHandler(EVENT_ENTER, [this](int) { OnRollOver(); });
    m_highlight->SetEventHandler(EVENT_LEAVE, [this](int) { OnRollOut(); });
    m_highlight->SetEventHandler(EVENT_CLICK, [this](int) { OnClick(); });
}

void CLinkableTextRenderer::CLinkableOneChar::Reset() {
    m_clicked = m_hovered = false;
    if (m_hover) m_hover->Stop();
    m_hover.reset();
    if (!m_highlight) return;
    m_highlight->SetAlpha(0);
    // With the slots emptied IsLive turns false and Track's events reach nothing; RegisterHandlers
    // (through EnableLinks) puts them back.
    for (int slot : {EVENT_CLICK, EVENT_ENTER, EVENT_LEAVE})
        m_highlight->SetEventHandler(slot, nullptr);
}

void CLinkableTextRenderer::CLinkableOneChar::StartHoverTween() {
    if (!m_highlight) return;
    if (m_hover) m_hover->Stop();
    // The tween holds only a weak pointer, so it does not keep the highlight alive.
    std::weak_ptr<ILayer> weak = m_highlight;
    m_hover = std::make_shared<TTween<int>>(
        [weak](int v) {
            if (auto layer = weak.lock()) layer->SetAlpha(v);
        },
        0, kHoverAlpha, kHoverMs, 0);
    m_hover->SetEase(EASE_LINEAR);
    // A negative count keeps it swinging until RunOutHoverTween sets a finite one.
    m_hover->SetYoyo(-1);
    // Starts invisible so the first swing rises from 0.
    m_highlight->SetAlpha(0);
    m_hoverHandle = CTweenRegistry::GetInstance().Register(m_hover);
}

void CLinkableTextRenderer::CLinkableOneChar::RunOutHoverTween() {
    if (!m_hover || m_hover->IsStopped()) return;
    // Rising: one more swing brings it down; falling: this swing ends at 0.
    m_hover->SetYoyo(m_hover->IsReversed() ? 0 : 1);
}

void CLinkableTextRenderer::CLinkableOneChar::Track(float x, float y, bool leftPressed) {
    if (!m_highlight) return;
    CMatrix2D inverse;
    bool hit = false;
    // A matrix that cannot be inverted leaves the pointer counted as outside. The test is
    // half-open: with area x 0 and width 20, lx 19.5 hits and lx 20 does not, so two neighbouring
    // characters never both claim one point.
    if (GetLocalMatrix().Invert(inverse)) {
        float lx = 0, ly = 0;
        inverse.Apply(x, y, lx, ly);
        hit = lx >= static_cast<float>(m_area.x) && ly >= static_cast<float>(m_area.y) &&
              lx < static_cast<float>(m_area.x + m_area.width) &&
              ly < static_cast<float>(m_area.y + m_area.height);
    }
    auto fire = [this](int slot) {
        if (ILayer::EventHandler handler = m_highlight->GetEventHandler(slot)) handler(slot);
    };
    // Click is tested before enter, so a press on the frame the pointer arrives still counts; the
    // handlers only set flags, which COneLink::Update reads afterwards.
    if (hit && leftPressed) fire(EVENT_CLICK);
    if (hit && !m_wasHit) fire(EVENT_ENTER);
    if (!hit && m_wasHit) fire(EVENT_LEAVE);
    m_wasHit = hit;
}

void CLinkableTextRenderer::CLinkableOneChar::UpdateSelf(const CMatrix2D& m, float alpha, int flags) {
    COneChar::UpdateSelf(m, alpha, flags);
    if (m_highlight) m_highlight->Update(m, alpha);
}

void CLinkableTextRenderer::CLinkableOneChar::DrawSelf(const CMatrix2D& m, float alpha, int flags) {
    COneChar::DrawSelf(m, alpha, flags);
    // Alpha 0 means no pulse is showing, so the highlight is not drawn.
    if (m_highlight && m_highlight->GetAlpha() > 0) m_highlight->Draw(m, alpha);
}

// ---- COneLink -----------------------------------------------------------------------------------------

void CLinkableTextRenderer::COneLink::Update() {
    // A link acts as one: a click or hover on any of its characters counts for the whole link.
    bool clicked = false, hovered = false;
    for (const auto& c : m_chars) {
        clicked = clicked || c->IsClicked();
        hovered = hovered || c->IsHovered();
    }
    if (clicked) {
        for (const auto& c : m_chars)
            c->ClearClicked();
        // Disabling before the callback keeps it to one run per click and stops every pulse;
        // m_hovered is cleared so hovering after EnableLinks starts a fresh pulse.
        m_owner.DisableLinks();
        m_hovered = false;
        // The callback may clear the page this link belongs to.
        Callback callback = m_callback;
        if (callback) callback();
        return;
    }
    // Only the edges act: the pulse starts when the first character is entered and runs out when
    // the pointer has left every character of the link.
    if (!m_hovered && hovered) {
        for (const auto& c : m_chars)
            c->StartHoverTween();
        m_hovered = true;
    } else if (m_hovered && !hovered) {
        for (const auto& c : m_chars)
            c->RunOutHoverTween();
        m_hovered = false;
    }
}

// ---- CLinkableTextRenderer ------------------------------------------------------------------------------

CLinkableTextRenderer::CLinkableTextRenderer(std::shared_ptr<CFontRenderer> fonts,
                                             std::shared_ptr<ILayerFactory> layers)
    : CTextRenderer(fonts, std::move(layers)), m_surfaces(fonts->GetSurfaceFactory()) {}

CLinkableTextRenderer::~CLinkableTextRenderer() = default;

void CLinkableTextRenderer::LinkBegin(Callback callback) {
    // Closing the open link first means new characters only ever go into the newest link.
    if (m_linkOpen) LinkEnd();
    ++s_linkRevision;
    m_links.push_back(std::make_shared<COneLink>(*this, std::move(callback)));
    m_linkOpen = true;
}

void CLinkableTextRenderer::EnableLinks() {
    ++s_linkRevision;
    for (const auto& link : m_links)
        for (const auto& c : link->GetChars())
            c->RegisterHandlers();
}

void CLinkableTextRenderer::DisableLinks() {
    ++s_linkRevision;
    for (const auto& link : m_links)
        for (const auto& c : link->GetChars())
            c->Reset();
}

int CLinkableTextRenderer::AddBlock(const std::shared_ptr<COneBlock>& block) {
    // m_addDepth counts nested calls, so only the outermost call collects characters, and only
    // from the block it was given; a nonzero result leaves the link unchanged.
    ++m_addDepth;
    const int result = CTextRenderer::AddBlock(block);
    --m_addDepth;
    if (result != 0 || m_addDepth != 0 || !m_linkOpen || m_links.empty()) return result;
    if (block->GetFlags() & COneBlock::FLAG_DROPPED) return result; // in no line: nothing to click
    COneLink& link = *m_links.back();
    ++s_linkRevision;
    // Base and ruby characters both join the link; the cast skips characters of any other class.
    for (const auto* row : {&block->GetChars(), &block->GetRubyChars()})
        for (const auto& c : *row)
            if (auto linkable = std::dynamic_pointer_cast<CLinkableOneChar>(c)) link.Add(linkable);
    return result;
}

void CLinkableTextRenderer::Layout() {
    // Closing the link here limits it to the text added before this layout.
    LinkEnd();
    CTextRenderer::Layout();
}

void CLinkableTextRenderer::Clear(const CTweenList& out) {
    DisableLinks(); // raises the revision
    m_links.clear();
    m_linkOpen = false;
    CTextRenderer::Clear(out);
}

void CLinkableTextRenderer::UpdateLinks(float x, float y, bool leftPressed) {
    if (m_links.empty()) return;
    const auto links = m_links; // a callback may clear the page
    for (const auto& link : links)
        for (const auto& c : link->GetChars())
            c->Track(x, y, leftPressed);
    // Every character is tracked before any link updates, so each link sees this frame's flags for
    // all its characters.
    for (const auto& link : links)
        link->Update();
}

std::shared_ptr<ISurface> CLinkableTextRenderer::WhiteSurface(int width, int height) {
    if (width <= 0 || height <= 0 || !m_surfaces) return nullptr;
    // operator[] inserts an empty entry on first use; if making the surface fails the entry stays
    // empty and is tried again on the next call. Two 12 × 34 highlights share one surface.
    auto& surface = m_white[{width, height}];
    if (!surface) {
        auto made = m_surfaces->Create();
        if (!made || made->Init(width, height, ISurface::PIXEL_BITS_32, 0)) return nullptr;
        made->Lock();
        made->Fill(0xFFFFFFFFu);
        made->Unlock();
        surface = std::move(made);
    }
    return surface;
}

CTextRenderer::CharMaker CLinkableTextRenderer::LaterCharMaker() const {
    // While a link is open no later maker is offered, so characters are made at once through
    // NewChar and can get their highlight.
    return m_linkOpen ? nullptr : &MakeUnlinkedChar;
}

std::shared_ptr<CTextRenderer::COneChar> CLinkableTextRenderer::NewChar(int index, uint16_t code, bool isRuby,
                                                                        CFontRenderer::CClippedSurface glyph,
                                                                        const COneChar::CLook& look,
                                                                        int advance) {
    if (!m_linkOpen) return MakeUnlinkedChar(index, code, isRuby, std::move(glyph), GetLayerFactory(), look, advance);
    // The highlight covers the character's row: base from the gap under the ruby to the bottom
    // spacing, ruby from the spacing above it.
    const CProperty& p = GetProperty();
    // With size 24, spaceMiddle 6 and spaceBottom 4, a base character's area is {0, -6, advance,
    // 34}, reaching from 6 above its top to 28 below it; a ruby with rubySize 10 and spaceTop 3
    // gets {0, -3, advance, 13}.
    const int height = isRuby ? p.rubySize + p.spaceTop : p.size + p.spaceMiddle + p.spaceBottom;
    CRect area{0, isRuby ? -p.spaceTop : -p.spaceMiddle, advance, height};
    std::shared_ptr<ILayer> highlight;
    if (auto white = WhiteSurface(advance, height)) {
        highlight = GetLayerFactory()->Create();
        highlight->SetSurface(std::move(white));
        highlight->SetTop(area.y);
        highlight->SetAlpha(0);
        // In add mode the white brightens what lies under it, in proportion to the alpha the pulse
        // sets.
        highlight->SetLayerMode(LAYER_MODE_ADD);
    } else {
        area = CRect(); // an empty character (advance 0) cannot be pointed at
    }
    return std::make_shared<CLinkableOneChar>(index, code, isRuby, std::move(glyph), GetLayerFactory(), look,
                                              advance, std::move(highlight), area);
}

} // namespace velmora
