#include "APP/CommandLine.h"

namespace velmora {

void ParseCommandLine(const std::string& text, std::map<std::string, std::string>& out) {
    const size_t n = text.size();
    size_t i = 0;
    int positional = 0;
    auto skipBlanks = [&] {
        while (i < n && text[i] == ' ') ++i;
    };
    for (;;) {
        skipBlanks();
        if (i >= n) break;
        std::string key;
        if (text[i] == '/' || text[i] == '-') {
            size_t start = ++i;
            while (i < n && text[i] != ' ') ++i;
            key = text.substr(start, i - start);
            if (i < n && text[i] == ' ') {
                skipBlanks();
                if (i < n && (text[i] == '/' || text[i] == '-')) {
                    out[key] = std::string();
                    continue;
                }
            }
        } else {
            key = std::to_string(positional++);
        }
        char quote = ' ';
        if (i < n && (text[i] == '"' || text[i] == '\'')) quote = text[i++];
        size_t start = i;
        while (i < n && text[i] != quote) ++i;
        out[key] = text.substr(start, i - start);
        if (i < n) {
            ++i; // the closing quote (or the blank)
            skipBlanks();
        }
    }
}

std::string JoinCommandLine(int argc, const char* const* argv, bool (*pathExists)(const std::string&)) {
    std::string line;
    for (int k = 1; k < argc; ++k) {
        std::string item = argv[k];
        if (!line.empty()) line += ' ';
        // On Linux an absolute path also starts with '/': quoting keeps it a value or positional item.
        // Switch names never hold a second '/', so such an item is a path even if it does not exist yet.
        bool absolutePath = !item.empty() && item[0] == '/' &&
                            (item.find('/', 1) != std::string::npos || (pathExists && pathExists(item)));
        if (item.empty() || item.find(' ') != std::string::npos || absolutePath) {
            char q = item.find('"') == std::string::npos ? '"' : '\'';
            line += q + item + q;
        } else {
            line += item;
        }
    }
    return line;
}

} // namespace velmora
