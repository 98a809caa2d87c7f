/*
 * Loads system.ini into the ini.* store keys. A table pairs each store key with its [WINDOWS] key,
 * type and default, and two passes over it first store every default, then replace each with the
 * file's value when one is present.
 */
#include "APP/SystemIni.h"

#include "APP/CDynamicVariables.h"
#include "APP/CIni.h"
#include "FILE/CFile.h"

namespace velmora {

namespace {

enum class Kind { Int, Bool, String };

// One row of the table: intDefault serves Int and Bool rows (nonzero is true), and stringDefault
// serves only String rows, each of which gives a non-null string.
struct Setting {
    const char* storeKey;
    Kind kind;
    const char* iniKey;
    int32_t intDefault;
    const char* stringDefault;
};

// In the order the settings are read; each default is what a game without the key gets.
const Setting kSettings[] = {
    {"ini.Width", Kind::Int, "WIDTH", 800, nullptr},
    {"ini.Height", Kind::Int, "HEIGHT", 600, nullptr},
    {"ini.SideCut", Kind::Bool, "SIDECUT", 0, nullptr},
    {"ini.SidePicture", Kind::String, "SIDE_PICTURE", 0, ""},
    {"ini.SurfaceCacheSize", Kind::Int, "SURFACE_CACHE_SIZE", 0, nullptr},
    {"ini.Boot", Kind::String, "BOOT", 0, "main.iet"},
    {"ini.Charset", Kind::String, "CHARSET", 0, "Shift_JIS"},
    {"ini.DebugMode", Kind::Int, "DEBUG_MODE", 0, nullptr},
    {"ini.DebugLevel", Kind::Int, "DEBUG_LEVEL", 0, nullptr},
    {"ini.DebugServer", Kind::Int, "DEBUG_SERVER", 0, nullptr},
    {"ini.ScreenSaver", Kind::Bool, "SCREEN_SAVER", 0, nullptr},
    {"ini.ScreenSaverTitle", Kind::String, "SCREEN_SAVER_TITLE", 0, ""},
    {"ini.SavePath", Kind::String, "SAVEPATH", 0, ""},
    {"ini.SavePathCSIDL", Kind::Int, "SAVEPATH_CSIDL", -1, nullptr},
    {"ini.Frameless", Kind::Bool, "FRAMELESS", 0, nullptr},
    {"ini.Resizable", Kind::Bool, "RESIZABLE", 0, nullptr},
    {"ini.FixedAspectRatio", Kind::Bool, "FIXED_ASPECT_RATIO", 0, nullptr},
    {"ini.ForceSoftwareRender", Kind::Bool, "FORCE_SOFTWARE_RENDER", 0, nullptr},
    {"ini.MaxImageMegapixels", Kind::Int, "MAX_IMAGE_MEGAPIXELS", 64, nullptr},
    {"ini.Gamepad", Kind::Bool, "GAMEPAD", 1, nullptr},
    {"ini.Language", Kind::String, "LANGUAGE", 0, ""},
};

} // namespace

void LoadSystemIni(CFileFactory& files) {
    CIni ini(0);
    std::unique_ptr<CFile> file = files.Create();
    std::string text;
    // Open and ReadAll answer false on success, so the text is parsed only when both succeed.
    if (!file->Open("system.ini") && !file->ReadAll(text)) ini.Parse(text);

    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    for (const Setting& s : kSettings) {
        switch (s.kind) {
        case Kind::Int: vars->SetInt(s.storeKey, s.intDefault); break;
        case Kind::Bool: vars->SetBool(s.storeKey, s.intDefault != 0); break;
        case Kind::String: vars->SetString(s.storeKey, s.stringDefault); break;
        }
    }
    // The stored default is the fallback of each lookup, so an absent key keeps it: with no
    // SAVEPATH_CSIDL, ini.SavePathCSIDL stays -1.
    for (const Setting& s : kSettings) {
        switch (s.kind) {
        case Kind::Int: vars->SetInt(s.storeKey, ini.GetInt("WINDOWS", s.iniKey, vars->GetInt(s.storeKey))); break;
        case Kind::Bool: vars->SetBool(s.storeKey, ini.GetBool("WINDOWS", s.iniKey, vars->GetBool(s.storeKey))); break;
        case Kind::String:
            vars->SetString(s.storeKey, ini.GetString("WINDOWS", s.iniKey, vars->GetString(s.storeKey)));
            break;
        }
    }
}

} // namespace velmora
