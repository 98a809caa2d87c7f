// The switches that drive a game without a person: -headless, -maxframes N, -input FILE, -autoclick,
// -audiodump FILE.wav, the author's -dev and -watch,
// and the renderer wish (-renderer gl|soft, fsr) that decides whether the window is made for OpenGL.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora {

struct CRunOptions {
    bool headless = false;
    uint64_t maxFrames = 0; // 0: no limit
    std::string inputFile;  // absolute, or empty
    bool autoClick = false;
    bool forceSoftware = false; // the `fsr` switch
    std::string renderer;       // "-renderer" value: "gl", "soft" or empty
    std::string audioDump;      // "-audiodump" (headless only): absolute path of the WAVE to write, or empty
    bool developer = false;     // "-dev": warnings on the terminal, errors in the window, Shift+R reloads
    bool watch = false;         // "-watch" (with -dev): a saved script reloads the game by itself
    int scale = 1;              // "-scale N" (headless only): the window is N times the game's size

    // Reads the switches from the parsed command line. Relative paths are made absolute against the
    // current directory, so call this before the game folder becomes the current directory.
    // Unknown switches, missing or unusable values and stray items are described in `problems`
    // (the engine refuses to start with any); such switches are left at their defaults.
    static CRunOptions FromArguments(const std::map<std::string, std::string>& args,
                                     std::vector<std::string>* problems = nullptr);
    // The switches the engine knows, one line each, for --help.
    static std::string FormatSwitchHelp();

    // Whether the window should be able to carry OpenGL: always when -renderer gl asks; never when
    // software rendering is forced (by switch or by ini.ForceSoftwareRender); otherwise when the
    // window is visible and the machine has a GPU.
    bool WantsOpenGL() const;
};

} // namespace velmora
