// A page of text: a display object holding lines, the lines holding blocks (the units never split
// across lines: a character, a Latin word, a base with its ruby) and the blocks holding characters,
// each shown through a small layer over its glyph cell.
//
// Filling: AddText / AddString / NewLine break the text into lines as it comes (line-start and
// line-end prohibitions, hanging, bracket indentation); Layout (run before each draw when needed)
// aligns the lines and places them. Vertical text turns each line by 90 degrees and sets the lines
// from right to left.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/CBlitBatch.h"
#include "GRAPHICS/CDisplayObject.h"
#include "GRAPHICS/CTweenRegistry.h"
#include "GRAPHICS/ILayerFactory.h"
#include "SAVE/CSerializer.h"
#include "TEXT/CFontProperty.h"
#include "TEXT/CFontRenderer.h"

namespace velmora {

class ILayer;

class CTextRenderer : public CDisplayObject {
public:
    using CProperty = CTextProperty;
    class COneLine;

    // One entry of a text tween list: which property of every character (or every block) moves, how
    // far, how long, and how the start delays fall over the characters.
    class CTweenInfo : public ISerializable {
    public:
        enum : int32_t {
            PARAM_LEFT = 0,
            PARAM_TOP = 1,
            PARAM_ALPHA = 2,
            PARAM_XSCALE = 3,
            PARAM_YSCALE = 4,
            PARAM_ROTATE = 5,
            PARAM_NONE = 6
        };
        void Serialize(CSerializer& s) const override;
        void Deserialize(CSerializer& s) override;
        bool operator==(const CTweenInfo& o) const;

        int32_t param = PARAM_NONE;
        bool wholeText = false; // moves each block instead of each character
        int32_t ease = 31;      // outside 1-30 moves linearly
        int32_t diff = 0;       // 16.16 for the scales
        int32_t msec = 0;
        int32_t delay = 0;      // per index step
        bool randomDelay = false;
        int32_t yoyo = 0;
        bool vanish = false; // false: starts at current + diff and comes back; true: goes to current + diff
    };
    using CTweenList = std::vector<CTweenInfo>;

    CTextRenderer(std::shared_ptr<CFontRenderer> fonts, std::shared_ptr<ILayerFactory> layers);
    ~CTextRenderer() override;

    // ---- settings ------------------------------------------------------------------------------
    // The property applies to text added from now on (Layout also reads the alignment, area and
    // whole-text fields).
    CProperty& GetProperty() { return m_property; }
    const CProperty& GetProperty() const { return m_property; }
    void SetProperty(const CProperty& property);
    CFontRenderer& GetFontRenderer() { return *m_fonts; }

    // Characters as byte strings of the current character set; an empty list restores that set's
    // default.
    virtual void SetProhibit(const std::vector<std::string>& head, const std::vector<std::string>& foot);
    virtual void ResetProhibit();
    // Opening character → closing character, and whether a bracket inside an open one indents again.
    virtual void SetPairs(const std::map<std::string, std::string>& pairs, bool nest);
    virtual int32_t GetEncoding() const { return m_encoding; }
    // Sets the kind on the font renderer too, and restores the default prohibitions.
    virtual void SetEncoding(int32_t kind);
    // Running Latin text goes to the glyph sources marked as such (CFontRenderer::SetLatinText), so
    // that the default face can set it in a proportional Latin face. Off for a new renderer; the
    // engine's message layers turn it on. Text counts as Latin when its run (one AddText, or one
    // AddString outside it) has Latin letters or digits and nothing but Latin letters, digits,
    // punctuation and blanks (corner brackets only around words set apart by blanks), and the
    // paragraph so far (from the last NewLine or Clear) holds no other character; a run of
    // punctuation and blanks alone follows the run before it.
    void SetLatinFallback(bool on) { m_latinFallback = on; }
    bool IsLatinFallback() const { return m_latinFallback; }

    // ---- filling -------------------------------------------------------------------------------
    enum : int { ADD_TOO_WIDE = -1, ADD_OVERFLOW = -2 };
    // 0, or 1 when the block does not fit in the remaining height (it is dropped).
    class COneBlock;
    virtual int AddBlock(const std::shared_ptr<COneBlock>& block);
    // Cuts `text` into blocks and adds them; returns the character count, or ADD_TOO_WIDE /
    // ADD_OVERFLOW at the first block that failed, with `rest` (when given) at that block's offset.
    virtual int AddText(const std::string& text, size_t* rest);
    virtual int AddText(const std::string& text) { return AddText(text, nullptr); }
    // One block: `base` with `ruby` over it ("\n" starts a new line). The character count, or
    // ADD_TOO_WIDE when the block is wider than the text area, ADD_OVERFLOW when no line has room.
    virtual int AddString(const std::string& base, const std::string& ruby);
    virtual void NewLine();
    // True once after the first line of a page was laid out in an area too short for it (it runs past
    // the bottom instead of overflowing onto another such page): reported once per font setting.
    bool TakeOverfull();
    // The page reset without text tweens: the lines go, open brackets keep their indent.
    virtual void Clear() { Clear(CTweenList()); }
    // The page reset handing the old page to `out`: it stays drawn behind the new text while they
    // run, until the next Clear. An empty list removes it at once.
    virtual void Clear(const CTweenList& out);

    // ---- text tweens ---------------------------------------------------------------------------
    // Starts `list` on the characters not yet animated (with `continueOn`) or on all of them; an
    // empty list leaves them standing as laid out.
    virtual void ApplyTextTweens(const CTweenList& list, bool continueOn);
    // Every running text tween jumps to its end.
    virtual void FinishTextTweens();
    // The same, then the layout is made again (the window comes back after scein/sceout).
    void FinishTextTweensAndInvalidate() {
        FinishTextTweens();
        m_laidOut = false;
    }
    virtual bool IsTextTweenFinished() const;
    virtual bool IsOutTweenFinished() const;
    // The animation order from `first` on: base characters count 0, 1, 2...; ruby characters spread
    // evenly over their block's base range; each block reports its first base index.
    virtual void CharacterIndices(int first, std::vector<double>& base, std::vector<double>& ruby,
                                  std::vector<double>& blockStarts) const;
    int GetFirstUnanimated() const { return m_firstUnanimated; }
    // The lines of the previous page still on show for their out tweens.
    const std::vector<std::shared_ptr<COneLine>>& GetFadingLines() const { return m_fading; }

    // ---- measuring -----------------------------------------------------------------------------
    virtual int GetLineIndex() const { return m_lines.empty() ? 0 : static_cast<int>(m_lines.size()) - 1; }
    virtual int GetBlockCount() const;
    // The longest line so far, and the height of the finished lines plus the current one.
    virtual int GetTextWidth() const;
    virtual int GetTextHeight() const;
    int GetCharacterCount() const { return m_charCount; }
    // Empty until the first text, line break or layout.
    const std::vector<std::shared_ptr<COneLine>>& GetLines() const { return m_lines; }

    // Puts an object (the click-wait glyph) after the text, keeping its own left and top as an
    // offset; null only takes the last one away.
    virtual void PlaceAfterText(std::shared_ptr<IDisplayObject> object);

    // ---- the tree ------------------------------------------------------------------------------
    virtual std::shared_ptr<COneLine> CreateLine();
    // The block's characters get their glyphs at once (the layout needs their sizes); their display
    // objects are made when something first asks for them (see COneBlock::GetChars).
    virtual std::shared_ptr<COneBlock> CreateBlock(const std::string& base, const std::string& ruby);
    class COneChar;
    // Aligns and places everything; does nothing until the text changes again.
    virtual void Layout();
    bool IsLaidOut() const { return m_laidOut; }

    // ---- the parts -----------------------------------------------------------------------------
    class COneChar : public CDisplayObject {
    public:
        // How the glyph's layer looks when it is made (the character properties of the font).
        struct CLook {
            int alpha = 255, xScale = 0x10000, yScale = 0x10000, rotate = 0, layerMode = 0;
        };
        COneChar(int index, uint16_t code, bool isRuby, CFontRenderer::CClippedSurface glyph,
                 std::shared_ptr<ILayerFactory> layers, const CLook& look, int advance);
        int GetWidth() const override { return m_glyph.GetWidth(); }
        int GetHeight() const override { return m_glyph.GetHeight(); }
        int GetIndex() const { return m_index; }
        uint16_t GetCode() const { return m_code; }
        bool IsRuby() const { return m_isRuby; }
        int GetAdvance() const { return m_advance; }
        const CFontRenderer::CClippedSurface& GetGlyph() const { return m_glyph; }
        // The layer showing the glyph cell, anchored at the cell centre (null for an empty glyph).
        // Made when first asked for: a page that skipping turns before it is drawn never makes one.
        const std::shared_ptr<ILayer>& GetLayer() const;
        // What the glyph was made from; without it the glyph is only ever drawn stretched.
        void SetGlyphOrigin(std::shared_ptr<const CFontRenderer::CGlyphOrigin> origin) {
            m_origin = std::move(origin);
        }
        // Makes the glyph again for frames drawn at `scale` output pixels per game pixel, so that
        // text stays sharp in a window larger than the game. Done once per scale; a source that has
        // no larger size leaves the glyph stretched.
        void PrepareSharpGlyph(CFontRenderer& fonts, double scale);

    protected:
        void UpdateSelf(const CMatrix2D& m, float alpha, int flags) override;
        void DrawSelf(const CMatrix2D& m, float alpha, int flags) override;

    private:
        int m_index;
        uint16_t m_code;
        bool m_isRuby;
        CFontRenderer::CClippedSurface m_glyph;
        // Dropped once the layer is made, unless a sharp glyph may need a layer of its own later.
        mutable std::shared_ptr<ILayerFactory> m_layers;
        CLook m_look;
        mutable std::shared_ptr<ILayer> m_layer;
        int m_advance;
        std::shared_ptr<const CFontRenderer::CGlyphOrigin> m_origin;
        // The glyph made at m_sharpScale (0: none tried), drawn in place of m_layer at that scale.
        double m_sharpScale = 0;
        std::shared_ptr<ILayer> m_sharpLayer;
    };

    // Makes a character object from what a block kept of it, without the renderer: the objects of a
    // block are made when first needed, which may be after the renderer went.
    using CharMaker = std::shared_ptr<COneChar> (*)(int index, uint16_t code, bool isRuby,
                                                    CFontRenderer::CClippedSurface glyph,
                                                    std::shared_ptr<ILayerFactory> layers,
                                                    const COneChar::CLook& look, int advance);

    // Something drawn after the last character of a block or at the start of a line.
    struct CAttachment {
        std::shared_ptr<IDisplayObject> object;
        int x = 0, y = 0;
    };

    class COneBlock : public CDisplayObject {
    public:
        enum : int {
            FLAG_HEAD = 1,   // a single character that must not start a line
            FLAG_FOOT = 2,   // a single character that must not end a line
            FLAG_OPENER = 4, // a key of the pair table
            FLAG_CLOSER = 8, // the closer the innermost open bracket waits for
            FLAG_INDENT = 16, // the empty block that indents a line inside brackets
            FLAG_DROPPED = 32 // a blank that fell at the start of a line made by wrapping: in no line
        };
        int GetWidth() const override { return m_width; }
        int GetHeight() const override { return m_height; }
        const std::string& GetText() const { return m_text; }
        const std::string& GetRuby() const { return m_ruby; }
        int GetFlags() const { return m_flags; }
        int GetStyle() const { return m_style; }
        // The character objects, made on first use: a page that skipping turns before it is drawn
        // or animated never makes them.
        const std::vector<std::shared_ptr<COneChar>>& GetChars() const {
            MakeChars();
            return m_chars;
        }
        const std::vector<std::shared_ptr<COneChar>>& GetRubyChars() const {
            MakeChars();
            return m_rubyChars;
        }
        // The same counts without making the objects.
        size_t GetCharCount() const { return m_baseCount; }
        size_t GetRubyCount() const { return m_rubyCount; }
        // The index of its first character (base before ruby); -1 without characters.
        int GetFirstIndex() const { return m_firstIndex; }
        const CAttachment& GetAttachment() const { return m_attached; }

    protected:
        void UpdateSelf(const CMatrix2D& m, float alpha, int flags) override;
        void DrawSelf(const CMatrix2D& m, float alpha, int flags) override;

    private:
        friend class CTextRenderer;
        // What a character object is made from: its glyph, its place in the block and its order.
        struct CSeed {
            CFontRenderer::CClippedSurface glyph;
            std::shared_ptr<const CFontRenderer::CGlyphOrigin> origin;
            int index = 0, advance = 0, left = 0, top = 0;
            uint16_t code = 0;
            bool isRuby = false;
        };
        void MakeChars() const;
        // Turns the seeds into character objects through `make`.
        void BuildChars(const std::function<std::shared_ptr<COneChar>(CSeed&)>& make) const;
        std::string m_text, m_ruby;
        // Base characters first, then ruby; emptied once the objects are made.
        mutable std::vector<CSeed> m_seeds;
        mutable std::vector<std::shared_ptr<COneChar>> m_chars, m_rubyChars;
        mutable std::shared_ptr<ILayerFactory> m_layers;
        CharMaker m_maker = nullptr;
        COneChar::CLook m_look;
        size_t m_baseCount = 0, m_rubyCount = 0;
        int m_firstIndex = -1;
        int m_width = 0, m_height = 0;
        int m_style = 0;
        int m_flags = 0;
        CAttachment m_attached;
    };

    class COneLine : public CDisplayObject {
    public:
        int GetWidth() const override { return m_length; }
        int GetHeight() const override { return m_height; }
        int GetLength() const { return m_length; }
        const std::vector<std::shared_ptr<COneBlock>>& GetBlocks() const { return m_blocks; }
        const CAttachment& GetAttachment() const { return m_attached; }

    protected:
        void UpdateSelf(const CMatrix2D& m, float alpha, int flags) override;
        void DrawSelf(const CMatrix2D& m, float alpha, int flags) override;

    private:
        friend class CTextRenderer;
        void Append(std::shared_ptr<COneBlock> block);
        std::shared_ptr<COneBlock> TakeLast();
        // Holds nothing but the indent block (or nothing at all).
        bool IsEmptyOfText() const;
        std::vector<std::shared_ptr<COneBlock>> m_blocks;
        int m_length = 0, m_height = 0;
        bool m_wrapped = false; // begun because the line before it was full
        CAttachment m_attached;
    };

protected:
    void UpdateSelf(const CMatrix2D& m, float alpha, int flags) override;
    void DrawSelf(const CMatrix2D& m, float alpha, int flags) override;
    // Makes the object of one character once its glyph is drawn; a subclass makes its own kind.
    virtual std::shared_ptr<COneChar> NewChar(int index, uint16_t code, bool isRuby,
                                              CFontRenderer::CClippedSurface glyph,
                                              const COneChar::CLook& look, int advance);
    // How a block makes its character objects later, when first needed; null makes them at once
    // through NewChar (the renderer's state at this moment decides what they are).
    virtual CharMaker LaterCharMaker() const;
    const std::shared_ptr<ILayerFactory>& GetLayerFactory() const { return m_layers; }

private:
    // Applies the font setting of one row (base or ruby) to the font renderer when it differs.
    void SelectFont(const std::string& face, int size);
    // Whether a run of text is running Latin text (see SetLatinFallback); notes what the paragraph
    // holds.
    bool IsLatinRun(const std::string& text);
    void Arrange(COneLine& line) const;
    // The block height of an empty line (the heights formula without characters).
    int EmptyBlockHeight() const;
    void StartLine();
    // Draws a page (the current lines or the fading ones), as one composite where that gives the
    // same pixels (see CBlitBatch): a page that only fades costs one blit a frame.
    void DrawLines(const std::vector<std::shared_ptr<COneLine>>& lines, const CMatrix2D& m, float alpha,
                   CBlitBatch::CGroup& group);
    // Gives every character of `lines` its glyph for frames drawn at `scale` (above 1).
    void PrepareSharpGlyphs(const std::vector<std::shared_ptr<COneLine>>& lines, double scale);
    // The line text goes to now (made on first use).
    COneLine& CurrentLine();
    void FinishLine();
    std::shared_ptr<COneBlock> MakeIndentBlock(int width) const;
    // Makes the tweens of `list` over the lines and blocks whose first index is at least `first`.
    void StartTweens(const CTweenList& list, int first, std::vector<CTweenRegistry::Handle>& into);
    static bool AnyAlive(const std::vector<CTweenRegistry::Handle>& handles);
    static void FinishAll(std::vector<CTweenRegistry::Handle>& handles);

    std::shared_ptr<CFontRenderer> m_fonts;
    std::shared_ptr<ILayerFactory> m_layers;
    CProperty m_property;
    // Sorted keys (see CharKey in the source) of the line-start and line-end prohibitions and the
    // opening brackets: every block of one character is looked up in them.
    std::vector<uint64_t> m_head, m_foot, m_openers;
    std::map<std::string, std::string> m_pairs;
    bool m_nest = false;
    std::vector<std::string> m_closers; // expected closers, newest last
    std::vector<int> m_indents;         // line lengths, newest last
    std::vector<std::shared_ptr<COneLine>> m_lines;
    int m_totalHeight = 0;
    int m_charCount = 0;
    bool m_skipProhibit = false;
    bool m_pulledOnce = false;
    bool m_laidOut = false;
    bool m_overfull = false, m_overfullNoted = false;
    int32_t m_encoding = 0;
    bool m_latinFallback = false;
    bool m_inText = false;         // AddText is cutting a run into blocks
    bool m_latinRun = false;       // the blocks made now are running Latin text
    bool m_paragraphOther = false; // the paragraph holds a character other than Latin text
    bool m_paragraphLatin = false; // the last run of the paragraph was Latin
    std::shared_ptr<IDisplayObject> m_placed;
    int m_firstUnanimated = 0;
    std::vector<CTweenRegistry::Handle> m_textTweens, m_outTweens;
    std::vector<std::shared_ptr<COneLine>> m_fading;
    // Software glyph layers draw through this batch (null for other layers); one group per page.
    std::shared_ptr<CBlitBatch> m_batch;
    CBlitBatch::CGroup m_lineGroup, m_fadingGroup;
};

} // namespace velmora
