#include "APP/Entry.h"

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "APP/CDynamicVariables.h"
#include "APP/CEngineClient.h"
#include "APP/CInput.h"
#include "APP/CMainWindow.h"
#include "APP/CRunOptions.h"
#include "APP/CommandLine.h"
#include "APP/SystemIni.h"
#include "FILE/CFile.h"
#include "FILE/CPackFile.h"
#include "FILE/MainArchive.h"
#include "PLATFORM/Platform.h"
#include "PLATFORM/PlatformWindow.h"

namespace velmora {

namespace {

const char kBootErrorCaption[] = "起動エラー";
const char kBootErrorText[] =
    "ウィンドウの生成に失敗したか、起動スクリプトの読み込みに失敗したため、エンジンを起動できません。";

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    return Platform::GetCurrentDirectory() + "/" + path;
}

// The game folder is the first positional item when it names a folder (the engine is installed once
// and pointed at games), otherwise the executable's own folder (a game shipped with its engine).
std::string ChooseGameFolder(const std::map<std::string, std::string>& args, const std::string& exePath) {
    auto it = args.find("0");
    if (it != args.end() && Platform::IsDirectory(it->second)) return Absolute(it->second);
    return DirectoryOf(exePath);
}

// A path given with a switch, made absolute against the folder the engine was started in.
std::string AbsoluteArgument(const std::map<std::string, std::string>& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || it->second.empty()) return std::string();
    return Absolute(it->second);
}

// Screen-saver launch modes; true when the process should end without running the game.
bool HandleScreenSaverModes(const std::map<std::string, std::string>& args) {
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    if (!vars->GetBool("ini.ScreenSaver")) return false;
    if (args.count("p") || args.count("P")) return true; // preview pane: nothing to show
    if (!args.count("s") && !args.count("S")) {
        // Configuration mode or a plain launch: the game's own note, then leave.
        Platform::ShowMessageBox("", vars->GetString("ini.ScreenSaverTitle"), Platform::MessageBoxIcon::None);
        return true;
    }
    return false;
}

void PrepareSaveFolder() {
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    std::string gameDir = vars->GetString("GameDataPath");
    std::string savePath = vars->GetString("ini.SavePath");
    if (savePath.empty()) {
        vars->SetString("SaveDataPath", gameDir);
        return;
    }
    for (char& c : savePath)
        if (c == '\\') c = '/';
    int csidl = vars->GetInt("ini.SavePathCSIDL");
    std::string base = csidl < 0 ? gameDir : Platform::GetSpecialFolderPath(csidl);
    std::string dir = base + "/" + savePath;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Creating a probe file creates every missing folder on the way; a failure shows up later,
    // when a save is written.
    std::string probe = dir + "/dummy";
    if (!CreateFileWithDirectories(probe)) std::remove(probe.c_str());
    vars->SetString("SaveDataPath", dir);
}

// Creates the main window (which boots the engine) and runs its loop. -1 when it cannot start.
int RunMainWindow(const CRunOptions& options, CFileFactory& files, const CEngineClient::ExitOutputs& outputs) {
    CMainWindow window(options, [&files, outputs](CMainWindow& w, CInput& input) {
        return std::make_unique<CEngineClient>(w, input, files, outputs);
    });
    if (window.CreateFromConfig()) return -1;
    return window.Run();
}

} // namespace

bool OpenGameFolder(const std::string& gameDir, const std::string& exePath, CFileFactory& files) {
    if (Platform::SetCurrentDirectory(gameDir)) return true;
    CDynamicVariables* vars = CDynamicVariables::GetInstance();
    std::string dir = Platform::GetCurrentDirectory();
    vars->SetString("GameDataPath", dir);
    vars->SetBool("OpenGLES2Capable", false);
    CPackFile::SetMainArchivePath(ChooseMainArchive(exePath, dir));
    LoadSystemIni(files);
    return false;
}

int RunEntry(int argc, char** argv) {
    CDynamicVariables* vars = CDynamicVariables::GetInstance();

    std::map<std::string, std::string> args;
    ParseCommandLine(JoinCommandLine(argc, argv, [](const std::string& p) {
                         return Platform::IsDirectory(p) || Platform::IsRegularFile(p);
                     }),
                     args);
    vars->SetStringMap("ApplicationArguments", args);
    Platform::SetHeadless(args.count("headless") != 0);
    // Paths given on the command line are relative to where the engine was started.
    std::vector<std::string> warnings;
    CRunOptions options = CRunOptions::FromArguments(args, &warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "velmora: %s\n", w.c_str());
    CEngineClient::ExitOutputs outputs;
    outputs.dumpPath = AbsoluteArgument(args, "dumpvars");
    outputs.shotPath = AbsoluteArgument(args, "shot");
    outputs.audio.headless = options.headless;
    outputs.audio.dumpPath = options.audioDump;

    std::string exePath = Platform::GetExecutablePath();
    vars->SetString("ApplicationPath", exePath);
    std::string gameDir = ChooseGameFolder(args, exePath);
    CVelmoraPackFileFactory files;
    if (OpenGameFolder(gameDir, exePath, files)) {
        Platform::ShowMessageBox(kBootErrorCaption, kBootErrorText, Platform::MessageBoxIcon::Error);
        CDynamicVariables::DestroyInstance();
        return 2;
    }

    int status = 0;
    if (!HandleScreenSaverModes(args)) {
        PrepareSaveFolder();
        status = RunMainWindow(options, files, outputs);
        if (status < 0) {
            Platform::ShowMessageBox(kBootErrorCaption, kBootErrorText, Platform::MessageBoxIcon::Error);
            status = 2;
        }
    }

    CDynamicVariables::DestroyInstance();
    CInput::DestroyInstance();
    Platform::QuitVideo();
    return status;
}

} // namespace velmora
