/*
 * Turns an input script into a list of timed actions and later posts them as platform events.
 * `Parse` (directly or through `Load`) fills `m_actions` and rewinds the `m_next` cursor, and each
 * frame `Inject` posts every action whose frame has come and advances the cursor. Because the list
 * is sorted by frame, a call with a later frame carries on where the last one stopped, and frames
 * skipped between calls are caught up at once. Parsing again starts the script over.
 */
#include "APP/CScriptedInput.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "APP/CInput.h"

namespace velmora {

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// True on failure. A leading digit is required because `strtoull` would also accept a sign or
// leading blanks and turn "-1" into a huge frame. Any trailing character ("12x") or a value past
// 64 bits (ERANGE) is refused.
bool ParseFrame(const std::string& s, uint64_t& out) {
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return true;
    char* end = nullptr;
    // `strtoull` sets errno only on overflow, so a stale ERANGE from an earlier call would
    // otherwise refuse a good number.
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return true;
    out = v;
    return false;
}

// True on failure. A sign is allowed here, and the range of plus or minus 1,000,000 keeps the cast
// to int32_t exact.
bool ParseCoordinate(const std::string& s, int32_t& out) {
    if (s.empty()) return true;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < -1000000 || v > 1000000) return true;
    out = static_cast<int32_t>(v);
    return false;
}

// The codes match those of "lbutton", "rbutton" and "mbutton" in the key table. The caller
// lowercases the name first.
int32_t ButtonFromName(const std::string& name) {
    if (name == "left") return 1;
    if (name == "right") return 2;
    if (name == "middle") return 4;
    return -1;
}

struct NamedKey {
    const char* name;
    int32_t vk;
};

const NamedKey kKeyNames[] = {
    {"backspace", 8}, {"tab", 9},       {"enter", 13},   {"return", 13}, {"shift", 16},  {"ctrl", 17},
    {"control", 17},  {"alt", 18},      {"pause", 19},   {"esc", 27},    {"escape", 27}, {"space", 32},
    {"pageup", 33},   {"pagedown", 34}, {"end", 35},     {"home", 36},   {"left", 37},   {"up", 38},
    {"right", 39},    {"down", 40},     {"insert", 45},  {"delete", 46}, {"lbutton", 1}, {"rbutton", 2},
    {"mbutton", 4},   {"lshift", 160},  {"rshift", 161}, {"lctrl", 162}, {"rctrl", 163}, {"lalt", 164},
    {"ralt", 165},
};

const NamedKey kPadNames[] = {
    {"a", Platform::kPadA},
    {"b", Platform::kPadB},
    {"x", Platform::kPadX},
    {"y", Platform::kPadY},
    {"back", Platform::kPadBack},
    {"start", Platform::kPadStart},
    {"leftstick", Platform::kPadLeftStick},
    {"rightstick", Platform::kPadRightStick},
    {"leftshoulder", Platform::kPadLeftShoulder},
    {"rightshoulder", Platform::kPadRightShoulder},
    {"lefttrigger", Platform::kPadLeftTrigger},
    {"righttrigger", Platform::kPadRightTrigger},
    {"dpup", Platform::kPadDpadUp},
    {"dpdown", Platform::kPadDpadDown},
    {"dpleft", Platform::kPadDpadLeft},
    {"dpright", Platform::kPadDpadRight},
    {"stickup", Platform::kPadStickUp},
    {"stickdown", Platform::kPadStickDown},
    {"stickleft", Platform::kPadStickLeft},
    {"stickright", Platform::kPadStickRight},
};

// What follows the command word of a line (the words before it are known to be there), without
// the blanks around it.
std::string RestAfterWords(const std::string& line, int words) {
    // Each pass skips the blanks before a word and then the word itself. npos means the line ended
    // inside the words, which leaves nothing after them. With `words` 0 this only trims, so "10
    // text  hi there " with 2 gives "hi there".
    size_t p = 0;
    for (int i = 0; i < words; ++i) {
        p = line.find_first_not_of(" \t\r", p);
        p = line.find_first_of(" \t\r", p);
        if (p == std::string::npos) return std::string();
    }
    size_t begin = line.find_first_not_of(" \t\r", p);
    if (begin == std::string::npos) return std::string();
    size_t end = line.find_last_not_of(" \t\r");
    return line.substr(begin, end - begin + 1);
}

// A leading double-quoted string (quotes removed) or the first word; `rest` gets what follows.
// True when a quote is not closed.
bool TakeString(const std::string& text, std::string& out, std::string& rest) {
    // A quoted string keeps its spaces and may be empty (`""`). Whatever follows the closing quote
    // goes to `rest` with its blanks, so `"a b" 3` gives "a b" and " 3".
    if (!text.empty() && text[0] == '"') {
        size_t close = text.find('"', 1);
        if (close == std::string::npos) return true;
        out = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        return false;
    }
    // Without a quote, the word ends at the first blank; npos leaves `rest` empty.
    size_t end = text.find_first_of(" \t");
    out = text.substr(0, end);
    rest = end == std::string::npos ? std::string() : text.substr(end);
    return false;
}

} // namespace

// Case is ignored. All digits means a code: one digit is the digit key ("7" gives '7', that is
// 55), while two or three digits are the code itself ("07" gives 7, "300" gives -1).
int32_t CScriptedInput::KeyCodeFromName(const std::string& rawName) {
    std::string name = Lower(rawName);
    if (name.empty()) return -1;
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // More than three digits cannot be 255 or less, and the check also keeps `atoi` far from
        // overflow.
        if (name.size() > 3) return -1;
        int32_t code = std::atoi(name.c_str());
        // A single digit is the digit key, as a single letter is the letter key.
        if (name.size() == 1) return '0' + code;
        return code <= 255 ? code : -1;
    }
    // A single letter is its uppercase character code: "a" gives 65.
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return 'A' + (name[0] - 'a');
    // F1 to F24 map to 112 to 135, so "f5" gives 116. "f", "f0" and "f1x" fail this test and fall
    // through to the name table.
    if (name[0] == 'f' && name.size() <= 3) {
        int32_t n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 24 && name.find_first_not_of("0123456789", 1) == std::string::npos) return 111 + n;
    }
    for (const NamedKey& k : kKeyNames)
        if (name == k.name) return k.vk;
    return -1;
}

int32_t CScriptedInput::PadKeyFromName(const std::string& rawName) {
    const std::string name = Lower(rawName);
    for (const NamedKey& k : kPadNames)
        if (name == k.name) return k.vk;
    return -1;
}

// A file that cannot be opened also drops the actions already loaded, so an earlier script does
// not keep playing. Malformed lines are only reported by `Parse`, so they still return false.
bool CScriptedInput::Load(const std::string& path, const Logger& log) {
    // Read in binary mode, so CRLF files keep a '\r' at the end of each line; the word splitting
    // and the blank trimming below both treat it as a blank.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (log) log(path + ": cannot read the input script");
        m_actions.clear();
        m_next = 0;
        return true;
    }
    std::stringstream text;
    text << in.rdbuf();
    Parse(text.str(), path, log);
    return false;
}

void CScriptedInput::Parse(const std::string& text, const std::string& name, const Logger& log) {
    m_actions.clear();
    m_next = 0;
    std::istringstream lines(text);
    std::string raw;
    int32_t lineNumber = 0;
    while (std::getline(lines, raw)) {
        ++lineNumber;
        // The comment is cut off before anything else is read, which is why typed text can never
        // contain '#'.
        std::string line = raw.substr(0, raw.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty()) continue;

        auto bad = [&](const std::string& reason) {
            // The '\r' left by a CRLF file is removed only so that the logged line prints cleanly.
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            if (log) log(name + "(" + std::to_string(lineNumber) + "): " + reason + ", line ignored: " + raw);
        };
        Action a;
        a.line = lineNumber;
        // Every command needs at least the frame and the command word. Actions are collected in
        // `out` and kept only if the whole line is valid.
        if (w.size() < 2 || ParseFrame(w[0], a.frame)) {
            bad("a line starts with a frame number and a command");
            continue;
        }
        std::string verb = Lower(w[1]);
        std::vector<Action> out;
        if (verb == "click" || verb == "down" || verb == "up" || verb == "move") {
            bool withButton = verb != "move";
            // The mouse commands take four words, and the three that press or release may add a
            // fifth for the button. A button given to "move" is refused.
            if (w.size() != 4 && !(withButton && w.size() == 5)) {
                bad(verb + " takes X Y" + std::string(withButton ? " [left|right|middle]" : ""));
                continue;
            }
            if (ParseCoordinate(w[2], a.x) || ParseCoordinate(w[3], a.y)) {
                bad("coordinates must be whole numbers");
                continue;
            }
            int32_t button = w.size() == 5 ? ButtonFromName(Lower(w[4])) : 1;
            if (button < 0) {
                bad("unknown button \"" + w[4] + "\"");
                continue;
            }
            // The Move is pushed before `vk` is set, so it carries 0 and puts the pointer at the
            // point before any press. "5 click 10 20" gives three actions at frame 5: Move, then
            // ButtonDown and ButtonUp with vk 1.
            a.kind = Kind::Move;
            out.push_back(a);
            a.vk = button;
            if (verb == "click" || verb == "down") {
                a.kind = Kind::ButtonDown;
                out.push_back(a);
            }
            if (verb == "click" || verb == "up") {
                a.kind = Kind::ButtonUp;
                out.push_back(a);
            }
        } else if (verb == "key" || verb == "keydown" || verb == "keyup" || verb == "pad" ||
                   verb == "paddown" || verb == "padup") {
            // Pad buttons use the same KeyDown and KeyUp kinds as keys; only the code tells them
            // apart.
            const bool pad = verb.compare(0, 3, "pad") == 0;
            if (w.size() != 3) {
                bad(verb + (pad ? " takes one button name" : " takes one key name or code"));
                continue;
            }
            a.vk = pad ? PadKeyFromName(w[2]) : KeyCodeFromName(w[2]);
            if (a.vk < 0) {
                bad(std::string(pad ? "unknown button" : "unknown key") + " \"" + w[2] + "\"");
                continue;
            }
            if (verb != "keyup" && verb != "padup") {
                a.kind = Kind::KeyDown;
                out.push_back(a);
            }
            if (verb != "keydown" && verb != "paddown") {
                a.kind = Kind::KeyUp;
                out.push_back(a);
            }
        } else if (verb == "wheel") {
            // A missing or extra word leaves `dir` empty, so it fails the same test as an unknown
            // direction.
            std::string dir = w.size() == 3 ? Lower(w[2]) : "";
            if (dir != "up" && dir != "down") {
                bad("wheel takes up or down");
                continue;
            }
            a.kind = Kind::Wheel;
            a.wheelUp = dir == "up";
            out.push_back(a);
        } else if (verb == "text") {
            // The text is cut from the line itself rather than from the split words, so inner
            // spaces survive. Unquoted, it is the rest of the line as written; quoted, nothing but
            // blanks may follow the closing quote ("a" b is refused).
            std::string body = RestAfterWords(line, 2), tail;
            bool quoted = !body.empty() && body[0] == '"';
            if (body.empty() ||
                (quoted && (TakeString(body, a.text, tail) || !RestAfterWords(tail, 0).empty()))) {
                bad("text takes the text to type (in double quotes to keep spaces)");
                continue;
            }
            if (!quoted) a.text = body;
            a.kind = Kind::Text;
            out.push_back(a);
        } else if (verb == "compose") {
            std::string tail;
            std::vector<std::string> numbers;
            std::string body = RestAfterWords(line, 2);
            // Example: `8 compose "ka" 2` gives text "ka", editStart 2 and editLength 0. `8
            // compose "" 0` is accepted as an empty composition.
            bool broken = body.empty() || TakeString(body, a.text, tail);
            std::istringstream rest(tail);
            for (std::string word; rest >> word;)
                numbers.push_back(word);
            if (broken || numbers.empty() || numbers.size() > 2 || ParseCoordinate(numbers[0], a.editStart) ||
                (numbers.size() == 2 && ParseCoordinate(numbers[1], a.editLength)) || a.editStart < 0 ||
                a.editLength < 0) {
                bad("compose takes STRING CURSOR [LENGTH]");
                continue;
            }
            a.kind = Kind::Compose;
            out.push_back(a);
        } else {
            bad("unknown command \"" + w[1] + "\"");
            continue;
        }
        // Only a line that passed every check reaches this point, so a bad line adds nothing.
        m_actions.insert(m_actions.end(), out.begin(), out.end());
    }
    // The sort is stable, so actions within a frame keep their file order and a click's Move still
    // comes before its press and release.
    std::stable_sort(m_actions.begin(), m_actions.end(),
                     [](const Action& l, const Action& r) { return l.frame < r.frame; });
}

void CScriptedInput::Inject(uint64_t frame, Platform::WindowId window, const CInput& input) {
    // The `<=` test posts overdue actions too. `m_next` only grows, so each action is posted once
    // per parse.
    while (m_next < m_actions.size() && m_actions[m_next].frame <= frame) {
        const Action& a = m_actions[m_next++];
        Platform::Event e;
        e.window = window;
        e.vk = a.vk;
        // Every event gets the mapped point, including key and text events, whose x and y stay at
        // 0 before mapping.
        CPoint client = input.LogicalToClient(a.x, a.y);
        e.x = client.x;
        e.y = client.y;
        switch (a.kind) {
        case Kind::Move:
            e.type = Platform::EventType::MouseMove;
            break;
        case Kind::ButtonDown:
            e.type = Platform::EventType::ButtonDown;
            break;
        case Kind::ButtonUp:
            e.type = Platform::EventType::ButtonUp;
            break;
        case Kind::KeyDown:
            e.type = Platform::EventType::KeyDown;
            break;
        case Kind::KeyUp:
            e.type = Platform::EventType::KeyUp;
            break;
        case Kind::Wheel:
            e.type = Platform::EventType::MouseWheel;
            // Each wheel action is one notch: +1 up, -1 down.
            e.wheel = a.wheelUp ? 1 : -1;
            break;
        case Kind::Text:
            e.type = Platform::EventType::TextInput;
            e.text = a.text;
            break;
        case Kind::Compose:
            e.type = Platform::EventType::TextEditing;
            e.text = a.text;
            e.editStart = a.editStart;
            e.editLength = a.editLength;
            break;
        }
        Platform::PostEvent(e);
    }
}

} // namespace velmora
