// Keeping one save file in step with a copy on a web server (the `unison` tag): ask the server for
// its copy's time stamp, compare it with the local file's, then download, upload or do nothing.
//
// The exchange is a small state machine polled once a frame, so the window stays responsive and a
// dead server costs a timeout, not a frozen game. The save file is always addressed by its full
// path below the save folder: the process's working folder never changes, so files the game opens
// meanwhile still come from the game folder. A download replaces the save only when the reply was
// complete with status 200 and its body reads whole as a save of the same kind; it then goes to
// "NAME.part", is flushed to the disk and renamed over the old file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmora {

class CHttpSocket;

// What follows the last folder separator of a name as the game writes it, in the game's character
// set: a Shift_JIS trail byte 0x5C (表, ソ) is no separator.
std::string GameNameLastComponent(const std::string& name);
// The full path of `relative` (a name as the game writes it, in its character set) inside `folder`;
// true (refused) when it is empty, absolute, or steps out of the folder with "..". Both slash kinds
// separate folders.
[[nodiscard]] bool ResolveInsideFolder(const std::string& folder, const std::string& relative,
                                       std::string& out);

class CSaveTransfer {
public:
    struct Params {
        std::string file;    // relative to the save folder
        std::string server;  // base URL of the server script
        std::string appname; // application identifier
        std::string id;      // user
        std::string pass;    // password: sent to the server, never logged
        std::string saveFolder;
        uint32_t timeout = 30000; // per request, wall-clock milliseconds of silence
        // True when downloaded bytes read whole as a save that may replace `file`; without it no
        // download replaces anything.
        std::function<bool(const std::string& bytes)> acceptDownload;
    };

    static const char kConnectFailed[];
    static const char kCommunicationFailed[];
    static const char kBadInfoReply[];
    static const char kCannotOpenFile[];
    static const char kBadUploadReply[];
    static const char kOutsideSaveFolder[];
    static const char kBadDownload[];

    explicit CSaveTransfer(Params params);
    ~CSaveTransfer();

    // Advances the exchange; true once it has ended (GetError: empty on success).
    bool Update();
    // Sleeps until the current request can make progress or `milliseconds` pass.
    void WaitForActivity(uint32_t milliseconds);
    const std::string& GetError() const { return m_error; }
    // What was done: 0 nothing yet or nothing to do, 1 downloaded, 2 uploaded.
    int GetDirection() const { return m_direction; }

    // The whole exchange at once, waiting in a loop; returns the error text, empty on success.
    static std::string Run(Params params);

private:
    enum Step { kInfo, kDown, kUp, kDone };
    void Begin();
    bool StartRequest(const std::string& url, const std::string* multipartBody, const std::string& boundary);
    bool End(const std::string& error);
    void OnInfo(const std::string& body);
    void OnUpload(const std::string& body);
    void OnDownload(const std::string& body);
    std::string Query(const char* mode) const;

    Params m_params;
    std::string m_localPath;
    std::string m_baseName;
    int64_t m_localTime = 0;
    Step m_step = kInfo;
    int m_direction = 0;
    std::string m_error;
    std::unique_ptr<CHttpSocket> m_socket;
};

} // namespace velmora
