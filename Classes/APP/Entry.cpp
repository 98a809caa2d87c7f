#include "APP/Entry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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
#include "SCRIPT/MessageNotes.h"

namespace velmora {

namespace {

const char kVersion[] = "0.1";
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
    // Written in the game's character set: a Shift_JIS 表 or ソ ends in 0x5C, which is no separator.
    savePath = GameNameToLocalPath(savePath);
    int csidl = vars->GetInt("ini.SavePathCSIDL");
    std::string base = csidl < 0 ? gameDir : Platform::GetSpecialFolderPath(csidl);
    std::string dir = base + "/" + savePath;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Creating a probe file creates every missing folder on the way. The game can still be played
    // without one, but the author should know now, not when the first save fails.
    std::string probe = dir + "/dummy";
    if (!CreateFileWithDirectories(probe))
        std::remove(probe.c_str());
    else
        std::fprintf(stderr, "velmora: the save folder %s cannot be created: %s\n", dir.c_str(),
                     std::strerror(errno));
    vars->SetString("SaveDataPath", dir);
}

// The start-up error: the box the player sees, with what failed beneath its fixed text.
void ReportBootError(const std::string& detail) {
    std::string text = kBootErrorText;
    if (!detail.empty()) text += "\n\n" + detail;
    if (!IsJapaneseLocale()) text += "\n(The engine cannot start.)";
    Platform::ShowMessageBox(kBootErrorCaption, text, Platform::MessageBoxIcon::Error);
}

// A file the run writes on exit is tried at once: finding out after an hour of play is too late.
bool CheckWritable(const std::string& path, const char* what, std::string& error) {
    if (path.empty()) return false;
    const bool existed = Platform::IsRegularFile(path);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) {
        error = std::string(what) + " " + path + " cannot be written: " + std::strerror(errno);
        return true;
    }
    std::fclose(f);
    if (!existed) std::remove(path.c_str()); // a run that never gets far leaves nothing behind
    return false;
}

} // namespace

int RunGame(const CRunOptions& options, CFileFactory& files, const CEngineClient::ExitOutputs& outputs,
            std::string& error) {
    PrepareSaveFolder();
    CMainWindow window(options, [&files, outputs](CMainWindow& w, CInput& input) {
        return std::make_unique<CEngineClient>(w, input, files, outputs);
    });
    if (window.CreateFromConfig()) {
        error = window.GetBootError();
        return -1;
    }
    return window.Run();
}

void EndRun() {
    CDynamicVariables::DestroyInstance();
    CInput::DestroyInstance();
    Platform::QuitVideo();
}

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
    Platform::CatchQuitSignals();
    CDynamicVariables* vars = CDynamicVariables::GetInstance();

    std::map<std::string, std::string> args;
    ParseCommandLine(JoinCommandLine(argc, argv, [](const std::string& p) {
                         return Platform::IsDirectory(p) || Platform::IsRegularFile(p);
                     }),
                     args);
    if (args.count("help") || args.count("-help") || args.count("h")) {
        std::printf("usage: velmora [GAME_FOLDER] [switches]\n"
                    "Plays the game in GAME_FOLDER (otherwise the folder of the executable).\n"
                    "Switches start with - or /; give the game folder before them.\n%s",
                    CRunOptions::FormatSwitchHelp().c_str());
        CDynamicVariables::DestroyInstance();
        return 0;
    }
    if (args.count("version") || args.count("-version")) {
        std::printf("velmora %s (engine revision 1534)\n", kVersion);
        CDynamicVariables::DestroyInstance();
        return 0;
    }
    vars->SetStringMap("ApplicationArguments", args);
    Platform::SetHeadless(args.count("headless") != 0);
    // Paths given on the command line are relative to where the engine was started.
    std::vector<std::string> problems;
    CRunOptions options = CRunOptions::FromArguments(args, &problems);
    CEngineClient::ExitOutputs outputs;
    outputs.dumpPath = AbsoluteArgument(args, "dumpvars");
    outputs.shotPath = AbsoluteArgument(args, "shot");
    outputs.shotAtOutputSize = options.scale > 1;
    outputs.audio.headless = options.headless;
    outputs.audio.dumpPath = options.audioDump;
    auto folder = args.find("0");
    if (folder != args.end() && !Platform::IsDirectory(folder->second))
        problems.push_back(folder->second + ": no such game folder");
    std::string error;
    if (CheckWritable(outputs.dumpPath, "the variable dump", error) ||
        CheckWritable(outputs.shotPath, "the frame shot", error))
        problems.push_back(error);
    if (!problems.empty()) {
        for (const std::string& p : problems)
            std::fprintf(stderr, "velmora: %s\n", p.c_str());
        std::fprintf(stderr, "velmora: see velmora --help\n");
        CDynamicVariables::DestroyInstance();
        return 2;
    }

    std::string exePath = Platform::GetExecutablePath();
    vars->SetString("ApplicationPath", exePath);
    std::string gameDir = ChooseGameFolder(args, exePath);
    CVelmoraPackFileFactory files;
    if (OpenGameFolder(gameDir, exePath, files)) {
        ReportBootError("the game folder " + gameDir + " cannot be opened: " + std::strerror(errno));
        CDynamicVariables::DestroyInstance();
        return 2;
    }

    int status = 0;
    if (!HandleScreenSaverModes(args)) {
        status = RunGame(options, files, outputs, error);
        if (status < 0) {
            ReportBootError(error);
            status = 2;
        }
    }
    EndRun();
    return status;
}

} // namespace velmora
