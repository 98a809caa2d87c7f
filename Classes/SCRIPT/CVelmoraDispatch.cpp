// How a block reaches its meaning: parameter references, the trace line, the Lua tag filter, text
// to the message layer, tags to their handlers and everything else to the macro files.
#include "SCRIPT/CVelmora.h"

#include "PLATFORM/PlatformWindow.h"
#include "SCRIPT/CScriptCache.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/TagTable.h"

namespace velmora {

namespace {

// Spreads the few tag names a script repeats over small caches: first and last byte and length.
size_t NameSlot(std::string_view name) {
    if (name.empty()) return 0;
    return static_cast<unsigned char>(name.front()) + static_cast<size_t>(static_cast<unsigned char>(name.back())) * 7 +
           name.size();
}

bool NeedsNumber(const std::string& tag, const std::string& key) {
    const TagInfo* info = FindTag(tag);
    const TagParam* param = info ? FindTagParam(*info, key) : nullptr;
    return param && (param->kind == TagParamKind::Int || param->kind == TagParamKind::Expression);
}

} // namespace

// What a block counts against the frame's budget. Most tags cost about the same as one another;
// those that read or write files (decode an image or sound, write and sync a save) cost many times
// more, so a loop of them ends its frames as soon in a headless run, where no clock is read, as a
// loop of cheap tags does.
int32_t CVelmora::BlockCost(const CScriptBlock& block) {
    if (block.type != ScriptBlockType::Tag) return 1;
    struct Cost {
        std::string_view tag;
        int32_t cost;
    };
    static constexpr Cost kCosts[] = {
        {"save", 10000}, {"load", 10000},  {"debugreload", 10000}, {"savess", 5000}, {"file", 1000},
        {"unison", 1000}, {"lyc", 20},     {"lyedit", 20},         {"anime", 20},    {"trans", 20},
        {"takess", 20},  {"splay", 20},    {"sxfade", 20},         {"seplay", 20},   {"voice", 20},
        {"video", 20},   {"sfadein", 20},  {"sefadein", 20},
    };
    // Every block passes here: sizes first, bytes only when they match.
    const std::string& name = block.command;
    for (const Cost& c : kCosts)
        if (name.size() == c.tag.size() && SameBytes(name.data(), c.tag.data(), name.size())) return c.cost;
    return 1;
}

bool CVelmora::FrameUsedUp() const {
    if (m_frameBlocks >= kFrameBlockBudget) return true;
    // A quit signal is taken at the next block: one save after another would otherwise keep a
    // frame, and the shutdown it asks for, waiting for seconds.
    if (Platform::IsQuitPending()) return true;
    return m_frameTimeBudget != 0 && Platform::GetTicks() - m_frameStart >= m_frameTimeBudget;
}

bool CVelmora::Execute(CScriptBlock& block, bool internal) {
    if (block.command.empty()) return true;
    if (m_blockNesting >= kMaxBlockNesting) {
        Log(1,
            "%s(%d): [%s] ブロックの入れ子が%d段を超えたため、実行を打ち切りました。"
            "tag や elseif が自分自身を実行し続けていないか確認してください。",
            CurrentFile().c_str(), block.line, block.command.c_str(), kMaxBlockNesting);
        return false;
    }
    struct Nesting {
        int& depth;
        explicit Nesting(int& d) : depth(d) { ++depth; }
        ~Nesting() { --depth; }
    } nesting(m_blockNesting);

    // Each value is resolved exactly once: a result that starts with '$' stays as it is.
    std::vector<std::pair<const std::string*, std::string>> resolvedValues;
    // A runaway script's trace would only repeat the same blocks; it pauses until the script waits.
    const bool tracing = m_debugMode != 0 && !internal && !m_runaway;
    for (auto& [key, value] : block.parameters) {
        if (value.empty() || value[0] != '$') continue;
        std::string resolved = m_variables->ResolveParameter(value);
        if (tracing) resolvedValues.emplace_back(&key, value);
        value = std::move(resolved);
    }

    if (tracing) {
        std::string line;
        for (const auto& [key, value] : block.parameters) {
            const std::string* written = nullptr;
            for (const auto& r : resolvedValues)
                if (*r.first == key) written = &r.second;
            line += ' ';
            line += key;
            line += "=\"";
            // The save-transfer password never reaches the log.
            bool secret = block.command == "unison" && key == "pass";
            line += secret ? "***" : written ? *written : value;
            line += '"';
            if (written && !secret) line += "(" + value + ")";
        }
        Log(block.type == ScriptBlockType::Warning ? 1 : 3, "%s(%d): %s%s", CurrentFile().c_str(), block.line,
            block.command.c_str(), line.c_str());
    }

    if (block.type == ScriptBlockType::Tag && !internal) {
        int verdict = 0;
        std::string error;
        if (m_lua->FilterTag(block, verdict, error)) {
            Log(1, "[Lua] TagFilter %s: %s", block.command.c_str(), error.c_str());
        } else if (verdict == 1) {
            return false;
        } else if (verdict == 2) {
            return true;
        }
    }

    if (block.type == ScriptBlockType::Tag && block.command == std::string_view("print")) {
        std::string text = Param(block, "data");
        block.parameters.erase("data");
        block.type = ScriptBlockType::Text;
        block.command = text;
    }

    switch (block.type) {
    case ScriptBlockType::Text: {
        size_t stop = 0;
        int code = m_messages->AddText(block.command, block.line, stop);
        if (stop > block.command.size()) stop = block.command.size();
        if (code == -1) {
            Log(2, "%s(%d): このシナリオブロックは単体で一行に収まらないため無視されます。(%s)", CurrentFile().c_str(),
                block.line, block.command.c_str() + stop);
        } else if (code == -2) {
            Log(2, "%s(%d): メッセージレイヤーがあふれました。(%s)", CurrentFile().c_str(), block.line,
                block.command.c_str() + stop);
            m_variables->SetInt("s.overflowed", 1);
            m_caret.pending.emplace_back(ScriptBlockType::Tag, block.line, "@");
            m_caret.pending.emplace_back(ScriptBlockType::Tag, block.line, "rp");
            m_caret.pending.emplace_back(ScriptBlockType::Text, block.line, block.command.substr(stop));
            if (!internal) {
                CScriptBlock printed(ScriptBlockType::Text, block.line, block.command.substr(0, stop));
                m_messages->RecordTag(printed);
            }
        } else if (!internal) {
            m_messages->RecordTag(block);
        }
        if (m_messages->TakeOverfull()) LogOverfull(block.line, block.command);
        return false;
    }
    case ScriptBlockType::Tag: {
        if (const TagHandler* handler = FindHandler(block.command)) {
            if (m_debugMode != 0 && m_debugLevel >= 2 && !internal) {
                // A word where a number belongs reads as 0 (or as its leading digits): "time=fast"
                // would otherwise pass without a trace.
                for (const auto& [key, value] : block.parameters)
                    if (NeedsNumber(block.command, key) && !IsDecimalInteger(value))
                        Log(2, "%s(%d): [%s %s=\"%s\"] 数値が必要なパラメータに数値ではない値が指定されました。",
                            CurrentFile().c_str(), block.line, block.command.c_str(), key.c_str(), value.c_str());
            }
            return (*handler)(block, internal);
        }
        return CallMacro(block, internal);
    }
    default:
        return false;
    }
}

void CVelmora::LogOverfull(int line, const std::string& text) {
    Log(1, "%s(%d): メッセージレイヤーの高さが一行に足りないため、ページからはみ出して表示されます。(%s)",
        CurrentFile().c_str(), line, text.c_str());
}

const CVelmora::TagHandler* CVelmora::FindHandler(const std::string& name) {
    // A script runs a handful of tag names over and over: the last few found are kept by their
    // first and last bytes and length, which spares hashing the name for every block.
    const size_t slot = NameSlot(name) % kHandlerCacheSize;
    CHandlerCacheEntry& entry = m_handlerCache[slot];
    if (entry.valid && entry.name.size() == name.size() && SameBytes(entry.name.data(), name.data(), name.size()))
        return entry.handler;
    auto it = m_tags.find(name);
    entry.valid = true;
    entry.name = name;
    entry.handler = it != m_tags.end() ? &it->second : nullptr;
    return entry.handler;
}

bool CVelmora::CallMacro(CScriptBlock& block, bool internal) {
    if (CallStackFull(block)) return false;
    bool entered = false;
    for (const std::string& file : std::vector<std::string>(m_macroFiles)) {
        if (!Call(file, block.command)) {
            entered = true;
            break;
        }
    }
    if (!entered)
        Log(1, "%s(%d): [%s] 未知のタグ、または未定義のマクロです。", CurrentFile().c_str(), block.line,
            block.command.c_str());
    // Parameters become locals of the macro just entered, or of the macro already running.
    if (CVelmoraVariables* scope = m_variables->TopScope())
        for (const auto& [key, value] : block.parameters) scope->SetString(key, value);
    return false;
}

bool CVelmora::Jump(std::string file, const std::string& label) {
    if (file.empty()) file = m_caret.file;
    if (LoadScript(file)) return true;
    int32_t index = 0;
    if (!label.empty() && m_scripts->FindLabel(file, label, index)) return true;
    m_caret = CCaret();
    m_caret.file = file;
    m_caret.index = index;
    m_messages->HideClickGlyph();
    return false;
}

bool CVelmora::CallStackFull(const CScriptBlock& b) {
    if (m_callStack.size() < kMaxCallDepth) return false;
    Log(1,
        "%s(%d): [%s] 呼び出しの入れ子が%zu段を超えたため、呼び出しませんでした。"
        "マクロや call が自分自身を呼び続けていないか確認してください。",
        CurrentFile().c_str(), b.line, b.command.c_str(), kMaxCallDepth);
    return true;
}

bool CVelmora::Call(const std::string& file, const std::string& label) {
    if (m_callStack.size() >= kMaxCallDepth) return true;
    m_callStack.push_back(m_caret);
    if (Jump(file, label)) {
        m_callStack.pop_back();
        return true;
    }
    if (m_rclickActive) ++m_rclickDepth;
    m_variables->PushScope();
    return false;
}

bool CVelmora::Return() {
    if (m_callStack.empty()) return true;
    m_caret = m_callStack.back();
    m_callStack.pop_back();
    if (m_rclickActive) {
        if (m_rclickDepth == 0) {
            m_rclickActive = false;
            m_save->SaveSystem(false);
        } else {
            --m_rclickDepth;
        }
    }
    m_variables->PopScope();
    return false;
}

const CScript* CVelmora::LoadCaretScript() {
    // Jumps load their files; a file set from Lua (setScriptStack) may not be loaded yet.
    std::string name = m_caret.file;
    if (LoadScript(name)) {
        Log(1, "%s: 実行位置のスクリプトファイルが見つかりません。ファイルの終わりとして続けます。",
            name.c_str());
        return nullptr;
    }
    m_caret.file = name;
    return m_scripts->Find(name);
}

const CScript* CVelmora::CaretScript() {
    CCaretScript& c = m_caretScript;
    if (c.script && c.file.size() == m_caret.file.size() &&
        SameBytes(c.file.data(), m_caret.file.data(), c.file.size()) && c.cacheGeneration == m_scripts->Generation() &&
        c.readGeneration == m_readBlocks.Generation())
        return c.script;
    c.script = m_caret.file.empty() ? nullptr : m_scripts->Find(m_caret.file);
    if (!c.script && !m_caret.file.empty()) c.script = LoadCaretScript();
    // Taken after loading: loading runs Lua, which may clear the cache or replace the registry.
    c.file = m_caret.file;
    c.cacheGeneration = m_scripts->Generation();
    c.readGeneration = m_readBlocks.Generation();
    c.read = c.script ? &m_readBlocks.ForFile(m_caret.file) : nullptr;
    return c.script;
}

bool CVelmora::RunBlocks() {
    if (m_runScratch.size() <= m_runDepth) m_runScratch.push_back(std::make_unique<CRunScratch>());
    CRunScratch& scratch = *m_runScratch[m_runDepth];
    struct Depth {
        size_t& depth;
        explicit Depth(size_t& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(m_runDepth);

    bool stop = false;
    do {
        if (FrameUsedUp()) {
            if (m_frameBlocks >= kFrameBlockBudget && !m_runaway) {
                m_runaway = true;
                // Named at the block that runs next, where the loop goes on.
                const CScript* script = m_scripts->Find(m_caret.file);
                size_t at = static_cast<size_t>(m_caret.index);
                int line = script && script->Has(at) ? script->Line(at) : 0;
                Log(1,
                    "%s(%d): スクリプトが %d "
                    "ブロックの間待たずに実行され続けたため、続きは次のフレームで実行します。",
                    CurrentFile().c_str(), line, kFrameBlockBudget);
            }
            return true;
        }
        if (!m_caret.pending.empty()) {
            CScriptBlock pending = std::move(m_caret.pending.front());
            m_caret.pending.pop_front();
            m_frameBlocks += BlockCost(pending);
            stop = Execute(pending, false);
        } else {
            const CScript* script = CaretScript();
            if (!script || m_caret.index < 0 || !script->Has(static_cast<size_t>(m_caret.index))) {
                // Lua may have set any position; the end of the file, and an unmatched /loop's -1, are
                // the only ones the interpreter itself leaves behind.
                if (script && (m_caret.index < -1 ||
                               (m_caret.index >= 0 && static_cast<size_t>(m_caret.index) > script->size())))
                    Log(1,
                        "%s: 実行位置はこのファイルにありません（ブロック %d、ブロック数 "
                        "%zu）。ファイルの終わりとして続けます。",
                        CurrentFile().c_str(), m_caret.index, script->size());
                if (Return()) {
                    SetState(STATE_EXIT);
                    return true;
                }
                stop = false;
                continue;
            }
            int32_t index = m_caret.index;
            // Filled in place: the block's strings keep their storage from the block before. Taken
            // first, as turning skipping off runs event blocks, which could even reload scripts.
            CScriptBlock& block = scratch.blocks[NameSlot(script->Command(static_cast<size_t>(index))) % kRunScratchBlocks];
            script->GetBlock(static_cast<size_t>(index), block);
            CReadBlocks::CFlags& read = *m_caretScript.read;
            // Scripts parse as they run: the bitmap follows what has been parsed.
            if (index >= read.BlockCount()) read.SetBlockCount(script->ParsedCount());
            if (read.Mark(index) && !m_unreadSkipAllowed && m_skipOn) SetSkip(false, false);
            ++m_caret.index;
            m_frameBlocks += BlockCost(block);
            stop = Execute(block, false);
        }
        if (m_caret.state == STATE_EXIT) return true;
    } while (!stop && m_caret.state == STATE_RUNNING);
    m_runaway = false; // it waited (or a tag ended the frame): a later loop is a new one
    return stop;
}

} // namespace velmora
