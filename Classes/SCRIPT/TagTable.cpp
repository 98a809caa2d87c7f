/*
 * Holds a static description of every script tag: its name, a short effect text and a list of
 * parameters, each with a kind and, where it applies, a file kind, allowed choices, an integer
 * range, a default and a required flag. The tables are constant arrays built once from constexpr
 * helpers and macros. Many tags share one parameter array. AllTags exposes the whole list. FindTag
 * finds a tag by name, FindTagParam finds one of its parameters, and TagValueProblem checks a
 * literal value against its parameter's kind and returns a message or an empty string.
 */
#include "SCRIPT/TagTable.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace velmora {

namespace {

using K = TagParamKind;
using FK = TagFileKind;

// Each helper fills a TagParam in its field order: name, kind, file kind, choice list, min, max,
// default, required. TagValueProblem never checks String values, so the zero range here is never
// used.
constexpr TagParam Str(const char* name, bool required = false) {
    return {name, K::String, FK::None, nullptr, 0, 0, nullptr, required};
}
// The default range is the whole int32 range, so an unbounded Int still rejects numbers beyond 32
// bits. For example, "3000000000" is reported as out of range.
constexpr TagParam Int(const char* name, int32_t min = INT32_MIN, int32_t max = INT32_MAX, const char* def = nullptr,
                       bool required = false) {
    return {name, K::Int, FK::None, nullptr, min, max, def, required};
}
// Flags are never required, and TagValueProblem does not check their values.
constexpr TagParam Flag(const char* name, const char* def = nullptr) {
    return {name, K::Flag, FK::None, nullptr, 0, 0, def, false};
}
// Values are checked by IsColor: decimal digits, or hex digits after "#" or "0x".
constexpr TagParam Color(const char* name) { return {name, K::Color, FK::None, nullptr, 0, 0, nullptr, false}; }
// `choices` is a '|'-separated list of exact, case-sensitive spellings, for example "init|add".
constexpr TagParam Choice(const char* name, const char* choices, bool required = false, const char* def = nullptr) {
    return {name, K::Choice, FK::None, choices, 0, 0, def, required};
}
// The file kind is stored for the table's readers; TagValueProblem does not check files.
constexpr TagParam File(const char* name, FK kind, bool required = false) {
    return {name, K::File, kind, nullptr, 0, 0, nullptr, required};
}
constexpr TagParam Label(const char* name) { return {name, K::Label, FK::None, nullptr, 0, 0, nullptr, false}; }
// A literal value must be a whole number; anything else must be written as a $-expression.
constexpr TagParam Expr(const char* name) { return {name, K::Expression, FK::None, nullptr, 0, 0, nullptr, false}; }

// Time upper bounds are the int32 maximum, so only negative times are rejected.
constexpr int32_t kMaxTime = INT32_MAX;

// Where a script goes: a file and a label in it; a handler tag instead, or a call that comes back.
#define VELMORA_EVENT_TARGET File("file", FK::Script), Label("label"), Flag("call", "0"), Str("handler")
// The property parameters of a layer (lyc, lyprop, anime frames).
#define VELMORA_LAYER_PROPERTIES                                                                                  \
    Int("left"), Int("top"), Int("alpha", 0, 255), Int("anchorx"), Int("anchory"), Int("rotate"), Int("xscale"),  \
        Int("yscale"), Flag("reversex"), Flag("reversey"), Flag("visible"), Str("clip"),                          \
        Choice("layermode", "normal|add|multiply|screen"), Int("clickablethreshold", 0, 256), Flag("draggable")

// "data" is required, because the tag's whole effect is the block written in it.
const TagParam kTag[] = {Str("data", true)};
// Shared by jump and call.
const TagParam kJump[] = {File("file", FK::Script), Label("label")};
const TagParam kLua[] = {Str("script")};
const TagParam kCallLua[] = {Str("function", true)};
// The module and method name the native function; param and result are optional.
const TagParam kCallNative[] = {Str("module", true), Str("method", true), Str("param"), Str("result")};
// Both values have small closed ranges: mode 0 to 2 and level 0 to 3.
const TagParam kDebug[] = {Int("mode", 0, 2), Int("level", 0, 3)};
const TagParam kDebugPrint[] = {Int("level", 0, 3, "0"), Str("data")};
const TagParam kDialog[] = {Str("title"), Str("message"), Str("varname"), Str("textfield")};
const TagParam kData[] = {Str("data")};
const TagParam kOpenBrowser[] = {Str("url", true)};
// The role is required and limited to 0 to 14.
const TagParam kKeyConfig[] = {Int("role", 0, 14, nullptr, true), Str("keys")};
const TagParam kMouse[] = {Int("left"), Int("top")};
const TagParam kAllow[] = {Flag("allow")};
const TagParam kRclick[] = {Flag("allow"), File("file", FK::Script)};
const TagParam kSaveFile[] = {Str("file")};
const TagParam kLoad[] = {Str("file"), Str("type")};
// `file` is the save file here, so the event target is a label of the current script.
const TagParam kUnison[] = {Str("file", true), Str("server", true), Str("appname"), Str("id"), Str("pass"),
                            Label("label"), Flag("call", "0"), Str("handler")};
// Width and height have only a lower bound of 0. The var_ values are unbounded Ints.
const TagParam kSlider[] = {Str("id", true), Str("var_name"), Int("var_min"), Int("var_max"), Int("var_now"),
                            Int("x"), Int("y"), Int("width", 0), Int("height", 0),
                            File("background_path", FK::Image), File("controller_path", FK::Image)};
// Shared by every tag that only names a target: uidel, lydel, lydrag, lytweendel and animedel.
const TagParam kId[] = {Str("id", true)};
// input and scenario default to "0". time has no default, and is limited only to 0 and up.
const TagParam kWait[] = {Int("input", 0, 2, "0"), Str("se"), Str("video"), Int("scenario", 0, 2, "0"),
                          Int("time", 0, kMaxTime)};
const TagParam kRp[] = {Flag("backlog")};
// Shared by fontdefault and font. "stack" defaults to "1", and size must be at least 1.
const TagParam kFont[] = {Flag("stack", "1"),   File("face", FK::Font), Int("size", 1),   Color("color"),
                          Int("left"),          Int("top"),          Int("width", 0),  Int("height", 0),
                          Int("alpha", 0, 255), Int("rubysize", 0),  Str("style"),     Str("align"),
                          Int("kerning"),       Int("rubykerning"),  Int("spacetop"),  Int("spacemiddle"),
                          Int("spacebottom"),   Int("rotate"),       Int("xscale"),    Int("yscale")};
// mode must be exactly "init" or "add".
const TagParam kSceTween[] = {Choice("mode", "init|add", true), Str("type"), Str("param"), Str("ease"),
                              Int("diff"), Int("msec", 0, kMaxTime), Int("delay", 0, kMaxTime),
                              Flag("randomdelay")};
const TagParam kProhibit[] = {Str("head"), Str("foot")};
const TagParam kIndent[] = {Str("pair"), Flag("nest")};
const TagParam kRuby[] = {Str("text")};
const TagParam kLink[] = {VELMORA_EVENT_TARGET};
const TagParam kChgmsg[] = {Str("id", true), Flag("stack"), Flag("layered")};
const TagParam kWriteBacklog[] = {Flag("mode")};
const TagParam kGlyph[] = {Str("layer"), Int("left"), Int("top"), Str("rplayer"), Int("rpleft"), Int("rptop"),
                           Flag("homing")};
const TagParam kIme[] = {Str("type"), Int("left"), Int("top"), Int("width", 0), Int("height", 0), Str("default"),
                         Str("varname")};
const TagParam kAutomode[] = {Flag("allow"), Str("layer"), Flag("stopbyclick"), Flag("stopbystop"), Str("syncse")};
const TagParam kSkip[] = {Flag("allow"), Flag("unread")};
const TagParam kHide[] = {Flag("allow"), Str("window")};
const TagParam kBacklog[] = {Flag("allow"), Flag("includefont"), Str("messagelayer"), Str("layer"), Str("hide"),
                             Flag("clear")};
// The command must be one of the listed player commands, spelled exactly.
const TagParam kExec[] = {Choice("command", "rclick|hide|backlog|automode|skip|fullscreen", true)};
// Both id and file are required; mask is optional. The shared layer properties follow.
const TagParam kLyc[] = {Str("id", true), File("file", FK::Image, true), File("mask", FK::Image),
                         VELMORA_LAYER_PROPERTIES};
const TagParam kLyprop[] = {Str("id", true), VELMORA_LAYER_PROPERTIES};
const TagParam kLyedit[] = {Str("id", true), Str("mode")};
// The tweenable properties are a fixed Choice list. loop, repeat and yoyo accept -1 and up.
const TagParam kLytween[] = {Str("id", true), Choice("param", "left|top|alpha|rotate|xscale|yscale", true),
                             Int("from"), Int("to"), Int("msec", 0, kMaxTime), Int("delay", 0, kMaxTime),
                             Str("ease"), Int("loop", -1), Int("repeat", -1), Int("yoyo", -1), Flag("delete"),
                             Flag("sync")};
// mode and id are required. Each frame may carry a file, a mask, a time and layer properties.
const TagParam kAnime[] = {Choice("mode", "init|add|end", true), Str("id", true), File("file", FK::Image),
                           File("mask", FK::Image), Int("time", 0, kMaxTime), VELMORA_LAYER_PROPERTIES};
// Either id or key picks the target. The event target parameters say where to go, and penetration
// is a flag.
const TagParam kSetOn[] = {Str("id"), Str("key"), VELMORA_EVENT_TARGET, Flag("penetration")};
const TagParam kDelOn[] = {Str("id"), Str("key")};
// type is a Choice of the texts "0", "1" and "2", so only those exact spellings pass, and "00" is
// rejected. vague is 0 to 255.
const TagParam kTrans[] = {Choice("type", "0|1|2", true), Int("time", 0, kMaxTime), File("rule", FK::Image),
                           Int("vague", 0, 255), Int("input", 0, 2)};
const TagParam kSaveSs[] = {Str("file", true), Int("width", 1), Int("height", 1)};
// Shared by splay, sfadein and sxfade. gain defaults to "1000", its maximum.
const TagParam kBgmPlay[] = {File("file", FK::Sound, true), Flag("loop", "1"), Int("time", 0, kMaxTime, "0"),
                             Int("gain", 0, 1000, "1000")};
const TagParam kBgmStop[] = {Int("time", 0, kMaxTime, "0")};
const TagParam kBgmFade[] = {Int("time", 0, kMaxTime, "0"), Int("gain", 0, 1000, "0")};
// Shared by seplay, sefadein and voice.
const TagParam kSePlay[] = {Str("id"), File("file", FK::Sound, true), Flag("loop", "0"),
                            Int("time", 0, kMaxTime, "0"), Flag("skippable")};
const TagParam kSeStop[] = {Str("id"), Int("time", 0, kMaxTime, "0")};
const TagParam kVideo[] = {Str("id"), File("file", FK::Movie, true), Int("skip", 0, 2, "1"), Flag("loop")};
const TagParam kVar[] = {Str("name"), Str("data"), Str("system")};
// The estimate parameter is an Expression: a literal number, or a value that starts with '$'.
const TagParam kEstimate[] = {Expr("estimate")};
// src, dst and target are plain strings. Only command is checked.
const TagParam kFile[] = {Choice("command", "copy|delete|clear_cache", true), Str("src"), Str("dst"), Str("target")};
const TagParam kHttp[] = {Str("url", true), Str("filename"), Str("varname_code"), Str("varname_data"),
                          Int("timeout", 0), VELMORA_EVENT_TARGET};
// macroadd takes a script file, while macrodel only names it as a string.
const TagParam kMacroAdd[] = {File("file", FK::Script, true)};
const TagParam kMacroDel[] = {Str("file", true)};

#undef VELMORA_EVENT_TARGET
#undef VELMORA_LAYER_PROPERTIES

// The count comes from the array's size, so `params` must be an array and not a pointer.
#define VELMORA_TAG(name, effect, params, open) {name, effect, params, sizeof params / sizeof params[0], open}
// A tag without parameters: FindTagParam finds nothing in it for any name.
#define VELMORA_BARE(name, effect) {name, effect, nullptr, 0, false}
// The name is made by joining string literals, so "seton" and "click" become "setonclick".
#define VELMORA_EVENT(event)                                                                                     \
    VELMORA_TAG("seton" event, "run a script, a call or a handler tag on this event", kSetOn, true)
// The same joining gives "delonclick" and the other delete tags.
#define VELMORA_EVENT_DEL(event) VELMORA_TAG("delon" event, "remove the handler of this event", kDelOn, false)
// One list of event names, applied once with each macro, gives every event both a seton tag and a
// delon tag.
#define VELMORA_EVENTS(X)                                                                                        \
    X("click"), X("rollover"), X("rollout"), X("dragin"), X("drag"), X("dragout"), X("push"), X("automodein"),     \
        X("automodeout"), X("commandskipin"), X("commandskipout"), X("controlskipin"), X("controlskipout"),        \
        X("hidein"), X("hideout"), X("backlogin"), X("backlogout"), X("dirchg"), X("soundfinish")

// FindTag's map is built from this array. If two entries shared a name, emplace would keep the
// first one.
const TagInfo kTags[] = {
    VELMORA_TAG("tag", "execute one block written in text form", kTag, false),
    VELMORA_BARE("stop", "start the click-wait effects and stop until the script is resumed"),
    VELMORA_TAG("jump", "continue at a file and label", kJump, false),
    VELMORA_TAG("call", "call a file and label; return comes back", kJump, false),
    VELMORA_BARE("return", "return from a call (ends the game with nothing to return to)"),
    VELMORA_BARE("exit", "end the game"),
    VELMORA_TAG("lua", "Lua code up to [/lua], run when the file is loaded", kLua, false),
    VELMORA_TAG("calllua", "call a Lua function with the tag's parameters", kCallLua, true),
    VELMORA_TAG("callnative", "call a function of a native library", kCallNative, false),
    VELMORA_TAG("debug", "change the diagnostic mode and level", kDebug, false),
    VELMORA_TAG("debugprint", "write a line to the diagnostic log", kDebugPrint, false),
    VELMORA_TAG("print", "text for the message layer, as if written in the script", kData, false),
    VELMORA_BARE("debugreload", "reload every script, keeping the block index"),
    VELMORA_TAG("dialog", "a modal dialog", kDialog, false),
    VELMORA_TAG("caption", "the window title", kData, false),
    VELMORA_TAG("statusbar", "nothing", kData, true),
    VELMORA_TAG("direction", "nothing", kData, true),
    VELMORA_TAG("openbrowser", "open a URL in the browser", kOpenBrowser, false),
    VELMORA_TAG("keyconfig", "bind keys to a role", kKeyConfig, false),
    VELMORA_TAG("mouse", "move the mouse pointer", kMouse, false),
    VELMORA_TAG("autosave", "autosave settings", kAllow, true),
    VELMORA_TAG("rclick", "right-click subroutine settings", kRclick, false),
    VELMORA_TAG("save", "save to a slot file", kSaveFile, true),
    VELMORA_TAG("load", "load a slot file", kLoad, true),
    VELMORA_TAG("unison", "keep a save in step with a server", kUnison, true),
    VELMORA_BARE("reset", "restart the game from its boot script"),
    VELMORA_TAG("slider", "a slider bound to a variable", kSlider, true),
    VELMORA_TAG("uidel", "delete a slider or text field", kId, false),
    VELMORA_BARE("@", "wait for a click"),
    VELMORA_TAG("wait", "wait for a time, a sound, a movie or the text", kWait, false),
    VELMORA_BARE("rt", "line break"),
    VELMORA_TAG("rp", "new page", kRp, false),
    VELMORA_BARE("scein", "play the message layer's show tweens"),
    VELMORA_BARE("sceout", "play the message layer's hide tweens"),
    VELMORA_TAG("fontdefault", "set the default font property", kFont, true),
    VELMORA_BARE("fontinit", "return to the default font property"),
    VELMORA_TAG("font", "change the font property (any property key)", kFont, true),
    VELMORA_BARE("/font", "return to the font before"),
    VELMORA_TAG("scetween", "edit a text tween list", kSceTween, false),
    VELMORA_TAG("prohibit", "line-break rules: characters not at line head or foot", kProhibit, false),
    VELMORA_TAG("indent", "bracket pairs that indent wrapped lines", kIndent, false),
    VELMORA_TAG("ruby", "ruby text over the following characters", kRuby, false),
    VELMORA_BARE("/ruby", "end of the ruby base"),
    VELMORA_TAG("link", "begin a text link", kLink, true),
    VELMORA_BARE("/link", "end a text link"),
    VELMORA_BARE("linkreset", "enable the links"),
    VELMORA_BARE("linkenable", "enable the links"),
    VELMORA_BARE("linkdisable", "disable the links"),
    VELMORA_TAG("chgmsg", "write into another message layer", kChgmsg, false),
    VELMORA_BARE("/chgmsg", "return to the message layer before"),
    VELMORA_TAG("writebacklog", "whether pages go to the backlog", kWriteBacklog, false),
    VELMORA_TAG("glyph", "the click-wait glyph", kGlyph, false),
    VELMORA_TAG("ime", "a text field; waits for Enter", kIme, false),
    VELMORA_TAG("automode", "automode settings", kAutomode, false),
    VELMORA_TAG("skip", "skip settings", kSkip, false),
    VELMORA_TAG("hide", "hide settings", kHide, false),
    VELMORA_TAG("backlog", "backlog settings", kBacklog, false),
    VELMORA_TAG("exec", "run a player command", kExec, false),
    VELMORA_TAG("lyc", "create a layer from an image (and layer properties)", kLyc, true),
    VELMORA_TAG("lydel", "delete a layer and its children", kId, false),
    VELMORA_TAG("lyprop", "change layer properties", kLyprop, true),
    VELMORA_TAG("lyedit", "edit a layer's pixels", kLyedit, true),
    VELMORA_TAG("lydrag", "layer dragging", kId, true),
    VELMORA_TAG("lytween", "tween a layer property", kLytween, false),
    VELMORA_TAG("lytweendel", "finish a layer's tweens", kId, false),
    VELMORA_BARE("tweenset", "begin a tween sequence"),
    VELMORA_BARE("/tweenset", "end a tween sequence"),
    VELMORA_TAG("anime", "frame animation (and layer properties)", kAnime, true),
    VELMORA_TAG("animedel", "delete an animation", kId, false),
    VELMORA_EVENTS(VELMORA_EVENT),
    VELMORA_EVENTS(VELMORA_EVENT_DEL),
    VELMORA_BARE("flip", "show the layers as they now are"),
    VELMORA_TAG("trans", "show the layers through a transition", kTrans, false),
    VELMORA_BARE("takess", "capture the screen"),
    VELMORA_TAG("savess", "save the capture as a PNG in the save folder", kSaveSs, false),
    VELMORA_TAG("splay", "play music", kBgmPlay, false),
    VELMORA_TAG("sfadein", "fade music in", kBgmPlay, false),
    VELMORA_TAG("sfadeout", "fade music out", kBgmStop, false),
    VELMORA_TAG("sstop", "stop music", kBgmStop, false),
    VELMORA_TAG("sxfade", "cross-fade to other music", kBgmPlay, false),
    VELMORA_TAG("sfade", "change the music's volume", kBgmFade, false),
    VELMORA_TAG("seplay", "play a sound effect on a channel", kSePlay, false),
    VELMORA_TAG("sefadein", "fade a sound effect in", kSePlay, false),
    VELMORA_TAG("sefadeout", "fade a sound effect out", kSeStop, false),
    VELMORA_TAG("sestop", "stop a sound effect", kSeStop, false),
    VELMORA_TAG("voice", "play a voice (kept in the backlog)", kSePlay, false),
    VELMORA_BARE("/voice", "end of the voiced text"),
    VELMORA_TAG("video", "play a movie", kVideo, false),
    VELMORA_TAG("vibrate", "nothing", kData, true),
    VELMORA_TAG("var", "set a variable or call a system function", kVar, true),
    VELMORA_TAG("if", "run what follows when the expression is not 0", kEstimate, false),
    VELMORA_BARE("else", "the branch when no condition held"),
    VELMORA_TAG("elseif", "another condition", kEstimate, false),
    VELMORA_BARE("/if", "end of the condition"),
    VELMORA_TAG("loop", "repeat up to /loop while the expression is not 0", kEstimate, false),
    VELMORA_BARE("/loop", "end of the loop"),
    VELMORA_TAG("file", "copy or delete a file in the save folder", kFile, false),
    VELMORA_TAG("httpget", "an HTTP GET request", kHttp, true),
    VELMORA_TAG("httppost", "an HTTP POST request (keyN, valueN, fileN fields)", kHttp, true),
    VELMORA_TAG("macroadd", "add a macro file", kMacroAdd, false),
    VELMORA_TAG("macrodel", "remove a macro file", kMacroDel, false),
};

#undef VELMORA_TAG
#undef VELMORA_BARE
#undef VELMORA_EVENT
#undef VELMORA_EVENT_DEL
#undef VELMORA_EVENTS

// A value beginning with '$' is an expression, and TagValueProblem passes it without a check.
bool StartsWithDollar(std::string_view v) { return !v.empty() && v[0] == '$'; }

// Accepts "#RRGGBB"-style hex, "0x" or "0X" hex, or plain decimal digits. Neither the digit count
// nor a sign is allowed for. For example, "ff8800" without a prefix fails, because it is read as
// decimal.
bool IsColor(std::string_view v) {
    if (v.empty()) return false;
    size_t i = 0;
    int base = 10;
    if (v[0] == '#') {
        i = 1;
        base = 16;
    } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        i = 2;
        base = 16;
    }
    // A lone "#" has no digits after the prefix, so it is not a colour.
    if (i >= v.size()) return false;
    for (; i < v.size(); ++i) {
        const char c = v[i];
        const bool digit = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(base == 16 && hex)) return false;
    }
    return true;
}

} // namespace

// The returned pointer is to a static array and stays valid for the whole program.
const TagInfo* AllTags(size_t& count) {
    count = sizeof kTags / sizeof kTags[0];
    return kTags;
}

// The map is built on the first call, and a function-local static is initialised only once. Its
// string_view keys point at the string literals in kTags, so they stay valid. Lookup is exact and
// case-sensitive.
const TagInfo* FindTag(std::string_view name) {
    static const std::unordered_map<std::string_view, const TagInfo*> byName = [] {
        std::unordered_map<std::string_view, const TagInfo*> m;
        for (const TagInfo& t : kTags) m.emplace(t.name, &t);
        return m;
    }();
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

// A linear search in declared order that returns the first parameter with exactly this name, or
// null.
const TagParam* FindTagParam(const TagInfo& tag, std::string_view name) {
    for (uint8_t i = 0; i < tag.paramCount; ++i)
        if (name == tag.params[i].name) return &tag.params[i];
    return nullptr;
}

// Allows leading spaces or tabs and one sign, then requires only digits up to the end. "12px", "+"
// and "" all fail. ReadScriptInt also skips other blanks and stops at the first non-digit, so it
// would read "12px" as 12.
bool IsDecimalInteger(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    // Reached with nothing left after blanks or a sign, so there are no digits at all.
    if (i == v.size()) return false;
    for (; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}

// An empty result means the value is acceptable. Only Int, Expression, Color and Choice values are
// checked; every other kind passes.
std::string TagValueProblem(const TagParam& param, std::string_view value) {
    if (StartsWithDollar(value)) return {};
    switch (param.kind) {
    case K::Int: {
        if (!IsDecimalInteger(value)) return "\"" + std::string(value) + "\" is not a number";
        // Digits past the range of a long long are out of any range the table gives.
        errno = 0;
        // The value is copied so strtoll gets a terminated string. For Int("alpha", 0, 255), "300"
        // gives "\"300\" is out of range (0 to 255)".
        const long long n = std::strtoll(std::string(value).c_str(), nullptr, 10);
        // A number too large even for long long sets ERANGE, and is reported as out of range like
        // any other.
        if (errno == ERANGE || n < param.min || n > param.max)
            return "\"" + std::string(value) + "\" is out of range (" + std::to_string(param.min) + " to " +
                   std::to_string(param.max) + ")";
        return {};
    }
    // A literal must be a whole number. For "a+1", the message suggests writing "$a+1".
    case K::Expression:
        if (!IsDecimalInteger(value))
            return "\"" + std::string(value) + "\" is not a number (write an expression as $" + std::string(value) +
                   ")";
        return {};
    case K::Color:
        if (!IsColor(value)) return "\"" + std::string(value) + "\" is not a colour (0xRRGGBB, #RRGGBB or decimal)";
        return {};
    // Compares the value with each '|'-separated piece in turn. For example, "multiply" matches
    // the third piece of "normal|add|multiply|screen".
    case K::Choice: {
        std::string_view rest = param.choices;
        while (!rest.empty()) {
            const size_t bar = rest.find('|');
            // When no '|' remains, substr(0, npos) is the last whole piece.
            if (rest.substr(0, bar) == value) return {};
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
        // The message lists the choices with commas, for example "init,add,end".
        std::string list(param.choices);
        for (char& c : list)
            if (c == '|') c = ',';
        return "\"" + std::string(value) + "\" is not one of " + list;
    }
    // String, Flag, File and Label values are accepted as they are.
    default:
        return {};
    }
}

} // namespace velmora
