// The `var` tag as far as it needs no graphics, text or sound: its plain form (store `data` under
// `name`) and the system functions that only touch variables, strings, encodings, the clock and
// files. The interpreter's `var` handler calls Execute first and handles the remaining rows
// (screen, layers, message layers, backlog, sounds, fonts) itself when it answers NotHandled.
//
// Results are stored through CVelmoraVariables::SetInt or SetString, as each function has it, because
// the kind decides how a later `==` compares. Errors are logged and leave every variable unchanged.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SCRIPT/CScriptParameters.h"

namespace velmora {

class CFileFactory;
class CVelmoraVariables;

class CVarFunctions {
public:
    using Parameters = CScriptParameters;

    // What the functions need from the engine.
    struct CContext {
        CVelmoraVariables* variables = nullptr;
        // Receives complete messages ("file(line): ...") at level 0 information, 1 error, 2 warning.
        std::function<void(int level, const std::string& message)> log;
        int32_t charsetKind = 0;       // steps over multibyte characters in explode and date formats
        CFileFactory* files = nullptr; // game files with pack archives (file_exist); null: plain files
        std::string scriptName;        // fill the "%s(%d)" of messages
        int32_t line = 0;
        // Working folders for `save` of file_exist and for file_update_time. Empty save path: the
        // current folder is used as it is; empty game path: the previous current folder is restored.
        std::string saveDataPath;
        std::string gameDataPath;
    };

    enum class Result {
        Done,       // handled here (including doing nothing for an absent `system`)
        NotHandled, // `system` names no function of this module; nothing was changed
    };

    static Result Execute(const Parameters& parameters, const CContext& context);

    // What `os` answers. Games only ever knew "windows" and branch on it between the desktop and
    // the handheld ports, so a desktop Linux build answers the same.
    static constexpr const char* kOsName = "windows";

    // The date rendering shared with the save data's FileDate: the first of "yyyy"/"yy", "MM"/"M",
    // "dd"/"d", "hh"/"h", "mm"/"m", "ss"/"s" found in `format` is replaced everywhere; an empty format
    // means "yyyy/MM/dd hh:mm:ss". Matches never start inside a multibyte character.
    static std::string FormatDate(const std::string& format, const std::tm& time, int32_t charsetKind);

    // The text functions, usable on their own.
    static std::string CharacterReferencesToUtf8(const std::string& source);
    static std::string UrlEncode(const std::string& source);
    static std::string UrlDecode(const std::string& source);
    static std::string Base64Encode(const std::string& source);
    // "" when the key is shorter than 20 bytes.
    static std::string HmacSha1Base64(const std::string& message, const std::string& key);
    static std::vector<std::string> Explode(const std::string& source, const std::string& delimiter,
                                            const std::string& escape, int32_t charsetKind);
    // CRC-32 of a plain file as the hexadecimal text of file_crc; "" when it does not open.
    static std::string FileCrc(const std::string& path, bool zerox, bool caps);

private:
    static void RunEncoding(const std::string& system, const Parameters& parameters, const CContext& context);
    static void RunFiles(const std::string& system, const Parameters& parameters, const CContext& context);
    static void LogError(const CContext& context, const char* message);
};

} // namespace velmora
