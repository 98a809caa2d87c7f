// velmora-tool check GAME: reads every script of a game without running it and reports what would
// go wrong at play time, one line each in the form editors jump to ("file:line: error: ..."), then a
// count. Exit status 1 when there is an error.
//
// Scripts are read as the engine reads them: loose files first, then the archives, with the game's
// character set and its tag.ini. Files named by literal parameters are looked up through the same
// file layer and with the extensions the engine's own loaders try. Values written with `$` are only
// known at play time and are left alone.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "APP/CDynamicVariables.h"
#include "APP/Entry.h"
#include "FILE/CPackFile.h"
#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CPng.h"
#include "PLATFORM/CharsetKind.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CScriptCache.h"
#include "SCRIPT/CVelmoraParser.h"
#include "SCRIPT/TagTable.h"
#include "SOUND/CSoundLoaders.h"
#include "ToolCommands.h"

namespace velmora {
namespace tool {

namespace {

const char kScriptExtension[] = ".iet";

struct Finding {
    std::string file;
    int line;
    bool error;
    std::string message;
};

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char a = s[s.size() - tail.size() + i], b = tail[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool IsLiteral(const std::string& value) { return !value.empty() && value[0] != '$'; }

std::string Quote(const std::string& tag, const std::string& key, const std::string& value) {
    return "[" + tag + " " + key + "=" + value + "]";
}

class CChecker {
public:
    CChecker(CFileFactory& files, int32_t kind) : m_files(files), m_kind(kind) {
        std::vector<std::string> list;
        CPng().GetExtensions(list);
        m_imageExtensions = list;
        CJpg().GetExtensions(list);
        m_imageExtensions.insert(m_imageExtensions.end(), list.begin(), list.end());
        CSoundLoaders sounds(files);
        sounds.AddStandardLoaders();
        sounds.GetExtensions(m_soundExtensions);
    }

    // Checks each of `names` (scripts of the game) and whatever they name.
    void Check(const std::vector<std::string>& names) {
        std::vector<std::string> loaded;
        for (std::string name : names)
            if (Load(name)) loaded.push_back(name);
        // Macros are the labels of the macro files: macro.iet and whatever [macroadd] names.
        std::set<std::string> macroFiles = {"macro.iet"};
        for (const std::string& name : loaded) {
            const CScript& s = m_scripts.at(name).script;
            std::string_view file;
            for (size_t i = 0; i < s.size(); ++i)
                if (s.Type(i) == ScriptBlockType::Tag && s.Command(i) == "macroadd" && s.FindValue(i, "file", file) &&
                    IsLiteral(std::string(file)))
                    macroFiles.insert(std::string(file));
        }
        for (std::string file : macroFiles)
            if (const Script* macros = Load(file))
                for (const auto& [label, line] : macros->labels) m_macros.insert(label);
        for (const std::string& name : loaded) CheckScript(name);
    }

    const std::vector<Finding>& Findings() const { return m_findings; }

private:
    struct Script {
        CScript script;
        std::string source;
        bool tagIni = false;
        std::vector<size_t> lineStarts; // where each line begins in source
        std::map<std::string, int> labels; // label -> first line
        // Labels defined again, reported with the file's other findings (a file may be loaded
        // under a second name, as "Sub" beside "sub.iet").
        std::vector<std::pair<int, std::string>> twice;
    };

    void Report(const std::string& file, int line, bool error, const std::string& message) {
        m_findings.push_back({file, line, error, message});
    }

    // The script `name` (or `name` + ".iet", which `name` then becomes), parsed; null when it cannot
    // be opened.
    const Script* Load(std::string& name) {
        for (const std::string& key : {name, name + kScriptExtension}) {
            auto it = m_scripts.find(key);
            if (it != m_scripts.end()) {
                name = key;
                return &it->second;
            }
        }
        if (m_missing.count(name)) return nullptr;
        std::unique_ptr<CFile> file = m_files.Create();
        std::string key = name;
        if (file->Open(key)) {
            key = name + kScriptExtension;
            if (file->Open(key)) {
                m_missing.insert(name);
                return nullptr;
            }
        }
        Script& s = m_scripts[key];
        name = key;
        const int64_t size = file->GetSize();
        s.source.resize(size > 0 ? static_cast<size_t>(size) : 0);
        s.source.resize(file->Read(s.source.data(), s.source.size()));
        CVelmoraParser parser(m_files, m_kind);
        parser.Init(s.source, m_kind);
        parser.Parse();
        s.tagIni = parser.IsTagIniLoaded();
        s.lineStarts.push_back(0);
        for (size_t at = s.source.find('\n'); at != std::string::npos; at = s.source.find('\n', at + 1))
            s.lineStarts.push_back(at + 1);
        s.script = parser.TakeScript();
        for (size_t i = 0; i < s.script.size(); ++i) {
            if (s.script.Type(i) != ScriptBlockType::Label) continue;
            const std::string label(s.script.Command(i));
            auto [at, added] = s.labels.emplace(label, s.script.Line(i));
            if (!added)
                s.twice.emplace_back(s.script.Line(i), "label *" + label + " is defined twice (first on line " +
                                                           std::to_string(at->second) + ")");
        }
        return &s;
    }

    bool Opens(const std::string& name) {
        std::unique_ptr<CFile> file = m_files.Create();
        return !file->Open(name);
    }

    bool OpensWithExtensions(const std::string& name, const std::vector<std::string>& extensions) {
        if (Opens(name)) return true;
        for (const std::string& e : extensions)
            if (Opens(name + "." + e)) return true;
        return false;
    }

    // Empty when the file of `kind` named `name` is there; else what is missing. A game names the
    // same few files many times: each is looked up once.
    const std::string& MissingFile(TagFileKind kind, const std::string& name) {
        auto [it, added] = m_lookups.emplace(std::string(1, static_cast<char>(kind)) + name, std::string());
        if (added) it->second = LookUp(kind, name);
        return it->second;
    }

    std::string LookUp(TagFileKind kind, const std::string& name) {
        switch (kind) {
        case TagFileKind::Script: {
            std::string n = name;
            return Load(n) ? "" : "script not found";
        }
        case TagFileKind::Image:
            return OpensWithExtensions(name, m_imageExtensions) ? "" : "image not found";
        case TagFileKind::Sound:
            return OpensWithExtensions(name, m_soundExtensions) ? "" : "sound not found";
        case TagFileKind::Movie:
            return OpensWithExtensions(name, {"mja"}) ? "" : "movie not found";
        case TagFileKind::Font:
            // Anything but a font file's name is a face the system's fonts are asked for.
            for (const char* e : {".ttf", ".otf", ".ttc", ".rft"})
                if (EndsWithNoCase(name, e)) return Opens(name) ? "" : "font file not found";
            return "";
        case TagFileKind::None:
            break;
        }
        return "";
    }

    // A line command is the word its line begins with; a bracketed tag later in a text line is not.
    static bool IsLineCommand(const Script& s, int line, const std::string& name) {
        if (line < 1 || static_cast<size_t>(line) > s.lineStarts.size()) return false;
        const size_t at = s.lineStarts[static_cast<size_t>(line) - 1];
        const char c = at < s.source.size() ? s.source[at] : '\0';
        return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && s.source.compare(at, name.size(), name) == 0;
    }

    void CheckWarning(const std::string& file, int line, const std::string& message) {
        if (message.find("タグ設定ファイルが見つからない") != std::string::npos)
            Report(file, line, false, "this line is read as a line tag, not text");
        else if (message.find("タグ設定ファイルに該当のタグの設定が") != std::string::npos)
            Report(file, line, true, "this line is read as a line tag, and tag.ini has no complete entry for it");
        else if (message.find("閉じられていないタグ") != std::string::npos)
            Report(file, line, true, "this tag is not closed: it and the rest of the file are dropped");
        else if (message.find("[/lua]") != std::string::npos)
            Report(file, line, true, "[lua] without [/lua]: its code and the rest of the file are dropped");
        else
            Report(file, line, true, message);
    }

    void CheckTarget(const std::string& file, int line, const std::string& tag, const CScriptBlock& b) {
        auto labelIt = b.parameters.find("label");
        auto fileIt = b.parameters.find("file");
        std::string target = file;
        const TagParam* fileParam = FindTagParam(*FindTag(tag), "file");
        // Only where `file` names a script is it the target's file (unison's is its save file).
        const bool namesScript =
            fileParam && fileParam->kind == TagParamKind::File && fileParam->file == TagFileKind::Script;
        if (namesScript && fileIt != b.parameters.end() && !fileIt->second.empty()) {
            if (!IsLiteral(fileIt->second)) return;
            target = fileIt->second;
        }
        if (labelIt == b.parameters.end() || !IsLiteral(labelIt->second)) return;
        const Script* s = Load(target);
        if (!s) return; // the missing file is reported on its own
        const std::string& label = labelIt->second;
        if (!s->labels.count(label))
            Report(file, line, true, Quote(tag, "label", label) + ": no label *" + label + " in " + target);
    }

    void CheckTag(const std::string& file, const Script& s, const CScriptBlock& b) {
        const std::string& name = b.command;
        const TagInfo* tag = FindTag(name);
        if (!tag) {
            if (m_macros.count(name)) return;
            if (!s.tagIni && IsLineCommand(s, b.line, name))
                Report(file, b.line, false, "this line is read as a line tag, not text");
            else
                Report(file, b.line, true,
                       "unknown tag [" + name + "] (not a built-in tag, and no macro has this name)");
            return;
        }
        bool target = false;
        for (const auto& [key, value] : b.parameters) {
            const TagParam* param = FindTagParam(*tag, key);
            if (!param) {
                if (!tag->open) Report(file, b.line, true, "[" + name + "] takes no parameter \"" + key + "\"");
                continue;
            }
            if (param->kind == TagParamKind::Label) target = true;
            const std::string problem = TagValueProblem(*param, value);
            if (!problem.empty()) Report(file, b.line, true, Quote(name, key, value) + ": " + problem);
            if (param->kind == TagParamKind::File && IsLiteral(value)) {
                const std::string missing = MissingFile(param->file, value);
                if (!missing.empty()) Report(file, b.line, true, Quote(name, key, value) + ": " + missing);
            }
        }
        for (uint8_t i = 0; i < tag->paramCount; ++i)
            if (tag->params[i].required && !b.parameters.count(tag->params[i].name))
                Report(file, b.line, true, "[" + name + "] needs the parameter \"" + tag->params[i].name + "\"");
        if (target) CheckTarget(file, b.line, name, b);
    }

    void CheckScript(const std::string& file) {
        const Script& s = m_scripts.at(file);
        for (const auto& [line, message] : s.twice) Report(file, line, true, message);
        const char* why = nullptr;
        if (int line = CScriptCache::FindCharsetProblem(s.source, m_kind, why)) {
            const bool utf8 = std::string(why).rfind("UTF-8", 0) == 0;
            Report(file, line, true,
                   utf8 ? "the script looks like UTF-8, but system.ini has no CHARSET=utf-8"
                        : "bytes that are not text in the game's character set");
        }
        // Pairs whose closer must follow an opener in the same file; [if] must be closed too.
        static const char* const kPairs[][2] = {{"font", "/font"}, {"ruby", "/ruby"}, {"link", "/link"},
                                                {"chgmsg", "/chgmsg"}};
        int open[4] = {};
        std::vector<int> ifs;
        CScriptBlock b;
        for (size_t i = 0; i < s.script.size(); ++i) {
            s.script.GetBlock(i, b);
            if (b.type == ScriptBlockType::Warning) {
                CheckWarning(file, b.line, b.command);
                continue;
            }
            if (b.type != ScriptBlockType::Tag) continue;
            CheckTag(file, s, b);
            for (int p = 0; p < 4; ++p) {
                if (b.command == kPairs[p][0]) ++open[p];
                if (b.command != kPairs[p][1]) continue;
                if (open[p] == 0)
                    Report(file, b.line, true, "[" + b.command + "] without [" + kPairs[p][0] + "] before it");
                else
                    --open[p];
            }
            if (b.command == "if") {
                ifs.push_back(b.line);
            } else if (b.command == "/if" || b.command == "else" || b.command == "elseif") {
                if (ifs.empty())
                    Report(file, b.line, true, "[" + b.command + "] without [if] before it");
                else if (b.command == "/if")
                    ifs.pop_back();
            }
        }
        for (int line : ifs) Report(file, line, true, "[if] without [/if]");
    }

    CFileFactory& m_files;
    int32_t m_kind;
    std::vector<std::string> m_imageExtensions, m_soundExtensions;
    std::map<std::string, Script> m_scripts;
    std::set<std::string> m_missing;
    std::map<std::string, std::string> m_lookups; // kind byte + name -> what is missing
    std::set<std::string> m_macros;
    std::vector<Finding> m_findings;
};

// Every script of the game: loose .iet files below the folder, then the entries of the main
// archive and of the folder archives that no loose file hides.
std::vector<std::string> GameScripts(const std::string& game) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::vector<std::string> archives;
    std::error_code ec;
    const fs::path root(game);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (EndsWithNoCase(rel, kScriptExtension) && seen.insert(rel).second) names.push_back(rel);
        if (EndsWithNoCase(rel, CPackFile::kArchiveExtension)) archives.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    const std::string main = CPackFile::GetMainArchivePath();
    std::sort(archives.begin(), archives.end());
    std::vector<std::string> packed;
    for (const std::string& archive : archives) {
        const bool isMain = !main.empty() && fs::equivalent(root / archive, fs::path(main), ec);
        // A folder archive holds the files of the folder it is named after.
        std::string prefix = isMain ? "" : archive.substr(0, archive.size() - 4) + "\\";
        std::replace(prefix.begin(), prefix.end(), '/', '\\');
        CPackFile pack;
        std::vector<std::string> entries;
        if (pack.ListEntries(archive, entries)) continue;
        for (const std::string& entry : entries) {
            std::string name = prefix + entry;
            std::string loose = name;
            std::replace(loose.begin(), loose.end(), '\\', '/');
            if (EndsWithNoCase(name, kScriptExtension) && !seen.count(loose) && seen.insert(name).second)
                packed.push_back(name);
        }
    }
    names.insert(names.end(), packed.begin(), packed.end());
    return names;
}

} // namespace

int RunCheck(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fprintf(stderr, "usage: velmora-tool check GAME_DIR\n");
        return 2;
    }
    const std::string game = args[0];
    Platform::SetHeadless(true);
    CVelmoraPackFileFactory files;
    if (OpenGameFolder(game, Platform::GetExecutablePath(), files)) {
        std::fprintf(stderr, "velmora-tool check: %s: not a game folder\n", game.c_str());
        EndRun();
        return 2;
    }
    const int32_t kind = CharsetKindFromName(CDynamicVariables::GetInstance()->GetString("ini.Charset"));
    CChecker checker(files, kind);
    checker.Check(GameScripts("."));
    std::vector<Finding> findings = checker.Findings();
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    size_t errors = 0;
    for (const Finding& f : findings) {
        std::printf("%s:%d: %s: %s\n", f.file.c_str(), f.line, f.error ? "error" : "warning", f.message.c_str());
        if (f.error) ++errors;
    }
    std::printf("%zu error%s, %zu warning%s\n", errors, errors == 1 ? "" : "s", findings.size() - errors,
                findings.size() - errors == 1 ? "" : "s");
    EndRun();
    return errors ? 1 : 0;
}

} // namespace tool
} // namespace velmora
