/*
 * Turns the parsed command line into CRunOptions by checking every item against one table of
 * switches and collecting problems as text instead of failing. Each known switch's value is then
 * read with its own range rules. The same table feeds the help text, so listing a switch and
 * accepting it stay in step. WantsOpenGL later combines the parsed renderer wish with the
 * configuration and the machine's GPU.
 */
#include "APP/CRunOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "APP/CDynamicVariables.h"
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformGl.h"

namespace velmora {

namespace {

// How a switch uses the item after it: kNoValue must stand alone, kValue needs one, and
// kOptionalValue takes one or none.
enum SwitchValue { kNoValue, kValue, kOptionalValue };

struct Switch {
    const char* name;
    SwitchValue value;
    const char* help; // null: accepted, not listed
};

// Every switch the engine takes: one row each, so a subsystem that adds a switch adds a row here.
const Switch kSwitches[] = {
    {"headless", kNoValue, "no visible window, no sound output, a fixed clock of 1000/60 ms a frame"},
    {"renderer", kValue, "gl|soft: the renderer to draw with"},
    {"fsr", kNoValue, "force the software renderer"},
    {"maxframes", kValue, "N: end the run after N frames (exit status 3)"},
    {"input", kValue, "FILE: scripted input, one event per line"},
    {"autoclick", kNoValue, "press the decide key whenever the script waits for a click"},
    {"dumpvars", kValue, "FILE: on exit, write every variable as name=value lines"},
    {"shot", kValue, "FILE.png: on exit, write the last composed frame"},
    {"audiodump", kValue, "FILE.wav: headless, write what the mixer mixed"},
    {"dev", kNoValue, "developer mode: warnings on the terminal, errors in the window, Shift+R reloads"},
    {"watch", kNoValue, "with -dev: reload whenever a script file of the game is saved"},
    {"scale", kValue, "N: headless, compose at N times the game's size (-shot writes that frame)"},
    {"p", kOptionalValue, "screen-saver preview (ends at once)"},
    {"s", kNoValue, "screen-saver full-screen run"},
    {"P", kOptionalValue, nullptr},
    {"S", kNoValue, nullptr},
    {"help", kNoValue, "print this list and exit"},
    {"version", kNoValue, "print the engine's version and exit"},
    {"-help", kNoValue, nullptr},
    {"-version", kNoValue, nullptr},
    {"h", kNoValue, nullptr},
};

// A linear search over the table. Names are compared case-sensitively, so "p" and "P" are separate
// rows.
const Switch* FindSwitch(const std::string& name) {
    for (const Switch& s : kSwitches)
        if (name == s.name) return &s;
    return nullptr;
}

// Larger frames only cost memory: 8 × 800 × 600 is already beyond any display.
constexpr long kMaxScale = 8;

// An empty key is not positional; "12" is positional, and "1a" is not.
bool IsPositional(const std::string& key) {
    return !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string CRunOptions::FormatSwitchHelp() {
    std::string out;
    for (const Switch& s : kSwitches) {
        if (!s.help) continue;
        std::string name = std::string("  -") + s.name;
        // Pads the name to a 14-character column and always leaves at least one space. "  -fsr" (6
        // characters) becomes 14 characters, while a name of 14 or more gets a single space after
        // it.
        name.resize(std::max<size_t>(name.size() + 1, 14), ' ');
        out += name + s.help + "\n";
    }
    return out;
}

// The first loop only diagnoses problems and never stops early, so one run lists all of them. The
// reads below then look each switch up on their own.
CRunOptions CRunOptions::FromArguments(const std::map<std::string, std::string>& args,
                                       std::vector<std::string>* problems) {
    CRunOptions o;
    auto has = [&](const char* key) { return args.count(key) != 0; };
    // at() is called only after has() has found the key, so it does not throw here.
    auto value = [&](const char* key) { return args.at(key); };
    // With a null problems vector every warning is dropped and parsing still completes.
    auto warn = [&](const std::string& text) {
        if (problems) problems->push_back(text);
    };
    for (const auto& [key, item] : args) {
        if (IsPositional(key)) {
            // Key "0" passes silently; any other digit-only key is reported as a stray item.
            if (key != "0")
                warn("\"" + item + "\" is neither a switch nor the game folder (give one folder)");
            continue;
        }
        const Switch* known = FindSwitch(key);
        if (!known) {
            warn("unknown switch -" + key);
        } else if (known->value == kNoValue && !item.empty()) {
            // The parser hands a switch the item after it: "-headless mygame" loses the folder.
            warn("-" + key + " takes no value, but \"" + item +
                 "\" follows it (give the game folder before the switches)");
        } else if (known->value == kValue && item.empty()) {
            warn("-" + key + " needs a value");
        }
    }
    o.headless = has("headless");
    o.autoClick = has("autoclick");
    o.forceSoftware = has("fsr");
    o.developer = has("dev");
    o.watch = has("watch");
    // -watch is still recorded when -dev is missing; only the warning marks it.
    if (o.watch && !o.developer) warn("-watch works only with -dev");
    if (has("renderer")) {
        o.renderer = value("renderer");
        // An empty value is not warned about again here, because the table check above already
        // reported it as missing.
        if (!o.renderer.empty() && o.renderer != "gl" && o.renderer != "soft")
            warn("-renderer takes gl or soft, not \"" + o.renderer + "\"");
    }
    if (has("maxframes")) {
        const std::string& v = value("maxframes");
        char* end = nullptr;
        // errno is cleared first so that an ERANGE below can only come from this strtoull call.
        errno = 0;
        // strtoull accepts a leading minus and wraps the result, so a leading '-' is rejected
        // separately. Otherwise "-5" would become a huge frame count.
        unsigned long long n = std::strtoull(v.c_str(), &end, 10);
        if (v.empty()) {
            // already reported as missing
        } else if (v[0] == '-' || *end != '\0' || errno == ERANGE || n == 0)
            warn("-maxframes needs a positive number of frames, not \"" + v + "\"");
        else
            o.maxFrames = n;
    }
    if (has("input")) {
        std::string path = value("input");
        // The path is made absolute now, against the directory the process started in: "a.txt" run
        // from /work becomes /work/a.txt. An empty value stays empty, which leaves scripted input
        // off.
        if (!path.empty() && path[0] != '/') path = Platform::GetCurrentDirectory() + "/" + path;
        o.inputFile = path;
    }
    if (has("audiodump")) {
        // The same absolute-path rule as -input, but here an empty value or a visible window
        // leaves audioDump empty.
        std::string path = value("audiodump");
        if (path.empty())
            warn("-audiodump needs a file name");
        else if (!o.headless)
            // A real sound card keeps its own time; only the fixed clock gives the same samples each run.
            warn("-audiodump works only with -headless; no sound is written");
        else
            o.audioDump = path[0] == '/' ? path : Platform::GetCurrentDirectory() + "/" + path;
    }
    if (has("scale")) {
        const std::string& v = value("scale");
        char* end = nullptr;
        // strtol leaves end at the first unparsed character, so "2x" fails the *end check and "9"
        // fails the range check.
        const long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty()) {
            // already reported as missing
        } else if (*end != '\0' || n < 1 || n > kMaxScale) {
            warn("-scale needs a whole number from 1 to " + std::to_string(kMaxScale) + ", not \"" + v +
                 "\"");
        } else if (!o.headless) {
            // A visible window takes the size the player gives it; this one stands in for that.
            warn("-scale works only with -headless");
        } else {
            // n is within 1 to kMaxScale here, so the cast keeps its value.
            o.scale = static_cast<int>(n);
        }
    }
    return o;
}

// Checks run in priority order: a software request by switch or configuration beats -renderer gl,
// which beats the GPU probe. So -fsr together with -renderer gl gives false.
bool CRunOptions::WantsOpenGL() const {
    if (forceSoftware || renderer == "soft") return false;
    if (CDynamicVariables::GetInstance()->GetBool("ini.ForceSoftwareRender")) return false;
    if (renderer == "gl") return true;
    // Without a GPU, OpenGL would be a CPU rasteriser: the engine's own CPU path draws layers faster.
    return !headless && Platform::HasGpuDevice();
}

} // namespace velmora
