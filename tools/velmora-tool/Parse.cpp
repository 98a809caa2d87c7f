// velmora-tool parse FILE [-charset utf-8|sjis]: the blocks of a script as the engine sees them, one
// line each: the line number, a tab and the block's text form. Bytes are written as they are in the
// script, so the output is in the script's character set.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FILE/CFile.h"
#include "SCRIPT/CVelmoraParser.h"
#include "SCRIPT/CharsetKind.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "velmora-tool parse: %s\n", message.c_str());
    return 1;
}

bool CharsetFromOption(const std::string& value, int32_t& kind) {
    std::string lower;
    for (char c : value)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "utf-8" || lower == "utf8")
        kind = CHARSET_UTF8;
    else if (lower == "sjis" || lower == "shift_jis" || lower == "cp932")
        kind = CHARSET_SJIS;
    else
        return true;
    return false;
}

} // namespace

int RunParse(const std::vector<std::string>& args) {
    std::string path;
    int32_t kind = CHARSET_SJIS;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-charset" || a == "--charset") {
            if (i + 1 >= args.size()) return Fail("-charset needs a value (utf-8 or sjis)");
            if (CharsetFromOption(args[++i], kind))
                return Fail("unknown charset \"" + args[i] + "\" (use utf-8 or sjis)");
        } else if (a.size() > 1 && a[0] == '-') {
            return Fail("unknown option \"" + a + "\"");
        } else if (path.empty()) {
            path = a;
        } else {
            return Fail("unexpected argument \"" + a + "\"");
        }
    }
    if (path.empty()) return Fail("usage: velmora-tool parse FILE [-charset utf-8|sjis]");

    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return Fail(path + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(path + ": cannot open");
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(path + ": cannot read");

    // The line-tag table of the game is the one beside the script.
    std::string folder = std::filesystem::path(path).parent_path().string();
    std::string tagIni = folder.empty() ? std::string("tag.ini") : folder + "/tag.ini";
    CFileFactory files;
    CVelmoraParser parser(files, kind, tagIni);
    parser.Init(source, kind);
    parser.Parse();

    std::string out;
    for (const CScriptBlock& block : parser.GetBlocks()) {
        out += std::to_string(block.line);
        out += '\t';
        out += block.ToText(kind);
        out += '\n';
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        return Fail("cannot write the output");
    return 0;
}

} // namespace tool
} // namespace velmora
