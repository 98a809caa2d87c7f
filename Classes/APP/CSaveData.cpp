// Sections: serializer extensions; member helpers; global and system data; writing a game state;
// reading and checking one; restoring it (the replay); the tags; file dates.
#include "APP/CSaveData.h"

#include <ctime>
#include <memory>

#include "APP/CDynamicVariables.h"
#include "APP/CVelmoraKeyConfig.h"
#include "FILE/CFile.h"
#include "GRAPHICS/CLayerSystem.h"
#include "NETWORK/CSaveTransfer.h"
#include "PLATFORM/Platform.h"
#include "SAVE/CSaveFile.h"
#include "SAVE/CSerializer.h"
#include "SAVE/ISerializerExtension.h"
#include "SCRIPT/CVarFunctions.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SOUND/CSoundSystem.h"
#include "TEXT/CBackLog.h"
#include "TEXT/CFontProperty.h"
#include "TEXT/CMessageLayers.h"

namespace velmora {

namespace {

using CTweenInfo = CTextRenderer::CTweenInfo;
using CTweenList = CTextRenderer::CTweenList;
using CBlockList = std::vector<CScriptBlock>;
using CFontStack = std::vector<CTextProperty>;

const char kWriteFailed[] =
    "%s(%d): [%s file=\"%s\"] セーブデータを書き込めません。前のファイルはそのまま残ります。(%s)";
const char kLoadFailed[] =
    "%s(%d): [%s file=\"%s\"] セーブデータを読み込めません。ゲームはそのまま続きます。(%s)";
const char kBlocksLeftOut[] = "%s(%d): [load file=\"%s\"] セーブデータが記録するはずのないブロックを %zu "
                              "個、実行せずに読み込みました。(最初は %s)";

// Bounds of the read-block registry in "saveg.dat".
constexpr uint32_t kMaxScripts = 1 << 16;
// ReadRegistry refuses counts above these bounds before reading any entries, so a damaged count
// cannot make it loop for billions of iterations.
constexpr uint32_t kMaxBlocksPerScript = 1 << 24;

// The four text tween lists of a message layer with their member ids.
const struct {
    // type is the key in a layer's tweens map, and id is the serializer member that holds that
    // list for all layers. ReadGameState and RestoreGameState index this table by position 0 to 3,
    // matching g.tweens.
    const char* type;
    uint32_t id;
} kTweenLists[] = {{"in", 13}, {"out", 14}, {"show", 59}, {"hide", 60}};

// The engine-wide event blocks with their member ids.
const struct {
    // Each named engine event block is written under its own id even when the engine has none, as
    // an empty block. An empty command read back removes that event.
    const char* name;
    uint32_t id;
} kEventBlocks[] = {{"automodein", 40},     {"automodeout", 41},   {"commandskipin", 42},
                    {"commandskipout", 43}, {"controlskipin", 44}, {"controlskipout", 45},
                    {"hidein", 46},         {"hideout", 47},       {"backlogin", 48},
                    {"backlogout", 49},     {"dirchg", 33}};

// ---- serializer extensions ---------------------------------------------------------------------------

// A text tween preset, held as a CTweenInfo pointer; fields in record order.
class CTweenInfoSerializer : public ISerializerExtension {
public:
    // Writes each field under its own member id. Reading goes through CTweenInfo::Deserialize, so
    // a changed id here has to change there too.
    bool Serialize(CSerializer& s, const std::any& value) override {
        // Returns false, writing nothing, when the any holds neither pointer type or holds a null
        // pointer.
        const CTweenInfo* info = Get(value);
        if (!info) return false;
        s.WriteInt(info->param, 5);
        s.WriteBool(info->wholeText, 8);
        s.WriteInt(info->ease, 4);
        s.WriteInt(info->diff, 3);
        s.WriteInt(info->msec, 7);
        s.WriteInt(info->delay, 6);
        s.WriteBool(info->randomDelay, 9);
        s.WriteInt(info->yoyo, 2);
        s.WriteBool(info->vanish, 1);
        return true;
    }
    bool Deserialize(CSerializer& s, std::any& value) override {
        // Reading needs a writable target, so only a non-const CTweenInfo pointer is accepted.
        // ReadTweenList supplies one for each new list element.
        CTweenInfo* const* info = std::any_cast<CTweenInfo*>(&value);
        if (!info || !*info) return false;
        (*info)->Deserialize(s);
        return true;
    }

private:
    // WriteTweenList wraps a const pointer, so both const and non-const pointers are accepted for
    // writing.
    static const CTweenInfo* Get(const std::any& value) {
        if (const CTweenInfo* const* p = std::any_cast<const CTweenInfo*>(&value)) return *p;
        if (CTweenInfo* const* p = std::any_cast<CTweenInfo*>(&value)) return *p;
        return nullptr;
    }
};

// The key configuration, held as a CVelmoraKeyConfig pointer: role → key set under member 1.
class CKeyConfigSerializer : public ISerializerExtension {
public:
    bool Serialize(CSerializer& s, const std::any& value) override {
        CVelmoraKeyConfig* const* keys = std::any_cast<CVelmoraKeyConfig*>(&value);
        if (!keys || !*keys) return false;
        // Layout: member 1, the role count, then for each role its number, its key count and its
        // keys in ascending order, as std::set keeps them. The wheel marks are not in the key map
        // and are not written.
        s.MarkMember(1);
        s.WriteInt(static_cast<int32_t>((*keys)->GetKeys().size()));
        for (const auto& [role, codes] : (*keys)->GetKeys()) {
            s.WriteInt(role);
            s.WriteInt(static_cast<int32_t>(codes.size()));
            for (int32_t code : codes)
                s.WriteInt(code);
        }
        return true;
    }
    bool Deserialize(CSerializer& s, std::any& value) override {
        CVelmoraKeyConfig* const* keys = std::any_cast<CVelmoraKeyConfig*>(&value);
        if (!keys || !*keys) return false;
        uint32_t count = 0;
        // An absent member or a failed count leaves the target untouched, so the running
        // configuration stays.
        if (s.SeekMember(1) || s.ReadCount(count, 8)) return true;
        // Entries are gathered into a fresh map and handed over only after every code has been
        // read, so a truncated member never applies half a configuration.
        CKeyConfig::KeyMap map;
        for (uint32_t i = 0; i < count; ++i) {
            int32_t role = 0;
            uint32_t n = 0;
            // A role number repeated in the data merges into the same set through map[role].
            if (s.ReadInt(role) || s.ReadCount(n, 4)) return true;
            std::set<int32_t>& codes = map[role];
            for (uint32_t k = 0; k < n; ++k) {
                int32_t code = 0;
                if (s.ReadInt(code)) return true;
                codes.insert(code);
            }
        }
        (*keys)->SetSavedKeys(map);
        return true;
    }
};

// ---- member helpers ---------------------------------------------------------------------------------

// Count, then key and value of every entry.
template <typename T, typename Write>
void WriteMap(CSerializer& s, uint32_t id, const std::map<std::string, T>& map, Write write) {
    // The count is written as int32_t and read back by ReadMap through ReadCount.
    s.MarkMember(id);
    s.WriteInt(static_cast<int32_t>(map.size()));
    for (const auto& [key, value] : map) {
        s.WriteString(key);
        write(value);
    }
}

// Reads a map written by WriteMap; `read` answers true when a value cannot be read. An absent member
// keeps `map`; a damaged one keeps it too (and the serializer reports the failure).
template <typename T, typename Read>
void ReadMap(CSerializer& s, uint32_t id, std::map<std::string, T>& map, Read read) {
    uint32_t count = 0;
    if (s.SeekMember(id) || s.ReadCount(count, 8)) return;
    // Values are read into a fresh map and swapped in only after all of them, so a member cut
    // short leaves the caller's map unchanged. A repeated key in the data overwrites the earlier
    // value.
    std::map<std::string, T> items;
    for (uint32_t i = 0; i < count; ++i) {
        std::string key;
        if (s.ReadString(key)) return;
        // The serializer's own failed flag is checked as well, so a failure the value reader did
        // not report still ends the read.
        if (read(items[key]) || s.HasFailed()) return;
    }
    map.swap(items);
}

// Writes no member id. Callers either mark one first (member 4 for the call stack) or nest the
// list inside a map value.
template <typename T> void WriteObjects(CSerializer& s, const T& objects) {
    s.WriteInt(static_cast<int32_t>(objects.size()));
    for (const auto& object : objects)
        s.WriteObject(object);
}

// Count and nested blocks; true when damaged. A nested block is at least its length and its id
// table's count; the first damaged one ends the list (a hostile file must not make the loader walk
// millions of broken children).
template <typename T> bool ReadObjects(CSerializer& s, T& objects) {
    // On damage the caller's list is left as it was. Elements are added one at a time, so memory
    // grows only as far as the data actually parses.
    uint32_t count = 0;
    if (s.ReadCount(count, 8)) return true;
    T items;
    for (uint32_t i = 0; i < count; ++i) {
        items.emplace_back();
        if (s.ReadObject(items.back()) || s.HasFailed()) return true;
    }
    objects.swap(items);
    return false;
}

// Each CTextProperty is wrapped in a CFontProperty, its serializable form; ReadFontStack unwraps
// it again with Get.
void WriteFontStack(CSerializer& s, const CFontStack& stack) {
    s.WriteInt(static_cast<int32_t>(stack.size()));
    for (const CTextProperty& p : stack)
        s.WriteObject(CFontProperty(p));
}

bool ReadFontStack(CSerializer& s, CFontStack& stack) {
    std::vector<CFontProperty> items;
    // The stack is cleared only after the whole list has parsed, so a damaged list keeps the old
    // stack.
    if (ReadObjects(s, items)) return true;
    stack.clear();
    for (const CFontProperty& p : items)
        stack.push_back(p.Get());
    return false;
}

// Each element goes through the registered CTweenInfoSerializer via WriteExtended, wrapped as a
// const pointer.
void WriteTweenList(CSerializer& s, const CTweenList& list) {
    s.WriteInt(static_cast<int32_t>(list.size()));
    for (const CTweenInfo& info : list)
        (void)s.WriteExtended(std::any(&info));
}

bool ReadTweenList(CSerializer& s, CTweenList& list) {
    uint32_t count = 0;
    if (s.ReadCount(count, 8)) return true;
    CTweenList items;
    for (uint32_t i = 0; i < count; ++i) {
        // The any holds a pointer to the element just added, so the extension fills it in place.
        // emplace_back may later move earlier elements, but each pointer is used before the next
        // element is added.
        std::any holder(&items.emplace_back());
        if (s.ReadExtended(holder) || s.HasFailed()) return true;
    }
    list.swap(items);
    return false;
}

} // namespace

// Reads the read-block registry that SaveSystem writes under member 1: a file count, then for each
// file its name, an index count and the indices. Returns true on damage. An absent member is not
// damage and leaves the registry empty. Both callers throw the registry away on failure.
bool CSaveData::ReadRegistry(CSerializer& s, CReadBlocks& registry) {
    uint32_t count = 0;
    if (s.SeekMember(1)) return false;
    // No game has that many scripts, nor a script that many blocks.
    if (s.ReadCount(count, 8) || count > kMaxScripts) return true;
    for (uint32_t i = 0; i < count; ++i) {
        std::string file;
        uint32_t n = 0;
        // ForFile is called only after the index count passes its bound, so an over-large count
        // adds no entry.
        if (s.ReadString(file) || s.ReadCount(n, 4) || n > kMaxBlocksPerScript) return true;
        CReadBlocks::CFlags& flags = registry.ForFile(file);
        for (uint32_t k = 0; k < n; ++k) {
            int32_t index = 0;
            if (s.ReadInt(index)) return true;
            flags.Mark(index);
        }
    }
    // Returns the serializer's failed flag, so a failure that no single read reported still counts
    // as damage.
    return s.HasFailed();
}

namespace {

// A block a saved game may replay: one that a subsystem records for saving. Each subsystem keeps its
// own list beside its recording.
bool IsReplayable(const CScriptBlock& b) {
    // Passed to CheckSavedState and IsSafeEventBlock as the test for blocks a save may hold. A
    // block that none of these five tests accepts is refused.
    return CLayerSystem::IsRecordedTag(b) || CMessageLayers::IsPageRecord(b) ||
           CMessageLayers::IsSettingRecord(b) || CSoundSystem::IsMusicRecord(b) ||
           CSoundSystem::IsEffectRecord(b);
}

// The tags the layer tree records (a message layer hosted in the tree shares its name with a layer
// id, so both kinds of record can meet under one key of the saved tag logs).
bool IsLayerTreeTag(const CScriptBlock& b) {
    // Only tags qualify. "ly", "anime" and "seton" match as prefixes, so "lyc" counts; the other
    // names must match exactly.
    if (b.type != ScriptBlockType::Tag) return false;
    const std::string& c = b.command;
    return c.compare(0, 2, "ly") == 0 || c.compare(0, 5, "anime") == 0 || c.compare(0, 5, "seton") == 0 ||
           c == "tweenset" || c == "/tweenset" || c == "video";
}

} // namespace

// AddExtension is static, so registration is process-wide and is repeated for each CSaveData
// constructed.
CSaveData::CSaveData(CVelmora& engine, CLayerSystem& layers, CMessageLayers& messages, CSoundSystem& sound,
                     CVelmoraKeyConfig& keys)
    : m_engine(engine), m_layers(layers), m_messages(messages), m_sound(sound), m_keys(keys) {
    RegisterExtensions();
}

void CSaveData::RegisterExtensions() {
    CSerializer::AddExtension(std::make_shared<CTweenInfoSerializer>());
    CSerializer::AddExtension(std::make_shared<CKeyConfigSerializer>());
}

CSaveData::~CSaveData() = default;

// An empty SaveDataPath leaves the game-local path as it is; otherwise the folder and a slash are
// put in front of it.
std::string CSaveData::PathOf(const std::string& name) {
    const std::string folder = CDynamicVariables::GetInstance()->GetString("SaveDataPath");
    const std::string local = GameNameToLocalPath(name);
    return folder.empty() ? local : folder + "/" + local;
}

void CSaveData::LogFailure(const char* format, int32_t line, const char* command, const std::string& file,
                           const std::string& reason) {
    // The caret's current script file goes first in every message, so a failure is reported
    // against the script that is running.
    m_engine.Log(1, format, m_engine.Caret().file.c_str(), line, command, file.c_str(), reason.c_str());
}

// Returns true on failure, like the other writers here.
bool CSaveData::WriteFile(const std::string& name, CSerializer& s, char kind, int32_t line) {
    std::string error;
    if (CSaveFile::Write(PathOf(name), s, kind, error)) {
        // Said once per file until it can be written again: a read-only folder must not fill the log
        // at every click wait.
        if (m_failingFiles.insert(name).second || line != 0)
            LogFailure(kWriteFailed, line, "save", name, error);
        return true;
    }
    // Success takes the file out of the failing set, so its next failure is reported again.
    m_failingFiles.erase(name);
    return false;
}

// ---- global and system data ---------------------------------------------------------------------------

void CSaveData::RememberOnDisk(const std::string& name, std::vector<uint8_t> bytes) {
    // operator[] creates the entry first. If the stamp cannot be read, the entry is removed again,
    // so bytes are kept only together with a stamp that was read.
    COnDisk& known = m_onDisk[name];
    if (Platform::GetFileStamp(PathOf(name), known.stamp)) {
        m_onDisk.erase(name);
        return;
    }
    known.bytes = std::move(bytes);
}

bool CSaveData::WriteSystemFile(const std::string& name, CSerializer& s, char kind) {
    // Encodes the finished blob exactly as it would be written, so the comparison below is against
    // the real file bytes.
    const CMemoryInfo& blob = s.Finish();
    std::vector<uint8_t> bytes = CSaveFile::Encode(kind, blob.GetData(), blob.GetSize());
    // Only a file nobody touched since is known to hold those bytes.
    auto known = m_onDisk.find(name);
    Platform::FileStamp stamp;
    // The write is skipped, as a success, only when the cached bytes are equal and the file's
    // stamp still matches the one taken after the last write or read. Any change on disk, or a
    // failed stamp read, forces the write.
    if (known != m_onDisk.end() && known->second.bytes == bytes && !Platform::GetFileStamp(PathOf(name), stamp) &&
        stamp == known->second.stamp) {
        m_failingFiles.erase(name);
        return false;
    }
    std::string error;
    // On failure the cached bytes are dropped, because what the file now holds is no longer known.
    if (Platform::WriteFileAtomically(PathOf(name), bytes.data(), bytes.size(), error)) {
        m_onDisk.erase(name);
        if (m_failingFiles.insert(name).second) LogFailure(kWriteFailed, 0, "save", name, error);
        return true;
    }
    m_failingFiles.erase(name);
    // After a successful write, the new bytes and the written file's stamp become the reference
    // for the next comparison.
    RememberOnDisk(name, std::move(bytes));
    return false;
}

// Writes saveg.dat (the read-block registry as member 1, then the g. variables) when forced, when
// global variables changed or when an earlier write failed. Writes system.dat (the s. variables)
// when system variables changed or an earlier write failed. force applies only to saveg.dat.
void CSaveData::SaveSystem(bool force) {
    CVelmoraVariables& vars = m_engine.Variables();
    // TestAndClearGlobalChanged runs before the ||, so the change flag is cleared on every call,
    // even when a pending retry would force the write anyway.
    const bool global = vars.TestAndClearGlobalChanged() || m_globalPending;
    if (force || global) {
        CSerializer s;
        s.MarkMember(1);
        const CReadBlocks& read = m_engine.ReadBlocks();
        s.WriteInt(static_cast<int32_t>(read.FileCount()));
        read.ForEachFile([&s](const std::string& file, const CReadBlocks::CFlags& indices) {
            s.WriteString(file);
            s.WriteInt(static_cast<int32_t>(indices.Count()));
            const std::vector<int32_t> all = indices.Indices();
            s.WriteInts(all.data(), all.size());
        });
        vars.SaveWithPrefix(s, "g.", 2);
        // WriteSystemFile returns true on failure, so the pending flag keeps the write scheduled
        // for the next call.
        m_globalPending = WriteSystemFile("saveg.dat", s, CSaveFile::KIND_GLOBAL);
    }
    if (vars.TestAndClearSystemChanged() || m_systemPending) {
        CSerializer s;
        vars.SaveWithPrefix(s, "s.", 1);
        m_systemPending = WriteSystemFile("system.dat", s, CSaveFile::KIND_SYSTEM);
    }
}

// atExit is passed as includeBacklog, so only the autosave at exit carries the backlog. A failed
// write is logged by WriteFile and otherwise ignored.
void CSaveData::WriteAutosave(bool atExit) {
    (void)SaveGame("autosave.dat", atExit);
}

// Both files may be absent without a log entry. Each must carry its own kind, and a failure of the
// first does not stop the second.
void CSaveData::LoadGlobalAndSystem() {
    (void)LoadFile("saveg.dat", 0, true, CSaveFile::KIND_GLOBAL);
    (void)LoadFile("system.dat", 0, true, CSaveFile::KIND_SYSTEM);
}

// Reloads a system file that was replaced on disk; on success its change flag and pending retry
// are cleared. Any other name is ignored. LoadFile also refreshes the on-disk cache for these two
// files.
void CSaveData::ReloadReplaced(const std::string& name) {
    CVelmoraVariables& vars = m_engine.Variables();
    if (name == "saveg.dat") {
        if (LoadFile(name, 0, true, CSaveFile::KIND_GLOBAL)) return;
        // What was just read is what the file holds: writing it back would only touch its time.
        (void)vars.TestAndClearGlobalChanged();
        m_globalPending = false;
    } else if (name == "system.dat") {
        if (LoadFile(name, 0, true, CSaveFile::KIND_SYSTEM)) return;
        (void)vars.TestAndClearSystemChanged();
        m_systemPending = false;
    }
}

// ---- writing a game state ---------------------------------------------------------------------------------

bool CSaveData::SaveGame(const std::string& name, bool includeBacklog, int32_t line) {
    // The state is serialized in memory first and then written as a game-kind file in one call.
    CSerializer s;
    WriteGameState(s, includeBacklog);
    return WriteFile(name, s, CSaveFile::KIND_GAME, line);
}

// Each id written here is read by the same id in ReadGameState. The variables (30) and the backlog
// (31) are read instead by RestoreGameState and AcceptsDownload.
void CSaveData::WriteGameState(CSerializer& s, bool includeBacklog) {
    CVelmora::CSavedState e;
    m_engine.CaptureState(e);
    const auto& layers = m_messages.GetLayers();
    auto writeIcons = [&s](const std::map<std::string, CVelmora::CIconInfo>& icons, uint32_t id) {
        WriteMap(s, id, icons, [&s](const CVelmora::CIconInfo& icon) { s.WriteObject(icon); });
    };

    s.WriteBool(e.automodeAllowed, 1);
    writeIcons(e.automodeIcons, 19);
    s.WriteBool(e.skipAllowed, 2);
    (void)s.WriteExtended(std::any(&m_keys), 65);
    s.WriteStringList(e.macroFiles, 36);
    s.WriteObject(e.caret, 3);
    s.MarkMember(4);
    // Member 4 is marked by hand because WriteObjects writes only the count and the objects.
    WriteObjects(s, e.callStack);
    s.WriteBool(e.rclickEnabled, 6);
    s.WriteString(e.rclickFile, 51);
    s.WriteBool(e.rclickActive, 7);
    s.WriteInt(e.rclickDepth, 8);
    s.WriteInt(e.autosaveMode, 5);
    s.WriteInt(e.debugMode, 9);
    s.WriteInt(e.debugLevel, 39);
    s.WriteBool(e.automodeStopByClick, 57);
    s.WriteBool(e.automodeStopByStop, 58);
    s.WriteStringList(e.syncse, 35);
    s.WriteBool(e.unreadSkipAllowed, 68);

    s.WriteString(m_messages.GetCurrentName(), 11);
    s.WriteStringList(m_messages.GetStack(), 12);
    s.WriteObject(CFontProperty(m_messages.GetDefaultProperty()), 63);
    // Every message layer gets an entry in each of the four lists, with an empty list where it has
    // no tweens of that type.
    for (const auto& list : kTweenLists) {
        std::map<std::string, CTweenList> byLayer;
        for (const auto& [name, layer] : layers) {
            auto it = layer.tweens.find(list.type);
            byLayer[name] = it == layer.tweens.end() ? CTweenList() : it->second;
        }
        WriteMap(s, list.id, byLayer, [&s](const CTweenList& l) { WriteTweenList(s, l); });
    }

    s.WriteBool(e.hideAllowed, 15);
    s.WriteStringSet(e.hideLayers, 16);
    s.WriteBool(e.backlog.allowed, 17);
    s.WriteBool(e.backlog.writeByDefault, 52);
    s.WriteBool(e.backlog.includeFont, 61);
    s.WriteString(e.backlog.layerName, 62);
    s.WriteStringSet(e.backlog.hideLayers, 37);
    writeIcons(e.backlog.icons, 20);

    std::map<std::string, CVelmora::CGlyphInfo> glyphs;
    for (const auto& [name, layer] : layers)
        glyphs[name] = layer.glyph;
    WriteMap(s, 18, glyphs, [&s](const CVelmora::CGlyphInfo& g) { s.WriteObject(g); });
    s.MarkMember(56);
    // Key events are written as a count followed by key and block pairs rather than through
    // WriteMap, because their keys are integers.
    s.WriteInt(static_cast<int32_t>(e.keyEvents.size()));
    for (const auto& [key, block] : e.keyEvents) {
        s.WriteInt(key);
        s.WriteObject(block);
    }
    for (const auto& event : kEventBlocks) {
        auto it = e.engineEvents.find(event.name);
        // An absent event is written as a default CScriptBlock. On reading, its empty command
        // erases the event instead of installing an empty one.
        s.WriteObject(it == e.engineEvents.end() ? CScriptBlock() : it->second, event.id);
    }
    s.WriteString(e.hookEnterFrame, 34);
    s.WriteString(e.hookClickWaitIn, 38);
    s.WriteString(e.hookClickWaitOut, 50);

    // The save-data maps: settings, font stacks, indents, tag logs, looping effects.
    std::map<std::string, CBlockList> settings;
    std::map<std::string, CScriptBlock> indents;
    std::map<std::string, CFontStack> stacks, pageStarts;
    for (const auto& [name, layer] : layers) {
        // indent is split off: a layer's last indent tag goes to member 66, and every other
        // setting tag goes to member 24.
        for (const CScriptBlock& b : layer.settingTags) {
            if (b.command == "indent")
                indents[name] = b;
            else
                settings[name].push_back(b);
        }
        stacks[name] = layer.fontStack;
        // A layer without a recorded page start uses its current font stack as the page start.
        pageStarts[name] = layer.pageStart.empty() ? layer.fontStack : layer.pageStart;
    }
    auto writeBlocks = [&s](const CBlockList& blocks) { WriteObjects(s, blocks); };
    auto writeBlock = [&s](const CScriptBlock& b) { s.WriteObject(b); };
    auto writeStack = [&s](const CFontStack& stack) { WriteFontStack(s, stack); };
    WriteMap(s, 24, settings, writeBlocks);
    WriteMap(s, 25, stacks, writeStack);
    WriteMap(s, 66, indents, writeBlock);
    // Member 67 is always written empty here; ReadGameState still reads it into pendingIndent.
    WriteMap(s, 67, std::map<std::string, CScriptBlock>(), writeBlock);
    // The layer system's records and each message layer's tag log are merged per key, layer-tree
    // records first. RestoreGameState splits them apart again with IsLayerTreeTag.
    std::map<std::string, CBlockList> logs = m_layers.GetRecords();
    for (const auto& [name, layer] : layers)
        if (!layer.tagLog.empty())
            logs[name].insert(logs[name].end(), layer.tagLog.begin(), layer.tagLog.end());
    WriteMap(s, 26, logs, writeBlocks);
    WriteMap(s, 53, m_sound.GetLoopingEffectTags(), writeBlock);
    // The flag (28) tells the reader whether the BGM tag (29) follows, which is written only when
    // remembered.
    s.WriteBool(m_sound.IsBgmRemembered(), 28);
    if (m_sound.IsBgmRemembered()) s.WriteObject(m_sound.GetBgmTag(), 29);

    s.WriteObject(m_engine.Variables(), 30);
    std::vector<std::string> hosted;
    for (const auto& [name, layer] : layers)
        if (layer.host) hosted.push_back(name);
    s.WriteStringList(hosted, 64);
    // The font stacks at the start of each page: the page's own font tags replay on top of them.
    WriteMap(s, 69, pageStarts, writeStack);
    // The backlog is optional and comes last, under member 31.
    if (includeBacklog) m_engine.Backlog().SaveBacklog(s, 31);
}

// ---- reading and checking a game state ------------------------------------------------------------------

void CSaveData::ReadGameState(CSerializer& s, CGameState& g) {
    // Reads into g without touching the running game. Members the file lacks keep whatever g held,
    // which CheckGameState sets to Init's defaults first. Most read results are ignored here;
    // damage shows in the serializer's failed flag, which the callers check.
    CVelmora::CSavedState& e = g.engine;
    auto readIcons = [&s](std::map<std::string, CVelmora::CIconInfo>& icons, uint32_t id) {
        ReadMap(s, id, icons, [&s](CVelmora::CIconInfo& icon) { return s.ReadObject(icon); });
    };
    auto readBlocks = [&s](CBlockList& blocks) { return ReadObjects(s, blocks); };
    auto readBlock = [&s](CScriptBlock& b) { return s.ReadObject(b); };
    auto readStack = [&s](CFontStack& stack) { return ReadFontStack(s, stack); };

    (void)s.ReadBool(e.automodeAllowed, 1);
    readIcons(e.automodeIcons, 19);
    (void)s.ReadBool(e.skipAllowed, 2);
    std::any keys(&g.keys);
    // hasKeys is true only when ReadExtended succeeded, so RestoreGameState replaces the key
    // configuration only then.
    g.hasKeys = !s.ReadExtended(keys, 65);
    (void)s.ReadStringList(e.macroFiles, 36);
    (void)s.ReadObject(e.caret, 3);
    // The call stack is read only when member 4 is present.
    if (!s.SeekMember(4)) (void)ReadObjects(s, e.callStack);
    (void)s.ReadBool(e.rclickEnabled, 6);
    (void)s.ReadString(e.rclickFile, 51);
    (void)s.ReadBool(e.rclickActive, 7);
    (void)s.ReadInt(e.rclickDepth, 8);
    (void)s.ReadInt(e.autosaveMode, 5);
    (void)s.ReadInt(e.debugMode, 9);
    (void)s.ReadInt(e.debugLevel, 39);
    (void)s.ReadBool(e.automodeStopByClick, 57);
    (void)s.ReadBool(e.automodeStopByStop, 58);
    (void)s.ReadStringList(e.syncse, 35);
    (void)s.ReadBool(e.unreadSkipAllowed, 68);

    (void)s.ReadString(g.currentLayer, 11);
    (void)s.ReadStringList(g.stack, 12);
    CFontProperty defaultProperty;
    // The default font is read into a CFontProperty and unwrapped. hasDefaultProperty keeps a
    // missing member from overwriting the running default.
    g.hasDefaultProperty = !s.ReadObject(defaultProperty, 63);
    g.defaultProperty = defaultProperty.Get();
    // Index i pairs g.tweens[i] with kTweenLists[i], the same pairing RestoreGameState uses.
    for (size_t i = 0; i < 4; ++i)
        ReadMap(s, kTweenLists[i].id, g.tweens[i], [&s](CTweenList& l) { return ReadTweenList(s, l); });

    (void)s.ReadBool(e.hideAllowed, 15);
    (void)s.ReadStringSet(e.hideLayers, 16);
    (void)s.ReadBool(e.backlog.allowed, 17);
    (void)s.ReadBool(e.backlog.writeByDefault, 52);
    (void)s.ReadBool(e.backlog.includeFont, 61);
    (void)s.ReadString(e.backlog.layerName, 62);
    (void)s.ReadStringSet(e.backlog.hideLayers, 37);
    readIcons(e.backlog.icons, 20);

    ReadMap(s, 18, g.glyphs, [&s](CVelmora::CGlyphInfo& glyph) { return s.ReadObject(glyph); });
    uint32_t count = 0;
    // Key events are built in a fresh map. A failed entry ends the loop, and whatever was gathered
    // by then replaces e.keyEvents.
    if (!s.SeekMember(56) && !s.ReadCount(count, 8)) {
        std::map<int32_t, CScriptBlock> events;
        for (uint32_t i = 0; i < count; ++i) {
            int32_t key = 0;
            if (s.ReadInt(key) || s.ReadObject(events[key])) break;
        }
        e.keyEvents.swap(events);
    }
    for (const auto& event : kEventBlocks) {
        CScriptBlock block;
        // When the member is missing or cannot be read, the event stays as it was.
        if (!s.ReadObject(block, event.id)) {
            if (block.command.empty())
                e.engineEvents.erase(event.name);
            else
                e.engineEvents[event.name] = block;
        }
    }
    (void)s.ReadString(e.hookEnterFrame, 34);
    (void)s.ReadString(e.hookClickWaitIn, 38);
    (void)s.ReadString(e.hookClickWaitOut, 50);

    ReadMap(s, 24, g.settings, readBlocks);
    ReadMap(s, 25, g.fontStacks, readStack);
    ReadMap(s, 66, g.activeIndent, readBlock);
    ReadMap(s, 67, g.pendingIndent, readBlock);
    ReadMap(s, 26, g.tagLogs, readBlocks);
    ReadMap(s, 53, g.loopingEffects, readBlock);
    (void)s.ReadBool(g.bgmRemembered, 28);
    // A remembered BGM whose tag cannot be read is dropped rather than replayed.
    if (g.bgmRemembered && s.ReadObject(g.bgmTag, 29)) g.bgmRemembered = false;
    (void)s.ReadStringList(g.hosted, 64);
    ReadMap(s, 69, g.pageStarts, readStack);
}

// Fills g with Init's defaults, reads the state, then refuses it (true, with problem set) when the
// serializer failed, the engine rejects the saved state, or the caret or any call-stack caret
// cannot resume. An accepted state then has its foreign blocks filtered out, each one counted in
// refused.
bool CSaveData::CheckGameState(CSerializer& s, CGameState& g, std::string& problem,
                               CVelmora::CRefusedBlocks& refused) {
    // What Init would give a member the file lacks.
    CDynamicVariables* config = CDynamicVariables::GetInstance();
    g.engine.macroFiles.assign(1, "macro.iet");
    g.engine.rclickFile = "rclick.iet";
    g.engine.debugMode = config->GetInt("ini.DebugMode");
    g.engine.debugLevel = config->GetInt("ini.DebugLevel");
    g.engine.caret.file = config->GetString("ini.Boot");
    // The key map starts as the running one, so g.keys is complete even where member 65 is
    // missing.
    g.keys.SetKeys(m_keys.GetKeys());
    ReadGameState(s, g);
    // The variables are read into a store of their own: the running game's stay as they are.
    CVelmoraVariables variables;
    (void)s.ReadObject(variables, 30);
    if (s.HasFailed()) {
        problem = "データが壊れています";
        return true;
    }
    if (m_engine.CheckSavedState(g.engine, IsReplayable, refused, problem)) return true;
    if (m_engine.CheckResumable(g.engine.caret, problem)) return true;
    for (const CVelmora::CCaret& caret : g.engine.callStack)
        if (m_engine.CheckResumable(caret, problem)) return true;
    // Runs only for accepted states, so refused counts only blocks left out of a state that will
    // load.
    LeaveOutForeignBlocks(g, refused);
    return false;
}

// Filters each saved list by its subsystem's test and by IsSafeEventBlock. Every dropped block
// goes into refused, so LoadFile can report how many were left out and the first one.
void CSaveData::LeaveOutForeignBlocks(CGameState& g, CVelmora::CRefusedBlocks& refused) const {
    // Each list keeps only what its subsystem records there, and no block may point outside the game.
    auto keep = [&](const CScriptBlock& b, bool (*recorded)(const CScriptBlock&)) {
        if (recorded(b) && m_engine.IsSafeEventBlock(b, IsReplayable)) return true;
        refused.Add(b);
        return false;
    };
    auto filterList = [&](CBlockList& blocks, auto recorded) {
        CBlockList kept;
        for (CScriptBlock& b : blocks)
            if (keep(b, recorded)) kept.push_back(std::move(b));
        blocks.swap(kept);
    };
    auto filterMap = [&](std::map<std::string, CScriptBlock>& blocks, auto recorded) {
        for (auto it = blocks.begin(); it != blocks.end();)
            it = keep(it->second, recorded) ? std::next(it) : blocks.erase(it);
    };
    // Tag logs hold both layer-tree records and page records, so a block passing either test is
    // admitted there.
    auto layerOrPage = [](const CScriptBlock& b) {
        return CLayerSystem::IsRecordedTag(b) || CMessageLayers::IsPageRecord(b);
    };
    for (auto& [key, blocks] : g.settings)
        filterList(blocks, CMessageLayers::IsSettingRecord);
    filterMap(g.activeIndent, CMessageLayers::IsSettingRecord);
    filterMap(g.pendingIndent, CMessageLayers::IsSettingRecord);
    for (auto& [key, blocks] : g.tagLogs)
        filterList(blocks, +layerOrPage);
    filterMap(g.loopingEffects, CSoundSystem::IsEffectRecord);
    // A refused BGM tag turns remembering off, so no unchecked tag is replayed.
    if (g.bgmRemembered && !keep(g.bgmTag, CSoundSystem::IsMusicRecord)) g.bgmRemembered = false;
}

// ---- restoring a game state
// --------------------------------------------------------------------------------

void CSaveData::Replay(const CScriptBlock& block) {
    // A tag no handler knows would run as a macro and move the caret: a save from another version of
    // the engine must not do that.
    if (block.type == ScriptBlockType::Tag && !m_engine.HasHandler(block.command)) {
        m_engine.Log(3, "%s(%d): [%s] 未知のタグのため、セーブデータの再現では実行しません。",
                     m_engine.Caret().file.c_str(), block.line, block.command.c_str());
        return;
    }
    (void)m_engine.ExecuteBlock(block, true);
}

// Applies a checked state in a fixed order: engine fields, keys and default font, then the slot
// variables from the file and the global and system ones reloaded from their own files, then the
// backlog, then the numbered replay steps below under STATE_LOADING.
void CSaveData::RestoreGameState(CSerializer& s, CGameState& g) {
    m_engine.RestoreState(g.engine);
    if (g.hasKeys) m_keys.SetKeys(g.keys.GetKeys());
    if (g.hasDefaultProperty) m_messages.SetDefaultProperty(g.defaultProperty);
    m_messages.SetStack(g.stack);

    // Slot variables from the slot, global and system ones from their own files.
    (void)s.ReadObject(m_engine.Variables(), 30);
    LoadGlobalAndSystem();
    m_engine.PublishStatusVariables();
    m_engine.Backlog().LoadBacklog(s, 31);

    m_engine.SetState(STATE_LOADING);
    // Replay mode stays on from here to the end of step 8, across every Replay call.
    m_layers.SetReplaying(true);
    // 1. message layers hosted in the layer tree
    for (const std::string& name : g.hosted)
        m_messages.Select(name, true);
    // 2. font stacks, tween lists and glyph settings
    for (const auto& [name, stack] : g.fontStacks) {
        // An empty saved stack is skipped so the layer keeps its own font. stack.back() is the
        // font in effect.
        if (stack.empty()) continue;
        CMessageLayers::CLayer& layer = m_messages.Select(name, false);
        layer.fontStack = stack;
        layer.renderer->SetProperty(stack.back());
    }
    for (size_t i = 0; i < 4; ++i)
        for (const auto& [name, list] : g.tweens[i])
            m_messages.Select(name, false).tweens[kTweenLists[i].type] = list;
    for (const auto& [name, glyph] : g.glyphs)
        m_messages.Select(name, false).glyph = glyph;
    // 3. and 4. indents and the other layer settings, which the replay does not record again
    for (const auto& [name, block] : g.activeIndent) {
        // The indent tag is put back into settingTags by hand, since its replay is not recorded
        // again.
        m_messages.Select(name, false).settingTags.push_back(block);
        Replay(block);
    }
    for (const auto& [name, blocks] : g.settings) {
        CMessageLayers::CLayer& layer = m_messages.Select(name, false);
        layer.settingTags.insert(layer.settingTags.end(), blocks.begin(), blocks.end());
        for (const CScriptBlock& b : blocks)
            Replay(b);
    }
    // 5. the current layer
    m_messages.Select(g.currentLayer, false);

    // 6. tag logs: a layer exists before its properties, tweens and texts apply. A message layer's
    // page starts from its page-start fonts; its own font tags bring the stack back to the saved one.
    CLayerSystem::RecordMap records;
    std::map<std::string, CBlockList> pages;
    for (const auto& [key, blocks] : g.tagLogs) {
        // A key counts as a message layer when any message-layer map names it. Only its layer-tree
        // tags then go to the layer system, and the rest become its page; for any other key every
        // block goes to the layer system.
        const bool message = g.fontStacks.count(key) || g.settings.count(key) || g.glyphs.count(key);
        for (const CScriptBlock& b : blocks)
            (message && !IsLayerTreeTag(b) ? pages[key] : records[key]).push_back(b);
    }
    // Two passes: every lyc tag first, so all layers exist before any property, tween or text tag
    // that refers to one, even across ids.
    for (const auto& [id, blocks] : records)
        for (const CScriptBlock& b : blocks)
            if (b.type == ScriptBlockType::Tag && b.command == "lyc") Replay(b);
    for (const auto& [id, blocks] : records)
        for (const CScriptBlock& b : blocks)
            if (!(b.type == ScriptBlockType::Tag && b.command == "lyc")) Replay(b);
    // For each page: start from the page-start fonts, replay the text, settle it with an empty
    // tween list, store the log back, and finally set the font stack as saved.
    for (const auto& [name, blocks] : pages) {
        CMessageLayers::CLayer& layer = m_messages.Select(name, false);
        auto start = g.pageStarts.find(name);
        if (start != g.pageStarts.end() && !start->second.empty()) {
            layer.fontStack = start->second;
            layer.renderer->SetProperty(start->second.back());
        }
        for (const CScriptBlock& b : blocks)
            Replay(b);
        // The replayed text stands at once; later "in" tweens move only what follows it.
        layer.renderer->ApplyTextTweens(CTweenList(), true);
        // The page's log is set back directly, since its blocks were replayed but not recorded
        // again.
        layer.tagLog = blocks;
        if (start != g.pageStarts.end()) layer.pageStart = start->second;
        auto saved = g.fontStacks.find(name);
        if (saved != g.fontStacks.end() && !saved->second.empty()) layer.fontStack = saved->second;
    }
    // Selecting layers for the pages changed the current layer, so the saved one is selected
    // again.
    m_messages.Select(g.currentLayer, false);
    // The records are installed only after their blocks have been replayed.
    m_layers.SetRecords(std::move(records));
    // 7. the click-wait glyphs are off the screen until the next wait shows them
    for (const auto& [name, glyph] : g.glyphs)
        for (const std::string& layer : {glyph.lineLayer, glyph.pageLayer})
            if (!layer.empty()) m_layers.SetLayerVisible(layer, false);
    // 8. music and looping effects
    if (g.bgmRemembered) Replay(g.bgmTag);
    for (const auto& [id, block] : g.loopingEffects)
        Replay(block);
    // Hands the sound system the BGM flag, tag and effects that were just replayed, so its own
    // records match them.
    m_sound.RestoreRecordedTags(g.bgmRemembered, g.bgmTag, g.loopingEffects);
    m_layers.SetReplaying(false);
    // 9. back to the state the caret was saved in
    m_engine.LeaveWait();
}

// Resets the engine with Init before restoring. A failed Init ends the game (STATE_EXIT) and
// returns true. afterReset runs between the reset and the restore.
bool CSaveData::ResumeGameState(CSerializer& s, CGameState& state, const std::function<void()>& afterReset) {
    // A `g.` or `s.` change since the last click wait would be lost by the reset.
    SaveSystem(false);
    if (m_engine.Init()) {
        m_engine.SetState(STATE_EXIT);
        return true;
    }
    if (afterReset) afterReset();
    RestoreGameState(s, state);
    return false;
}

// Round-trips the running game through the serializer: writes it with the backlog, reads and
// checks it as a file would be, reloads the scripts, then resets and restores. problem is
// rewritten into a full log line only when the check fails; the later steps set their own text.
bool CSaveData::ReloadGame(const std::function<void()>& afterReset, std::string& problem) {
    CSerializer out;
    WriteGameState(out, true);
    const CMemoryInfo& blob = out.Finish();
    CSerializer in;
    in.Load(blob.GetData(), static_cast<uint32_t>(blob.GetSize()));
    auto state = std::make_unique<CGameState>();
    CVelmora::CRefusedBlocks refused; // none: the state is the engine's own
    if (in.HasFailed() || CheckGameState(in, *state, problem, refused)) {
        problem = m_engine.Caret().file + "(0): 再読み込みできません（" +
                  (problem.empty() ? std::string("データが壊れています") : problem) +
                  "）。このまま続けます。";
        return true;
    }
    // The carets are passed by pointer so ReloadScriptsKeepingPlace can update them in place.
    std::vector<CVelmora::CCaret*> carets{&state->engine.caret};
    for (CVelmora::CCaret& caret : state->engine.callStack)
        carets.push_back(&caret);
    if (m_engine.ReloadScriptsKeepingPlace(carets, problem)) return true;
    if (ResumeGameState(in, *state, afterReset)) return true;
    // The restored screen is shown at once, as a `load` without a transition shows it.
    m_layers.EndTransition();
    return false;
}

// Decides whether downloaded bytes may stand as the named save file. The header's kind must match
// what the name implies (saveg.dat global, system.dat system, anything else a game), and the body
// must parse. Game files must also pass the engine's saved-state check. Nothing is applied to the
// running game.
bool CSaveData::AcceptsDownload(const std::string& name, const std::string& bytes) {
    const std::string base = GameNameLastComponent(name);
    const char expected = base == "saveg.dat"    ? CSaveFile::KIND_GLOBAL
                          : base == "system.dat" ? CSaveFile::KIND_SYSTEM
                                                 : CSaveFile::KIND_GAME;
    const std::vector<uint8_t> file(bytes.begin(), bytes.end());
    char kind = 0;
    int32_t version = 0;
    if (CSaveFile::Parse(file, kind, version) != CSaveFile::Problem::None || kind != expected) return false;
    CSerializer s;
    // The first 8 bytes are the header that Parse has already accepted; the body starts after
    // them, as in LoadFile.
    s.Load(file.data() + 8, static_cast<uint32_t>(file.size() - 8));
    std::map<std::string, std::string> variables;
    if (kind == CSaveFile::KIND_GLOBAL) {
        CReadBlocks registry;
        if (s.HasFailed() || ReadRegistry(s, registry)) return false;
        (void)s.ReadStringMap(variables, 2);
    } else if (kind == CSaveFile::KIND_SYSTEM) {
        (void)s.ReadStringMap(variables, 1);
    } else {
        auto state = std::make_unique<CGameState>();
        ReadGameState(s, *state);
        CVelmoraVariables slot;
        (void)s.ReadObject(slot, 30);
        CBackLog backlog;
        (void)s.ReadObject(backlog, 31);
        CVelmora::CRefusedBlocks refused;
        std::string problem;
        // Only CheckSavedState runs here, not the caret checks of CheckGameState, and refused
        // blocks alone do not reject the file.
        if (m_engine.CheckSavedState(state->engine, IsReplayable, refused, problem)) return false;
    }
    // Damage found by any read above, including the variables and backlog read only for checking,
    // rejects the file.
    return !s.HasFailed();
}

// Returns true on failure. After the header check the data is applied by kind: global swaps in the
// read-block registry and loads the g. variables, system loads the s. variables, and game checks
// and resumes the whole state. A missing file is logged unless quietWhenMissing. An expectedKind
// of 0 accepts any kind.
bool CSaveData::LoadFile(const std::string& name, int32_t line, bool quietWhenMissing, char expectedKind) {
    std::vector<uint8_t> bytes;
    CSaveFile::Problem problem = CSaveFile::Read(PathOf(name), bytes);
    char kind = 0;
    int32_t version = 0;
    if (problem == CSaveFile::Problem::None) problem = CSaveFile::Parse(bytes, kind, version);
    if (problem != CSaveFile::Problem::None) {
        if (!(quietWhenMissing && problem == CSaveFile::Problem::Missing)) {
            // Indexed by the Problem value, so this table must follow that enum's order, with
            // Problem::None as the empty first entry.
            static const char* const kReasons[] = {"",
                                                   "ファイルがありません",
                                                   "8バイトに満たないファイルです",
                                                   "セーブデータではありません",
                                                   "対応していないバージョンです",
                                                   "ファイルが大きすぎます",
                                                   "ファイルを読めません"};
            LogFailure(kLoadFailed, line, "load", name, kReasons[static_cast<int>(problem)]);
        }
        return true;
    }
    if (expectedKind && kind != expectedKind) {
        LogFailure(kLoadFailed, line, "load", name, "別の種類のセーブデータです");
        return true;
    }
    m_fileVersion = version;
    // Global and system files are cached with their stamp, so SaveSystem can skip rewriting bytes
    // that are unchanged.
    if (kind == CSaveFile::KIND_GLOBAL || kind == CSaveFile::KIND_SYSTEM) RememberOnDisk(name, bytes);
    CSerializer s;
    s.Load(bytes.data() + 8, static_cast<uint32_t>(bytes.size() - 8));
    if (kind == CSaveFile::KIND_GLOBAL) {
        CReadBlocks registry;
        // The registry is read into a local and swapped in only when whole, so a damaged file
        // leaves the engine's read marks as they were.
        if (s.HasFailed() || ReadRegistry(s, registry)) {
            LogFailure(kLoadFailed, line, "load", name, "データが壊れています");
            return true;
        }
        m_engine.ReadBlocks().Swap(registry);
        m_engine.Variables().LoadInto(s, 2);
    } else if (kind == CSaveFile::KIND_SYSTEM) {
        m_engine.Variables().LoadInto(s, 1);
    } else if (kind == CSaveFile::KIND_GAME) {
        auto state = std::make_unique<CGameState>();
        std::string reason;
        CVelmora::CRefusedBlocks refused;
        if (s.HasFailed() || CheckGameState(s, *state, reason, refused)) {
            LogFailure(kLoadFailed, line, "load", name, reason.empty() ? "データが壊れています" : reason);
            return true;
        }
        // Left-out blocks are reported with their count and the first one, but the load goes on.
        if (refused.count)
            m_engine.Log(1, kBlocksLeftOut, m_engine.Caret().file.c_str(), line, name.c_str(), refused.count,
                         refused.first.c_str());
        if (ResumeGameState(s, *state, nullptr)) return true;
    }
    m_fileVersion = version;
    return false;
}

// ---- the tags
// ------------------------------------------------------------------------------------------------

void CSaveData::Register() {
    // A missing parameter reads as an empty string.
    auto param = [](const CScriptBlock& b, const char* key) {
        auto it = b.parameters.find(key);
        return it == b.parameters.end() ? std::string() : it->second;
    };
    // Writes the slot with the backlog, logging any failure against the tag's line, then forces
    // saveg.dat out as well. A failed save does not stop the script.
    m_engine.SetHandler("save", [this, param](CScriptBlock& b, bool) {
        (void)SaveGame(param(b, "file"), true, b.line);
        SaveSystem(true);
        return false;
    });
    m_engine.SetHandler("load", [this, param](CScriptBlock& b, bool) {
        // A failed load leaves the game as it was, and the script continues.
        if (LoadFile(param(b, "file"), b.line)) return false;
        // The restored screen is revealed through the transition the tag names, or at once.
        if (b.parameters.count("type")) {
            if (m_engine.HasHandler("trans")) {
                CScriptBlock trans = b;
                trans.command = "trans";
                return m_engine.ExecuteBlock(trans, true);
            }
            m_engine.Log(3, "%s(%d): [load] transitions are not available yet; type is ignored",
                         m_engine.Caret().file.c_str(), b.line);
        }
        m_layers.EndTransition();
        return false;
    });
    m_engine.SetHandler("autosave", [this, param](CScriptBlock& b, bool) {
        const std::string allow = param(b, "allow");
        // Only "0", "1" and "2" are taken; any other value, or a missing allow, leaves the mode
        // unchanged. allow[0] - '0' turns "2" into 2.
        if (allow == "0" || allow == "1" || allow == "2") m_engine.SetAutosaveMode(allow[0] - '0');
        return false;
    });
}

// ---- file dates
// -------------------------------------------------------------------------------------------------

std::string CSaveData::FileDate(const std::string& name, const std::string& format, int32_t charsetKind) {
    // An empty string is returned when the file cannot be found or dated, or when local time is
    // unavailable.
    const std::string path = ResolveGamePlainFile(PathOf(name));
    int64_t seconds = 0;
    if (path.empty() || Platform::GetFileModifiedTime(path, seconds)) return std::string();
    const std::time_t t = static_cast<std::time_t>(seconds);
    // std::localtime returns a pointer to shared static storage, so the result is used at once.
    const std::tm* local = std::localtime(&t);
    if (!local) return std::string();
    return CVarFunctions::FormatDate(format, *local, charsetKind);
}

} // namespace velmora
