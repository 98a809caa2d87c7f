// The engine's members of a saved game state: what is captured when a game is saved and set again
// when one loads (the member ids and the file live with the save data).
#include "SCRIPT/CScriptCache.h"
#include "SCRIPT/CVelmora.h"

namespace velmora {

void CVelmora::CaptureState(CSavedState& s) const {
    s.automodeAllowed = m_automodeAllowed;
    s.automodeIcons = m_automodeIcons;
    s.skipAllowed = m_skipAllowed;
    s.macroFiles = m_macroFiles;
    s.caret = m_caret;
    s.callStack = m_callStack;
    s.rclickEnabled = m_rclickEnabled;
    s.rclickFile = m_rclickFile;
    s.rclickActive = m_rclickActive;
    s.rclickDepth = m_rclickDepth;
    s.autosaveMode = m_autosaveMode;
    s.debugMode = m_debugMode;
    s.debugLevel = m_debugLevel;
    s.automodeStopByClick = m_automodeStopByClick;
    s.automodeStopByStop = m_automodeStopByStop;
    s.syncse = m_syncse;
    s.unreadSkipAllowed = m_unreadSkipAllowed;
    s.hideAllowed = m_hideAllowed;
    s.hideLayers = m_hideLayers;
    s.backlog = m_backlogSettings;
    s.keyEvents.clear();
    for (const auto& [key, block] : m_keyEvents)
        s.keyEvents[key] = block;
    s.engineEvents = m_engineEvents;
    s.hookEnterFrame = m_hookEnterFrame;
    s.hookClickWaitIn = m_hookClickWaitIn;
    s.hookClickWaitOut = m_hookClickWaitOut;
}

void CVelmora::RestoreState(const CSavedState& s) {
    m_automodeAllowed = s.automodeAllowed;
    m_automodeIcons = s.automodeIcons;
    m_skipAllowed = s.skipAllowed;
    m_macroFiles = s.macroFiles;
    m_caret = s.caret;
    m_callStack = s.callStack;
    m_rclickEnabled = s.rclickEnabled;
    m_rclickFile = s.rclickFile;
    m_rclickActive = s.rclickActive;
    m_rclickDepth = s.rclickDepth;
    m_autosaveMode = s.autosaveMode;
    m_debugMode = s.debugMode;
    m_debugLevel = s.debugLevel;
    m_automodeStopByClick = s.automodeStopByClick;
    m_automodeStopByStop = s.automodeStopByStop;
    m_syncse = s.syncse;
    m_unreadSkipAllowed = s.unreadSkipAllowed;
    m_hideAllowed = s.hideAllowed;
    m_hideLayers = s.hideLayers;
    m_backlogSettings = s.backlog;
    m_keyEvents.clear();
    for (const auto& [key, block] : s.keyEvents)
        m_keyEvents[key] = block;
    m_engineEvents = s.engineEvents;
    m_hookEnterFrame = s.hookEnterFrame;
    m_hookClickWaitIn = s.hookClickWaitIn;
    m_hookClickWaitOut = s.hookClickWaitOut;
}

bool CVelmora::CheckResumable(const CCaret& caret, std::string& problem) {
    std::string name = caret.file;
    if (name.empty() || LoadScript(name)) {
        problem = "スクリプトファイル " + caret.file + " が見つかりません。";
        return true;
    }
    const CScript* blocks = m_scripts->Find(name);
    if (!blocks || caret.index < 0 || static_cast<size_t>(caret.index) > blocks->size()) {
        problem = "実行位置（ブロック " + std::to_string(caret.index) + "）はスクリプトファイル " +
                  caret.file + " にありません。";
        return true;
    }
    return false;
}

} // namespace velmora
