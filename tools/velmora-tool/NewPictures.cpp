// The pictures of the starter game that `velmora-tool new` writes: soft gradients, rounded panels
// and buttons with their labels set by the engine's fonts, so a new game owes nothing to files from
// elsewhere and an author can replace any of them one by one.
#include "NewPictures.h"

#include <algorithm>
#include <cmath>

#include "TextPicture.h"

namespace velmora {
namespace tool {

namespace {

// 0xRRGGBB with an alpha, in the surface's B, G, R, A byte order.
struct Colour {
    int r, g, b, a;
};

Colour Rgb(uint32_t rgb, int alpha = 255) {
    return {static_cast<int>(rgb >> 16 & 255), static_cast<int>(rgb >> 8 & 255), static_cast<int>(rgb & 255),
            alpha};
}

Colour Mix(Colour x, Colour y, double t) {
    auto m = [t](int p, int q) { return static_cast<int>(std::lround(p + (q - p) * t)); };
    return {m(x.r, y.r), m(x.g, y.g), m(x.b, y.b), m(x.a, y.a)};
}

void Put(CSurface& s, int x, int y, Colour c) {
    uint8_t* p = s.GetLine(y) + x * 4;
    p[0] = static_cast<uint8_t>(c.b);
    p[1] = static_cast<uint8_t>(c.g);
    p[2] = static_cast<uint8_t>(c.r);
    p[3] = static_cast<uint8_t>(c.a);
}

[[nodiscard]] bool Blank(CSurface& s, int width, int height) {
    if (s.Init(std::max(1, width), std::max(1, height), ISurface::PIXEL_BITS_32, 0)) return true;
    s.Clear();
    return false;
}

// How far inside a rounded rectangle of the picture's size the pixel centre lies (negative
// outside), for antialiased edges and borders.
double Inside(int x, int y, int width, int height, double radius) {
    const double px = x + 0.5, py = y + 0.5;
    const double cx = std::clamp(px, radius, width - radius), cy = std::clamp(py, radius, height - radius);
    const double dx = px - cx, dy = py - cy;
    if (dx == 0 && dy == 0) return std::min(std::min(px, width - px), std::min(py, height - py));
    return radius - std::sqrt(dx * dx + dy * dy);
}

// A rounded panel: FILL fading to FILL2 from top to bottom, a BORDER line of `line` pixels.
[[nodiscard]] bool Panel(CSurface& s, int width, int height, double radius, Colour fill, Colour fill2,
                         Colour border, double line) {
    if (Blank(s, width, height)) return true;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double d = Inside(x, y, width, height, radius);
            if (d <= -0.5) continue;
            Colour c = Mix(fill, fill2, height > 1 ? static_cast<double>(y) / (height - 1) : 0);
            if (line > 0) c = Mix(border, c, std::clamp(d - line + 0.5, 0.0, 1.0));
            c.a = static_cast<int>(std::lround(c.a * std::clamp(d + 0.5, 0.0, 1.0)));
            Put(s, x, y, c);
        }
    return false;
}

// TEXT in the starter game's face, centred on the picture (or at `left` when it is not negative).
[[nodiscard]] bool Label(CSurface& s, const std::string& text, int size, uint32_t colour, int left = -1) {
    CSurface label;
    std::string error;
    char words[2][32];
    std::snprintf(words[0], sizeof words[0], "size=%d", size);
    std::snprintf(words[1], sizeof words[1], "color=0x%06X", colour);
    if (RenderText(text, {words[0], words[1], "style=shadow"}, label, error)) return true;
    const int x = left >= 0 ? left : (s.GetWidth() - label.GetWidth()) / 2;
    CompositeOver(s, label, x, (s.GetHeight() - label.GetHeight()) / 2);
    return false;
}

const Colour kInk = Rgb(0x101830, 215), kInk2 = Rgb(0x18203C, 230), kLine = Rgb(0xD8DEF8, 235);
constexpr uint32_t kText = 0xF4F0E0;

} // namespace

bool DrawPicture(const StarterPicture& p, CSurface& s) {
    switch (p.kind) {
    case StarterPicture::Kind::Backdrop: {
        // A sky: TOP colour to BOTTOM colour, with a brighter band low down like a horizon.
        if (Blank(s, p.width, p.height)) return true;
        const Colour top = Rgb(p.colour), bottom = Rgb(p.colour2);
        for (int y = 0; y < p.height; ++y) {
            const double t = static_cast<double>(y) / std::max(1, p.height - 1);
            Colour c = Mix(top, bottom, t);
            const double glow = std::exp(-std::pow((t - 0.78) / 0.12, 2)) * 0.35;
            c = Mix(c, Rgb(0xFFE0B0), glow);
            for (int x = 0; x < p.width; ++x)
                Put(s, x, y, c);
        }
        // A few fixed stars in the upper half, the same in every game.
        uint32_t seed = 12345;
        for (int i = 0; i < p.width * p.height / 9000; ++i) {
            seed = seed * 1103515245 + 12345;
            const int x = static_cast<int>(seed >> 8) % p.width;
            seed = seed * 1103515245 + 12345;
            const int y = static_cast<int>(seed >> 8) % std::max(1, p.height / 2);
            Put(s, x, y, Mix(Rgb(p.colour), Rgb(0xFFFFFF), 0.5 + (seed >> 4 & 7) / 16.0));
        }
        return false;
    }
    case StarterPicture::Kind::Panel:
        return Panel(s, p.width, p.height, std::min(p.height / 2.0, 14.0), kInk, kInk2, kLine, 2);
    case StarterPicture::Kind::Screen:
        // The save, load and options screens hide what lies behind them almost entirely.
        return Panel(s, p.width, p.height, 14, Rgb(0x141A34, 246), Rgb(0x1C2444, 246), kLine, 2);
    case StarterPicture::Kind::Button:
        // The label sits in the picture, so a button is one layer that fades as a whole.
        return Panel(s, p.width, p.height, p.height / 2.0, Rgb(0x283458, 230), Rgb(0x1A2240, 230), kLine,
                     2) ||
               Label(s, p.text, p.textSize, kText);
    case StarterPicture::Kind::Slot:
        return Panel(s, p.width, p.height, 10, Rgb(0x222C4C, 225), Rgb(0x1A2240, 225), kLine, 1) ||
               Label(s, p.text, p.textSize, kText, p.textLeft);
    case StarterPicture::Kind::Empty:
        return Panel(s, p.width, p.height, 4, Rgb(0x0C1020, 200), Rgb(0x0C1020, 200), Rgb(0x5A6488), 1) ||
               Label(s, p.text, p.textSize, 0x8890B0);
    case StarterPicture::Kind::Heading: {
        std::string error;
        char size[32];
        std::snprintf(size, sizeof size, "size=%d", p.textSize);
        return RenderText(
            p.text, {size, "style=outline,shadow,bold", "color=0xFFF4D0", "outlinecolor=0x3A2A60"}, s, error);
    }
    case StarterPicture::Kind::Track: {
        // A thin bar across the middle of a knob-high picture: the slider's knob travels on it.
        if (Blank(s, p.width, p.height)) return true;
        CSurface bar;
        const int h = std::max(4, p.height / 4);
        if (Panel(bar, p.width, h, h / 2.0, Rgb(0x5A6488, 230), Rgb(0x3A4468, 230), kLine, 1)) return true;
        CompositeOver(s, bar, 0, (p.height - h) / 2);
        return false;
    }
    case StarterPicture::Kind::Knob:
        return Panel(s, p.width, p.height, p.width / 2.0, Rgb(0xFFF4D0), Rgb(0xE8C880), Rgb(0x3A2A60), 2);
    case StarterPicture::Kind::Mark: {
        // The click-wait mark: a small downward triangle.
        if (Blank(s, p.width, p.height)) return true;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const double half = p.width / 2.0 * (1.0 - (y + 0.5) / p.height);
                const double d = half - std::abs(x + 0.5 - p.width / 2.0);
                if (d > -0.5)
                    Put(s, x, y, Rgb(0xFFE6A0, static_cast<int>(255 * std::clamp(d + 0.5, 0.0, 1.0))));
            }
        return false;
    }
    }
    return true;
}

} // namespace tool
} // namespace velmora
