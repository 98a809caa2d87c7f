// The engine's entry sequence: command line, game and save folders, main archive, configuration,
// screen-saver modes, then the main window and its loop.
#pragma once

namespace velmora {

// Exit status: 0 when the game ended, 2 when it could not boot, 3 when -maxframes ran out.
int RunEntry(int argc, char** argv);

} // namespace velmora
