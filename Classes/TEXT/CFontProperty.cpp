/*
 * Converts the text property set to and from three outside forms: tag parameters by field name
 * (SetParameter), the one-line "font,…" text (ToText) and numbered saved fields (CFontProperty).
 * Percent scales become 16.16 on the way in and percent again on the way out, and colours are held
 * as 24-bit numbers. Geometry is passed through ClampGeometry after any integer parameter and
 * after a load. The word tables near the top are indexed by the numbers the fields hold, so their
 * order is part of every stored and shown value.
 */
#include "TEXT/CFontProperty.h"

#include "SCRIPT/ScriptNumbers.h"

#include <cstdio>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

namespace velmora {

namespace {

// Every integer and boolean parameter goes through ReadScriptInt, so they all share one number
// syntax.
int32_t ParseInteger(const std::string& value) {
    return ReadScriptInt(value);
}

// The fields the layout adds together; each is held to the geometry range, so their sums cannot overflow.
int32_t CTextProperty::*const kGeometry[] = {
    &CTextProperty::left,     &CTextProperty::top,           &CTextProperty::width,
    &CTextProperty::height,   &CTextProperty::entireAnchorX, &CTextProperty::entireAnchorY,
    &CTextProperty::spaceTop, &CTextProperty::spaceMiddle,   &CTextProperty::spaceBottom,
    &CTextProperty::kerning,  &CTextProperty::rubyKerning,
};

// 0xRRGGBB, #RRGGBB or decimal.
int32_t ParseColour(const std::string& value) {
    // A leading '#' means hex digits follow. Otherwise strtoul with base 0 takes a 0x prefix as
    // hex, a leading 0 as octal and anything else as decimal, so "#FF8000" and "0xFF8000" both
    // give 0xFF8000. Text that is not a number yields 0.
    if (!value.empty() && value[0] == '#')
        return static_cast<int32_t>(std::strtoul(value.c_str() + 1, nullptr, 16));
    return static_cast<int32_t>(std::strtoul(value.c_str(), nullptr, 0));
}

// Bit values for the style list. "outline_shadow" sets STYLE_SHADOW and STYLE_OUTLINE together (2
// | 4). ToText walks only the first seven entries, so it writes those two words rather than the
// combined one.
const std::pair<const char*, int32_t> kStyleWords[] = {
    {"single", CTextProperty::STYLE_SINGLE},       {"shadow", CTextProperty::STYLE_SHADOW},
    {"outline", CTextProperty::STYLE_OUTLINE},     {"bold", CTextProperty::STYLE_BOLD},
    {"italic", CTextProperty::STYLE_ITALIC},       {"underline", CTextProperty::STYLE_UNDERLINE},
    {"strikeout", CTextProperty::STYLE_STRIKEOUT}, {"outline_shadow", 6},
};
// Indexed by layer mode number. The null at 3 means no word maps to mode 3, and ToText shows that
// mode as an empty word.
const char* const kLayerModeWords[] = {"normal", "add", "multiply", nullptr, "screen"};
// Indexed by the Align values 0 to 3.
const char* const kAlignWords[] = {"left", "center", "right", "equalize"};

} // namespace

CTextProperty::CTextProperty() : face(DefaultFace()), rubyFace(DefaultFace()) {}

const char* CTextProperty::DefaultFace() {
    return "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";
}

// The whole percent and the remainder are scaled separately in 64 bits, truncating toward zero.
// For example, 150 gives 65536 + 50 × 65536 / 100 = 98304 (0x18000), and -150 gives -98304. The
// sum is then clamped to the int32 range.
int32_t CTextProperty::PercentToFixed(int32_t p) {
    const int64_t fixed = static_cast<int64_t>(p / 100) * 65536 + static_cast<int64_t>(p % 100) * 65536 / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(fixed, INT32_MIN, INT32_MAX));
}

void CTextProperty::ClampGeometry() {
    for (int32_t CTextProperty::*field : kGeometry)
        this->*field = velmora::ClampGeometry(this->*field);
}

// 25 / 16384 equals 100 / 65536 and is applied to the fraction only, truncating. For example,
// 98304 gives 100 + 32768 × 25 / 16384 = 150. A round trip can lose one: 33 percent is stored as
// 21626, which shows as 32.
int32_t CTextProperty::FixedToPercent(int32_t v) {
    return static_cast<int32_t>(static_cast<int64_t>(v / 65536) * 100 +
                                static_cast<int64_t>(v % 65536) * 25 / 16384);
}

// Skips the null entry, so "screen" returns 4 and no word returns 3.
int32_t CTextProperty::LayerModeFromWord(const std::string& word) {
    for (int32_t i = 0; i < 5; ++i)
        if (kLayerModeWords[i] && word == kLayerModeWords[i]) return i;
    return -1;
}

int32_t CTextProperty::AlignFromWord(const std::string& word) {
    for (int32_t i = 0; i < 4; ++i)
        if (word == kAlignWords[i]) return i;
    return -1;
}

bool CTextProperty::SetParameter(const std::string& name, const std::string& value) {
    struct IntField {
        const char* name;
        int32_t CTextProperty::*field;
    };
    static const IntField kInts[] = {
        {"left", &CTextProperty::left},
        {"top", &CTextProperty::top},
        {"width", &CTextProperty::width},
        {"height", &CTextProperty::height},
        {"entireanchorx", &CTextProperty::entireAnchorX},
        {"entireanchory", &CTextProperty::entireAnchorY},
        {"entirealpha", &CTextProperty::entireAlpha},
        {"entirerotate", &CTextProperty::entireRotate},
        {"alpha", &CTextProperty::alpha},
        {"rotate", &CTextProperty::rotate},
        {"spacetop", &CTextProperty::spaceTop},
        {"spacemiddle", &CTextProperty::spaceMiddle},
        {"spacebottom", &CTextProperty::spaceBottom},
        {"kerning", &CTextProperty::kerning},
        {"rubykerning", &CTextProperty::rubyKerning},
    };
    // Scales are written as percent and stored as 16.16, so "xscale,150" stores 98304.
    static const IntField kScales[] = {{"entirexscale", &CTextProperty::entireXScale},
                                       {"entireyscale", &CTextProperty::entireYScale},
                                       {"xscale", &CTextProperty::xScale},
                                       {"yscale", &CTextProperty::yScale}};
    // Colours are masked to 24 bits after parsing, which drops any top byte: "0x80FF0000" stores
    // 0xFF0000.
    static const IntField kColours[] = {{"color", &CTextProperty::color},
                                        {"shadowcolor", &CTextProperty::shadowColor},
                                        {"outlinecolor", &CTextProperty::outlineColor}};
    // Any integer other than 0 is true.
    static const std::pair<const char*, bool CTextProperty::*> kBools[] = {{"anchorcenter", &CTextProperty::anchorCenter},
                                                                           {"visible", &CTextProperty::visible},
                                                                           {"vertical", &CTextProperty::vertical},
                                                                           {"hung", &CTextProperty::hung}};
    for (const IntField& f : kInts)
        if (name == f.name) return this->*f.field = ParseInteger(value), ClampGeometry(), true;
    for (const IntField& f : kScales)
        if (name == f.name) return this->*f.field = PercentToFixed(ParseInteger(value)), true;
    for (const IntField& f : kColours)
        if (name == f.name) return this->*f.field = ParseColour(value) & 0xFFFFFF, true;
    for (const auto& f : kBools)
        if (name == f.first) return this->*f.second = ParseInteger(value) != 0, true;
    if (name == "face") return face = value, true;
    if (name == "rubyface") return rubyFace = value, true;
    // Sizes are narrowed to 8 bits without a range check: 300 is stored as 44.
    if (name == "size") return size = static_cast<uint8_t>(ParseInteger(value)), true;
    if (name == "rubysize") return rubySize = static_cast<uint8_t>(ParseInteger(value)), true;
    if (name == "layermode") {
        const int32_t mode = LayerModeFromWord(value);
        if (mode >= 0) layerMode = mode;
        return true;
    }
    if (name == "align") {
        const int32_t a = AlignFromWord(value);
        if (a >= 0) align = a;
        return true;
    }
    // The value is split on commas and replaces the whole style; words not in kStyleWords add
    // nothing, and "bold,underline" gives 8 | 32 = 40. Because the loop runs while at <= size, an
    // empty value yields one empty word and clears the style. A trailing comma yields an empty
    // last word, which is ignored.
    if (name == "style") {
        int32_t bits = 0;
        size_t at = 0;
        while (at <= value.size()) {
            size_t comma = value.find(',', at);
            if (comma == std::string::npos) comma = value.size();
            const std::string word = value.substr(at, comma - at);
            for (const auto& w : kStyleWords)
                if (word == w.first) bits |= w.second;
            at = comma + 1;
        }
        style = bits;
        return true;
    }
    // False only for a name found in none of the tables; an unknown word for a known name still
    // returns true.
    return false;
}

std::string CTextProperty::ToText() const {
    std::string out = "font";
    auto add = [&](const char* key, const std::string& value) {
        out += ',';
        out += key;
        out += ',';
        out += value;
    };
    auto hex = [](int32_t v) {
        char buffer[16];
        // Printed through uint32, so a negative value shows its 32-bit pattern without a minus
        // sign: -1 gives 0xFFFFFFFF.
        std::snprintf(buffer, sizeof buffer, "0x%lX", static_cast<unsigned long>(static_cast<uint32_t>(v)));
        return std::string(buffer);
    };
    const std::pair<const char*, int32_t> ints[] = {
        {"left", left},
        {"top", top},
        {"width", width},
        {"height", height},
        {"entirealpha", entireAlpha},
        {"entireanchorx", entireAnchorX},
        {"entireanchory", entireAnchorY},
        {"entirerotate", entireRotate},
        {"alpha", alpha},
        {"rotate", rotate},
        {"size", size},
        {"rubysize", rubySize},
        {"spacetop", spaceTop},
        {"spacemiddle", spaceMiddle},
        {"spacebottom", spaceBottom},
        {"kerning", kerning},
        {"rubykerning", rubyKerning},
    };
    for (const auto& f : ints) add(f.first, std::to_string(f.second));
    add("entirexscale", std::to_string(FixedToPercent(entireXScale)));
    add("entireyscale", std::to_string(FixedToPercent(entireYScale)));
    add("xscale", std::to_string(FixedToPercent(xScale)));
    add("yscale", std::to_string(FixedToPercent(yScale)));
    add("color", hex(color));
    add("shadowcolor", hex(shadowColor));
    add("outlinecolor", hex(outlineColor));
    add("face", face);
    add("rubyface", rubyFace);
    add("anchorcenter", anchorCenter ? "1" : "0");
    add("visible", visible ? "1" : "0");
    add("vertical", vertical ? "1" : "0");
    add("hung", hung ? "1" : "0");
    // Out-of-range or unnamed modes and alignments show as an empty value.
    add("layermode", layerMode >= 0 && layerMode < 5 && kLayerModeWords[layerMode] ? kLayerModeWords[layerMode] : "");
    add("align", align >= 0 && align < 4 ? kAlignWords[align] : "");
    std::string words;
    // Style words are joined with a backslash before each comma, so the list stays one value
    // within the comma-separated line. Style 40 shows as bold\,underline.
    for (int i = 0; i < 7; ++i) {
        if (!(style & kStyleWords[i].second)) continue;
        if (!words.empty()) words += "\\,";
        words += kStyleWords[i].first;
    }
    add("style", words);
    return out;
}

// Each field is written under a fixed number, and these numbers are the save format. An existing
// field must keep its number, and a new field needs an unused one. The booleans use 9, 15, 30 and
// 31 among the integers.
void CFontProperty::Serialize(CSerializer& s) const {
    const CTextProperty& p = m_property;
    s.WriteString(p.face, 1);
    s.WriteString(p.rubyFace, 2);
    const std::pair<uint32_t, int32_t> ints[] = {
        {3, p.left},          {4, p.top},           {5, p.width},         {6, p.height},
        {7, p.entireAnchorX}, {8, p.entireAnchorY}, {10, p.entireAlpha},  {11, p.entireXScale},
        {12, p.entireYScale}, {13, p.entireRotate}, {14, p.layerMode},    {16, p.alpha},
        {17, p.xScale},       {18, p.yScale},       {19, p.rotate},       {20, p.size},
        {21, p.rubySize},     {22, p.spaceTop},     {23, p.spaceMiddle},  {24, p.spaceBottom},
        {25, p.color},        {26, p.shadowColor},  {27, p.outlineColor}, {28, p.align},
        {29, p.style},        {33, p.kerning},      {34, p.rubyKerning},
    };
    for (const auto& f : ints) s.WriteInt(f.second, f.first);
    s.WriteBool(p.anchorCenter, 9);
    s.WriteBool(p.visible, 15);
    s.WriteBool(p.vertical, 30);
    s.WriteBool(p.hung, 31);
}

// The results of the reads are ignored here, so one missing field does not stop the others from
// loading.
void CFontProperty::Deserialize(CSerializer& s) {
    CTextProperty& p = m_property;
    (void)s.ReadString(p.face, 1);
    (void)s.ReadString(p.rubyFace, 2);
    // This pointer list and the id list below are paired by position, 25 entries each. Inserting
    // into one without the other would shift every later field onto the wrong number.
    int32_t* const ints[] = {&p.left,         &p.top,          &p.width,        &p.height,       &p.entireAnchorX,
                             &p.entireAnchorY, &p.entireAlpha, &p.entireXScale, &p.entireYScale, &p.entireRotate,
                             &p.layerMode,    &p.alpha,        &p.xScale,       &p.yScale,       &p.rotate,
                             &p.spaceTop,     &p.spaceMiddle,  &p.spaceBottom,  &p.color,        &p.shadowColor,
                             &p.outlineColor, &p.align,        &p.style,        &p.kerning,      &p.rubyKerning};
    const uint32_t ids[] = {3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 19, 22, 23, 24, 25, 26, 27, 28, 29, 33, 34};
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) (void)s.ReadInt(*ints[i], ids[i]);
    // size and rubySize are uint8_t, so they are read into int32 temporaries seeded with the
    // current values. Each is narrowed only when its read reports success (false).
    int32_t size = p.size, rubySize = p.rubySize;
    if (!s.ReadInt(size, 20)) p.size = static_cast<uint8_t>(size);
    if (!s.ReadInt(rubySize, 21)) p.rubySize = static_cast<uint8_t>(rubySize);
    (void)s.ReadBool(p.anchorCenter, 9);
    (void)s.ReadBool(p.visible, 15);
    (void)s.ReadBool(p.vertical, 30);
    (void)s.ReadBool(p.hung, 31);
    p.ClampGeometry(); // a save is outside input like a script
}

} // namespace velmora
