// Message boxes through SDL, or standard error when there is no display to show them on.
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformWindow.h"

#include <SDL.h>

#include <cstdio>

namespace velmora {
namespace Platform {

namespace {
std::function<void(const std::string&, const std::string&, MessageBoxIcon)> g_handler;
bool g_headless = false;

bool HasDisplay() { return !GetEnv("DISPLAY").empty() || !GetEnv("WAYLAND_DISPLAY").empty(); }
} // namespace

void SetHeadless(bool headless) { g_headless = headless; }
bool IsHeadless() { return g_headless; }

void SetMessageBoxHandler(std::function<void(const std::string&, const std::string&, MessageBoxIcon)> handler) {
    g_handler = std::move(handler);
}

void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) {
    if (g_handler) {
        g_handler(caption, text, icon);
        return;
    }
    if (!g_headless && HasDisplay()) {
        Uint32 flags = icon == MessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                       : icon == MessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                         : SDL_MESSAGEBOX_INFORMATION;
        const bool shown = SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) == 0;
        NoteVideoActivity(); // what the windows were sent while the box was up
        if (shown) return;
    }
    if (caption.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    else std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

} // namespace Platform
} // namespace velmora
