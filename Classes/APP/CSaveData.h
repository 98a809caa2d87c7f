// The save data: global data ("saveg.dat": the read-block registry and `g.` variables), system data
// ("system.dat": `s.` variables), and game states in slot files and "autosave.dat", with the `save`,
// `load` and `autosave` tags.
//
// A game state is not a memory image. The subsystems record the tags that built the screen and the
// sound (layer tags per layer id, the current page per message layer, the music and looping
// effects); a save writes those lists with the interpreter's position and the variables, and a load
// re-initialises the engine and replays them, so every subsystem rebuilds itself through its tags.
//
// A slot is read and checked whole (container, id table, nested lengths, the scripts it names)
// before the engine is reset: a damaged or outdated save is refused with a message and the running
// game goes on. Files are replaced atomically; a write that fails is logged and keeps the old file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "APP/CVelmoraKeyConfig.h"
#include "PLATFORM/Platform.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/EngineHosts.h"
#include "TEXT/CTextRenderer.h"

namespace velmora {

class CLayerSystem;
class CMessageLayers;
class CSerializer;
class CSoundSystem;

class CSaveData : public ISaveHost {
public:
    // Every reference must outlive this object. Registers the serializer extensions (text tween
    // presets, the key configuration).
    CSaveData(CVelmora& engine, CLayerSystem& layers, CMessageLayers& messages, CSoundSystem& sound,
              CVelmoraKeyConfig& keys);
    ~CSaveData() override;
    CSaveData(const CSaveData&) = delete;
    CSaveData& operator=(const CSaveData&) = delete;

    // Installs `save`, `load` and `autosave` on the engine.
    void Register();

    // ---- ISaveHost -------------------------------------------------------------------------------
    // "saveg.dat" when a `g.` variable changed (or `force`), "system.dat" when an `s.` one did.
    void SaveSystem(bool force) override;
    // "autosave.dat"; with the backlog only at exit.
    void WriteAutosave(bool atExit) override;
    void LoadGlobalAndSystem() override;
    void ReloadReplaced(const std::string& name) override;
    bool AcceptsDownload(const std::string& name, const std::string& bytes) override;

    // ---- files -----------------------------------------------------------------------------------
    // Writes a game state; true on failure (logged at level 1, the old file kept). `line` names the
    // script line of a `save` tag, 0 for the engine's own autosaves.
    [[nodiscard]] bool SaveGame(const std::string& name, bool includeBacklog, int32_t line = 0);
    // Loads any of the three kinds; true on failure (nothing changed, the reason logged). `line`
    // names the script line in messages.
    [[nodiscard]] bool LoadFile(const std::string& name, int32_t line = 0) {
        return LoadFile(name, line, false, 0);
    }
    // The author's reload: the game as it stands is captured as a save would write it, every script
    // is read again, and the state is restored through the load's own replay, each caret at the same
    // label and the same number of blocks after it. `afterReset` runs once the engine was reset,
    // before the replay (to forget images that changed on disk). True on failure, with the message
    // in `problem`; the game then goes on as it was.
    [[nodiscard]] bool ReloadGame(const std::function<void()>& afterReset, std::string& problem);
    // The modification time of a file of the save folder as local time in `format` (empty:
    // "yyyy/MM/dd hh:mm:ss"); empty when the file cannot be examined.
    static std::string FileDate(const std::string& name, const std::string& format, int32_t charsetKind);
    // The version of the last file loaded.
    int32_t GetFileVersion() const { return m_fileVersion; }
    // Where a file of that name lives in the save folder.
    static std::string PathOf(const std::string& name);

    // Everything a game state holds besides the variables (member 30) and the backlog (31).
    struct CGameState {
        CVelmora::CSavedState engine;
        bool hasKeys = false;
        CVelmoraKeyConfig keys;
        std::string currentLayer;
        std::vector<std::string> stack;
        bool hasDefaultProperty = false;
        CTextProperty defaultProperty;
        std::map<std::string, CTextRenderer::CTweenList> tweens[4]; // "in", "out", "show", "hide"
        std::map<std::string, CVelmora::CGlyphInfo> glyphs;
        std::map<std::string, std::vector<CScriptBlock>> settings;
        std::map<std::string, std::vector<CTextProperty>> fontStacks, pageStarts;
        std::map<std::string, CScriptBlock> activeIndent, pendingIndent;
        std::map<std::string, std::vector<CScriptBlock>> tagLogs;
        std::map<std::string, CScriptBlock> loopingEffects;
        bool bgmRemembered = false;
        CScriptBlock bgmTag;
        std::vector<std::string> hosted;
    };
    // Reads a game state's members into `state`; absent ones keep what `state` holds.
    static void ReadGameState(CSerializer& s, CGameState& state);
    // The read-block registry of a global save (member 1) into `registry`; true when damaged. An
    // absent member is an empty registry. What it costs is bounded by the data, not by its numbers.
    [[nodiscard]] static bool ReadRegistry(CSerializer& s, CReadBlocks& registry);
    // Registers the serializer extensions of the save data (text tween presets, key configuration);
    // the constructor does it, readers without an engine call it themselves.
    static void RegisterExtensions();

private:
    // `expectedKind` (0: any) refuses files of another kind: a game state named saveg.dat must not
    // start a load from inside the engine's own start-up.
    bool LoadFile(const std::string& name, int32_t line, bool quietWhenMissing, char expectedKind);
    void WriteGameState(CSerializer& s, bool includeBacklog);
    // True (with the reason) when the state cannot be resumed.
    bool CheckGameState(CSerializer& s, CGameState& state, std::string& problem,
                        CVelmora::CRefusedBlocks& refused);
    // Drops from the replayed lists every block their subsystem would not have recorded there.
    void LeaveOutForeignBlocks(CGameState& state, CVelmora::CRefusedBlocks& refused) const;
    void RestoreGameState(CSerializer& s, CGameState& state);
    // Resets the engine and restores a checked state; true when the engine cannot boot again.
    bool ResumeGameState(CSerializer& s, CGameState& state, const std::function<void()>& afterReset);
    void Replay(const CScriptBlock& block);
    // Writes the file. A failure of the `save` tag (a line) is always said; the engine's own writes
    // say it once until the file can be written again.
    bool WriteFile(const std::string& name, CSerializer& s, char kind, int32_t line);
    // saveg.dat and system.dat: left alone when the bytes to write are those already on disk (the
    // forced write at every exit would otherwise wait for the disk twice for nothing).
    bool WriteSystemFile(const std::string& name, CSerializer& s, char kind);
    // What the engine last read from or wrote to a system file, with the file's stamp then.
    void RememberOnDisk(const std::string& name, std::vector<uint8_t> bytes);
    void LogFailure(const char* format, int32_t line, const char* command, const std::string& file,
                    const std::string& reason);

    CVelmora& m_engine;
    CLayerSystem& m_layers;
    CMessageLayers& m_messages;
    CSoundSystem& m_sound;
    CVelmoraKeyConfig& m_keys;
    int32_t m_fileVersion = 0;
    // A change whose write failed is written again at the next chance.
    bool m_globalPending = false, m_systemPending = false;
    std::set<std::string> m_failingFiles;
    struct COnDisk {
        std::vector<uint8_t> bytes;
        Platform::FileStamp stamp;
    };
    std::map<std::string, COnDisk> m_onDisk;
};

} // namespace velmora
