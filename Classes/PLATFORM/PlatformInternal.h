// Shared between the platform layer's own files; nothing outside Classes/PLATFORM includes this.
#pragma once

#include "PLATFORM/PlatformWindow.h"

struct SDL_Keysym;
union SDL_Event;

namespace velmora {
namespace Platform {

bool IsVideoStarted();
// The X connection of the windows (-1 for other drivers): PollEvent watches it in quiet frames.
void SetEventConnection(int fd);
// Window bookkeeping that the input state needs (focus of a fresh window, forgetting a closed one).
void NoteWindowOpened(WindowId window, bool hasFocus);
void NoteWindowClosed(WindowId window);
// True when the window is unknown.
bool GetClientSizeForInput(WindowId window, int32_t& width, int32_t& height);
void WarpNativeMouse(WindowId window, int32_t x, int32_t y);
// Virtual-key code of an SDL key (0: none); `side` gets 160..165 for a left or right modifier.
int32_t VirtualKeyFromSdl(const SDL_Keysym& key, int32_t& side);
// Virtual-key code of an SDL mouse button (0: none).
int32_t VirtualKeyFromButton(int button);
// The window that takes input without a pointer (the focused one, else the one under the cursor).
WindowId GetInputWindow();
// Controller events to pad keys, and controllers opened or closed as they come and go (false: no
// event for the engine). PlatformGamepad.cpp.
bool TranslatePadEvent(const SDL_Event& s, Event& e);
// SDL learns of controller input only when it pumps, which the X connection does not announce.
bool HasOpenGamepads();

} // namespace Platform
} // namespace velmora
