/*
 * Checks the values LoadSystemIni leaves under "ini." keys in the CDynamicVariables singleton,
 * first with no system.ini and then with one whose [WINDOWS] section overrides them. Each test
 * goes through LoadFrom, which clears the singleton before loading so no earlier test's values
 * leak in, and restores the working directory afterwards.
 */
#include <gtest/gtest.h>

#include "APP/CDynamicVariables.h"
#include "APP/SystemIni.h"
#include "FILE/CFile.h"
#include "PLATFORM/Platform.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// Runs LoadSystemIni inside a game folder holding `ini` (no file when null).
CDynamicVariables* LoadFrom(const test::TempDir& dir, const char* ini) {
    // A null `ini` writes nothing, so the folder has no system.ini and only built-in defaults can
    // appear.
    if (ini) dir.Write("system.ini", ini);
    std::string old = Platform::GetCurrentDirectory();
    // SetCurrentDirectory returns false on success; the load looks for system.ini in the folder
    // made current here.
    EXPECT_FALSE(Platform::SetCurrentDirectory(dir.Path()));
    // Dropping the instance first means values set by an earlier load cannot survive into this
    // one.
    CDynamicVariables::DestroyInstance();
    CFileFactory files;
    LoadSystemIni(files);
    // Restored before returning so later tests do not run inside the temporary folder.
    EXPECT_FALSE(Platform::SetCurrentDirectory(old));
    return CDynamicVariables::GetInstance();
}

} // namespace

TEST(LoadSystemIni, DefaultsWithoutAFile) {
    test::TempDir dir;
    CDynamicVariables* v = LoadFrom(dir, nullptr);
    EXPECT_EQ(v->GetInt("ini.Width"), 800);
    EXPECT_EQ(v->GetInt("ini.Height"), 600);
    EXPECT_EQ(v->GetString("ini.Boot"), "main.iet");
    EXPECT_EQ(v->GetString("ini.Charset"), "Shift_JIS");
    EXPECT_EQ(v->GetInt("ini.SavePathCSIDL"), -1);
    EXPECT_EQ(v->GetInt("ini.SurfaceCacheSize"), 0);
    for (const char* key : {"ini.SideCut", "ini.ScreenSaver", "ini.Frameless", "ini.Resizable",
                            "ini.FixedAspectRatio", "ini.ForceSoftwareRender"})
        EXPECT_FALSE(v->GetBool(key)) << key;
    EXPECT_EQ(v->GetString("ini.SidePicture"), "");
    EXPECT_TRUE(v->GetBool("ini.Gamepad")) << "controllers work unless a game turns them off";
}

TEST(LoadSystemIni, OverridesFromTheWindowsSection) {
    test::TempDir dir;
    // WIDTH=1 under [OTHER] must have no effect, since only [WINDOWS] is read; the spaces around
    // "start.iet" must be trimmed, as the Boot check expects.
    CDynamicVariables* v = LoadFrom(dir, "[OTHER]\nWIDTH=1\n"
                                         "[WINDOWS]\nWIDTH=\nHEIGHT=big\nBOOT = start.iet \nCHARSET=UTF-8\n"
                                         "SIDECUT=1\nSAVEPATH=save\\slot\nSAVEPATH_CSIDL=26\nDEBUG_LEVEL=3\n"
                                         "FORCE_SOFTWARE_RENDER=1\nSCREEN_SAVER_TITLE=タイトル\nGAMEPAD=0\n");
    EXPECT_EQ(v->GetInt("ini.Width"), 800) << "empty value keeps the default";
    EXPECT_EQ(v->GetInt("ini.Height"), 0) << "non-numeric value means desktop size";
    EXPECT_EQ(v->GetString("ini.Boot"), "start.iet");
    EXPECT_EQ(v->GetString("ini.Charset"), "UTF-8");
    EXPECT_TRUE(v->GetBool("ini.SideCut"));
    EXPECT_EQ(v->GetString("ini.SavePath"), "save\\slot");
    EXPECT_EQ(v->GetInt("ini.SavePathCSIDL"), 26);
    EXPECT_EQ(v->GetInt("ini.DebugLevel"), 3);
    EXPECT_TRUE(v->GetBool("ini.ForceSoftwareRender"));
    EXPECT_EQ(v->GetString("ini.ScreenSaverTitle"), "タイトル");
    EXPECT_FALSE(v->GetBool("ini.Gamepad"));
}
