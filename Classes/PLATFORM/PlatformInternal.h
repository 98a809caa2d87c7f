// Shared between the platform layer's own files; nothing outside Classes/PLATFORM includes this.
#pragma once

#include "PLATFORM/PlatformWindow.h"

namespace velmora {
namespace Platform {

bool IsVideoStarted();
// Window bookkeeping that the input state needs (focus of a fresh window, forgetting a closed one).
void NoteWindowOpened(WindowId window, bool hasFocus);
void NoteWindowClosed(WindowId window);
// True when the window is unknown.
bool GetClientSizeForInput(WindowId window, int32_t& width, int32_t& height);
void WarpNativeMouse(WindowId window, int32_t x, int32_t y);

} // namespace Platform
} // namespace velmora
