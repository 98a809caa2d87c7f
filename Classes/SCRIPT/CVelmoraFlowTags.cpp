// Control flow: jumps, calls, conditions, loops, the `tag` tag and the macro-file list.
#include <cstdlib>

#include "SCRIPT/CScriptCache.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CharsetKind.h"
#include "SCRIPT/ScriptNumbers.h"

namespace velmora {

namespace {

// Shared by jump and call when Jump reports failure, i.e. the file could not be loaded or the
// label was not found; it names the calling file and line, the tag and both parameters as written.
const char kPlaceNotFound[] = "%s(%d): [%s file=\"%s\" label=\"%s\"] 指定された場所は見つかりません。";

// Scans forward from `index` for the block that closes the construct opened by `open`; `index` ends
// past the closing block, or at the end of the file.
void SkipPastClosing(const CScript& blocks, int32_t& index, const char* open, const char* close) {
    // Counts nested opens so only the matching close ends the scan. Example: starting after an
    // [if], the commands if, /if, /if raise depth to 1, drop it to 0, then return at the second
    // /if with index already past it.
    int depth = 0;
    while (index >= 0 && blocks.Has(static_cast<size_t>(index))) {
        const std::string_view cmd = blocks.Command(static_cast<size_t>(index));
        ++index;
        if (cmd == open) {
            ++depth;
        } else if (cmd == close) {
            if (depth == 0) return;
            --depth;
        }
    }
}

// Splits the text form of a block at commas; a backslash takes the next character literally. A
// multibyte character is taken whole: the second byte of a Shift_JIS 表 is a backslash.
std::vector<std::string> SplitBlockText(const std::string& data, int32_t charsetKind) {
    std::vector<std::string> items;
    std::string cur;
    const char* p = data.data();
    const char* end = p + data.size();
    while (p < end) {
        size_t n = CharLength(charsetKind, p, end);
        // The escaped character is copied whole, even a comma, so "a\,b" gives the single item
        // "a,b". A backslash as the last byte has nothing to escape and is kept as it is.
        if (n == 1 && *p == '\\' && p + 1 < end) {
            ++p;
            n = CharLength(charsetKind, p, end);
        } else if (n == 1 && *p == ',') {
            items.push_back(std::move(cur));
            cur.clear();
            ++p;
            continue;
        }
        cur.append(p, n);
        p += n;
    }
    // The last item is always pushed, so "a," yields "a" and an empty item.
    items.push_back(std::move(cur));
    return items;
}

} // namespace

bool CVelmora::TagNothing(CScriptBlock&, bool) { return false; }

bool CVelmora::TagJump(CScriptBlock& b, bool) {
    std::string file = Param(b, "file"), label = Param(b, "label");
    if (Jump(file, label))
        Log(1, kPlaceNotFound, CurrentFile().c_str(), b.line, b.command.c_str(), file.c_str(), label.c_str());
    return false;
}

bool CVelmora::TagCall(CScriptBlock& b, bool) {
    std::string file = Param(b, "file"), label = Param(b, "label");
    std::string current = CurrentFile();
    // Checked here, as well as inside Call, so that a full stack logs the nesting message rather
    // than "place not found".
    if (CallStackFull(b)) return false;
    if (Call(file, label))
        Log(1, kPlaceNotFound, current.c_str(), b.line, b.command.c_str(), file.c_str(), label.c_str());
    return false;
}

bool CVelmora::TagReturn(CScriptBlock&, bool) {
    // With an empty call stack there is nowhere to return to, so the script ends.
    if (Return()) SetState(STATE_EXIT);
    return m_caret.state != STATE_RUNNING;
}

bool CVelmora::TagExit(CScriptBlock&, bool) {
    SetState(STATE_EXIT);
    return true;
}

bool CVelmora::TagClickWait(CScriptBlock&, bool) {
    m_messages->StartTextTweens("in", IsSkipping());
    SetState(STATE_CLICK_WAIT);
    return true;
}

bool CVelmora::TagStop(CScriptBlock&, bool) {
    m_messages->StartTextTweens("in", IsSkipping());
    SetState(STATE_STOPPED);
    if (m_automodeStopByStop) SetAutomode(false, false);
    return true;
}

bool CVelmora::TagIf(CScriptBlock& b, bool internal) {
    // A nonzero estimate runs the following blocks; otherwise the scan starts at m_caret.index,
    // which the run loop has already moved past this [if].
    if (ReadScriptInt(Param(b, "estimate")) != 0) return false;
    const CScript* blocks = m_scripts->Find(m_caret.file);
    if (!blocks) return false;
    int depth = 0;
    int32_t& index = m_caret.index;
    while (index >= 0 && blocks->Has(static_cast<size_t>(index))) {
        const size_t at = static_cast<size_t>(index);
        const std::string_view command = blocks->Command(at);
        ++index;
        // Nested ifs are counted so that their else, elseif and /if are passed over.
        if (command == "if") {
            ++depth;
        } else if (depth == 0 && command == "else") {
            return false;
        } else if (depth == 0 && command == "elseif") {
            // The elseif is run again as an [if], so its own estimate chooses the branch and its $
            // parameters are resolved by Execute. The caret already points past it.
            CScriptBlock branch = blocks->GetBlock(at);
            branch.command = "if";
            return Execute(branch, internal);
        } else if (command == "/if") {
            if (depth == 0) return false;
            --depth;
        }
    }
    return false;
}

bool CVelmora::TagElse(CScriptBlock&, bool) {
    if (const CScript* blocks = m_scripts->Find(m_caret.file))
        SkipPastClosing(*blocks, m_caret.index, "if", "/if");
    return false;
}

bool CVelmora::TagLoop(CScriptBlock& b, bool) {
    // A zero estimate skips the body and continues after the matching /loop.
    if (ReadScriptInt(Param(b, "estimate")) != 0) return false;
    if (const CScript* blocks = m_scripts->Find(m_caret.file))
        SkipPastClosing(*blocks, m_caret.index, "loop", "/loop");
    return false;
}

bool CVelmora::TagEndLoop(CScriptBlock&, bool) {
    const CScript* blocks = m_scripts->Find(m_caret.file);
    if (!blocks) return false;
    // m_caret.index is past the /loop, so minus one is the /loop itself and minus two the block
    // before it. Example: with 0:[loop] 1:A 2:[/loop], the index is 3, the scan starts at 1 and
    // stops at 0, so [loop] runs again and re-reads its estimate.
    int32_t index = m_caret.index - 2;
    int depth = 0;
    for (; index >= 0; --index) {
        const std::string_view cmd = blocks->Command(static_cast<size_t>(index));
        if (cmd == "/loop") {
            ++depth;
        } else if (cmd == "loop") {
            if (depth == 0) break;
            --depth;
        }
    }
    // An unmatched /loop leaves -1, which the run loop reads as the end of the file.
    m_caret.index = index < 0 ? -1 : index;
    return false;
}

bool CVelmora::TagTag(CScriptBlock& b, bool internal) {
    std::string data = Param(b, "data");
    std::vector<std::string> items =
        data.empty() ? std::vector<std::string>() : SplitBlockText(data, m_charsetKind);
    // Label and text forms carry a marker and a body before the pairs, so their item count must be
    // even. A tag carries its name before the pairs, so its count must be odd. Example:
    // "wait,time,100" gives three items and runs [wait time=100].
    bool labelOrText = !items.empty() && (data[0] == '*' || data[0] == '\\');
    if (items.empty() || (items.size() % 2 == 0) != labelOrText) {
        Log(1, "%s(%d): パラメータが不正です。", CurrentFile().c_str(), b.line);
        return false;
    }
    CScriptBlock block;
    block.line = b.line;
    size_t first = 1;
    if (labelOrText) {
        block.type = data[0] == '*' ? ScriptBlockType::Label : ScriptBlockType::Text;
        block.command = items[1];
        first = 2;
    } else {
        block.type = ScriptBlockType::Tag;
        block.command = items[0];
    }
    // A repeated key keeps its last value.
    for (size_t i = first; i + 1 < items.size(); i += 2) block.parameters[items[i]] = items[i + 1];
    return ExecuteBlock(std::move(block), internal);
}

bool CVelmora::TagMacroAdd(CScriptBlock& b, bool) {
    std::string file = Param(b, "file");
    // Adding a file already listed changes nothing. The list order is the order in which CallMacro
    // tries the files.
    for (const std::string& f : m_macroFiles)
        if (f == file) return false;
    m_macroFiles.push_back(file);
    return false;
}

bool CVelmora::TagMacroDel(CScriptBlock& b, bool) {
    std::string file = Param(b, "file");
    // Only the first equal entry is removed; a file not in the list is ignored.
    for (auto it = m_macroFiles.begin(); it != m_macroFiles.end(); ++it) {
        if (*it == file) {
            m_macroFiles.erase(it);
            break;
        }
    }
    return false;
}

} // namespace velmora
