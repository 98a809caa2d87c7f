// Diagnostics, native calls, the browser, file operations and variables.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "APP/CDynamicVariables.h"
#include "FILE/FileOperations.h"
#include "SCRIPT/CVarFunctions.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

// Each parameter is applied only when present, so a tag with just `level` changes the level and
// keeps the current mode.
bool CVelmora::TagDebug(CScriptBlock& b, bool) {
    if (b.parameters.count("mode")) m_debugMode = ReadScriptInt(Param(b, "mode"));
    if (b.parameters.count("level")) m_debugLevel = ReadScriptInt(Param(b, "level"));
    return false;
}

// Without `level` the line is logged at level 0, as the current file, the tag's line in
// parentheses, its command and the `data` parameter.
bool CVelmora::TagDebugPrint(CScriptBlock& b, bool) {
    int level = b.parameters.count("level") ? ReadScriptInt(Param(b, "level")) : 0;
    Log(level, "%s(%d): %s %s", CurrentFile().c_str(), b.line, b.command.c_str(), Param(b, "data").c_str());
    return false;
}

bool CVelmora::TagDebugReload(CScriptBlock&, bool) {
    ReloadScripts();
    // The notice comes after the reload returns and warns that an edited script may resume at a
    // shifted position and misbehave.
    Platform::ShowMessageBox("デバッグ",
                             "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
                             "スクリプトを編集した場合は、\n実行位置がずれることによって、\n異常な動作になることがあります。",
                             Platform::MessageBoxIcon::Information);
    return false;
}

// The lookups run only when Open returns false. The result stays empty when `method` is not found,
// the function returns null or the module exports no `Delete`; even then the variable named by
// `result` is overwritten with the empty string.
bool CVelmora::TagCallNative(CScriptBlock& b, bool) {
    using Function = const char* (*)(const char*);
    using Deleter = void (*)(const char*);
    std::string result;
    Platform::NativeLibrary library;
    if (!library.Open(Param(b, "module"))) {
        auto function = reinterpret_cast<Function>(library.Find(Param(b, "method")));
        auto deleter = reinterpret_cast<Deleter>(library.Find("Delete"));
        if (function) {
            std::string param = Param(b, "param");
            const char* out = function(param.c_str());
            // Without "Delete" the result cannot be freed by its owner, so it is not used at all.
            if (out && deleter) {
                // The text is copied before `Delete` receives the pointer, since it may not be
                // readable afterwards.
                result = out;
                deleter(out);
            }
        }
    }
    std::string name = Param(b, "result");
    // An absent or empty `result` name skips the store, so the call then runs only for its side
    // effects.
    if (!name.empty()) m_variables->SetString(name, result);
    return false;
}

bool CVelmora::TagOpenBrowser(CScriptBlock& b, bool) {
    // A true return from OpenUrl is treated as failure and only logged at level 1.
    if (Platform::OpenUrl(Param(b, "url")))
        Log(1, "%s(%d): [%s] xdg-open cannot be started.", CurrentFile().c_str(), b.line, b.command.c_str());
    return false;
}

} // namespace velmora
namespace velmora {

bool CVelmora::TagFile(CScriptBlock& b, bool) {
    std::string command = Param(b, "command");
    if (command == "copy") {
        // Both destination failures share one message. `delete` below ignores its outcome, and an
        // unknown `command` does nothing and logs nothing.
        switch (CopyGameFile(Param(b, "src"), Param(b, "dst"))) {
        case ECopyResult::Copied: break;
        case ECopyResult::SourceNotFound:
            Log(1, "%s(%d): ファイルが見つかりません。", CurrentFile().c_str(), b.line);
            break;
        case ECopyResult::CannotCreateDestination:
        case ECopyResult::WriteFailed:
            Log(1, "%s(%d): 書き込み先ファイルが作成できません。", CurrentFile().c_str(), b.line);
            break;
        }
    } else if (command == "delete") {
        (void)DeleteGameFile(Param(b, "target"));
    } else if (command == "clear_cache") {
        ClearArchiveCache();
    }
    return false;
}

bool CVelmora::TagVar(CScriptBlock& b, bool) {
    // The plain form only sets a variable, whatever else the tag holds: by far the most common tag
    // of a script, it skips setting up the functions' context.
    auto data = b.parameters.find("data");
    if (data != b.parameters.end()) {
        auto name = b.parameters.find("name");
        static const std::string kNoName;
        // A missing `name` falls back to a static empty string rather than a temporary.
        m_variables->SetString(name != b.parameters.end() ? name->second : kNoName, data->second);
        return false;
    }
    CDynamicVariables* config = CDynamicVariables::GetInstance();
    CVarFunctions::CContext context;
    context.variables = m_variables.get();
    context.log = [this](int level, const std::string& message) { Log(level, "%s", message.c_str()); };
    context.charsetKind = m_charsetKind;
    context.files = &m_files;
    context.scriptName = CurrentFile();
    context.line = b.line;
    // Only the file functions use the folders; the plain form, by far the most common tag of a
    // script, should not pay for two configuration look-ups.
    if (b.parameters.count("system")) {
        context.saveDataPath = config->GetString("SaveDataPath");
        context.gameDataPath = config->GetString("GameDataPath");
    }
    // Rows that read message layers, sounds or fonts join with those subsystems.
    if (CVarFunctions::Execute(b.parameters, context) == CVarFunctions::Result::Done) return false;
    if (RunScreenVarFunction(b)) return false;
    if (m_messages->RunVarFunction(b)) return false;
    const std::string system = Param(b, "system");
    if (system == "get_sound_info") GetSoundInfo(b);
    if (system == "selfvoice") {
        // `flag` switches reading aloud on or off; `name` gets whether it is on.
        if (b.parameters.count("flag")) m_sound->SetSelfVoicing(IsFlagOn(b, "flag"));
        if (b.parameters.count("name")) m_variables->SetInt(Param(b, "name"), m_sound->IsSelfVoicing() ? 1 : 0);
    }
    return false;
}

// Returns true when `system` names a screen or layer function, even if the layer lookup failed, so
// the caller stops searching; false hands the tag on.
bool CVelmora::RunScreenVarFunction(const CScriptBlock& b) {
    const std::string system = Param(b, "system"), name = Param(b, "name");
    CVelmoraVariables& v = *m_variables;
    CDynamicVariables* config = CDynamicVariables::GetInstance();
    // Writes ten fields under `prefix`, e.g. prefix `L.bg` gives `L.bg.left`, `L.bg.top` up to
    // `L.bg.visible`.
    auto setInfo = [&v](const std::string& prefix, const CLayerInfo& info) {
        const std::pair<const char*, int32_t> fields[] = {
            {"left", info.left},      {"top", info.top},       {"width", info.width},
            {"height", info.height},  {"alpha", info.alpha},   {"xscale", info.xscale},
            {"yscale", info.yscale},  {"rotate", info.rotate}, {"layermode", info.layermode},
            {"visible", info.visible}};
        for (const auto& [field, value] : fields)
            v.SetInt(prefix + "." + field, value);
    };
    if (system == "screen_width" || system == "screen_height") {
        v.SetInt(name, config->GetInt(system == "screen_width" ? "ini.Width" : "ini.Height"));
    } else if (system == "fullscreen") {
        v.SetInt(name, m_isFullscreen && m_isFullscreen() ? 1 : 0);
    } else if (system == "get_layer_info") {
        if (b.parameters.count("id")) {
            CLayerInfo info;
            // A false return means the layer was found; for an unknown id nothing is written, yet
            // the tag still counts as handled.
            if (!m_layers->GetLayerInfo(Param(b, "id"), info)) setInfo(name, info);
            return true;
        }
        // With `style=map` layers are keyed by id, otherwise by index: for layers `bg` and `fg`
        // and name `L`, `L.size` is 2 and the fields land under `L.bg` and `L.fg` or `L.0` and
        // `L.1`.
        const bool map = Param(b, "style") == "map";
        std::vector<CLayerInfo> layers = m_layers->ListLayers();
        v.SetInt(name + ".size", static_cast<int32_t>(layers.size()));
        for (size_t i = 0; i < layers.size(); ++i) {
            const std::string prefix = name + "." + (map ? layers[i].id : std::to_string(i));
            v.SetString(prefix + ".id", layers[i].id);
            setInfo(prefix, layers[i]);
        }
    } else {
        return false;
    }
    return true;
}

// With `id`, only the first channel of that id is reported; an unknown id sets `.playing` to 0 and
// leaves any earlier `.gain` in place. Without `id`, `<name>.playing` tells whether music plays
// and every channel is listed by index.
void CVelmora::GetSoundInfo(const CScriptBlock& b) {
    const std::string name = Param(b, "name");
    const std::vector<CSoundChannelInfo> channels = m_sound->GetChannels();
    if (b.parameters.count("id")) {
        const std::string id = Param(b, "id");
        for (const CSoundChannelInfo& channel : channels)
            if (channel.id == id) {
                m_variables->SetInt(name + ".playing", channel.playing);
                m_variables->SetInt(name + ".gain", channel.gain);
                return;
            }
        m_variables->SetInt(name + ".playing", 0);
        return;
    }
    m_variables->SetInt(name + ".playing", m_sound->IsMusicPlaying() ? 1 : 0);
    m_variables->SetInt(name + ".size", static_cast<int32_t>(channels.size()));
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::string prefix = name + "." + std::to_string(i);
        m_variables->SetString(prefix + ".id", channels[i].id);
        m_variables->SetInt(prefix + ".playing", channels[i].playing);
        m_variables->SetInt(prefix + ".gain", channels[i].gain);
    }
}

} // namespace velmora
