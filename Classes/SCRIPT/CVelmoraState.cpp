// The engine's states: boot, the frame step, waits, modes (automode, skip, control skip, hide,
// backlog, the right-click subroutine) and the tags that configure them.
#include <cstdlib>

#include "APP/CDynamicVariables.h"
#include "SCRIPT/CScriptCache.h"
#include "APP/CVelmoraKeyConfig.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "SCRIPT/CharsetKind.h"
#include "SCRIPT/ScriptNumbers.h"
#include "PLATFORM/PlatformWindow.h"

#ifndef VELMORA_BUILD_DATE
#define VELMORA_BUILD_DATE ""
#endif

namespace velmora {

namespace {

const char kCopyright[] =
    "Velmora 2D game engine, revision 1534. Copyright (c) the Velmora developers.\n"
    "This engine uses: SDL2 (zlib licence), zlib (zlib licence), libpng (libpng licence), "
    "libjpeg-turbo (IJG and BSD licences; this software is based in part on the work of the Independent "
    "JPEG Group), FreeType (FreeType licence; portions of this software are copyright The FreeType "
    "Project, www.freetype.org), fontconfig (MIT licence), libogg and libvorbis (BSD licence, Xiph.Org "
    "Foundation), Lua 5.1 (MIT licence, Lua.org, PUC-Rio), FFmpeg (LGPL 2.1 or later), OpenSSL libcrypto "
    "(Apache 2.0 licence), Mesa (MIT licence).";

const int kVirtualKeyF5 = 116;
const char kPlaceNotFound[] = "%s(%d): [jump file=\"%s\" label=\"leave\"] 指定された場所は見つかりません。";

// Whenever the click-wait glyph goes, a `wait` with input 1 no longer holds it back.
void TakeClickGlyphOff(IMessageHost& messages, CVelmora::CCaret& caret) {
    messages.HideClickGlyph();
    caret.glyphSuppressed = false;
}

// Splits at every comma and keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty string
// gives one empty piece.
std::vector<std::string> SplitCommas(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

} // namespace

// Resets every mode, event and the caret to their boot values and loads the boot script. Returns
// true when that script cannot be loaded; otherwise returns false with the caret on it. TagReset
// calls it as well.
bool CVelmora::Init() {
    CDynamicVariables* config = CDynamicVariables::GetInstance();
    m_bootName = config->GetString("ini.Boot");
    m_charsetKind = CharsetKindFromName(config->GetString("ini.Charset"));
    m_variables->SetCharsetKind(m_charsetKind);

    m_messages->HideClickGlyph();
    m_automodeAllowed = false;
    m_automodeOn = false;
    m_skipAllowed = true;
    m_skipOn = m_controlSkipOn = false;
    m_variables->Delete(std::string());
    while (m_variables->ScopeDepth() > 0) m_variables->PopScope();
    m_automodeIcons.clear();
    // The macro list goes back to the single default file.
    m_macroFiles.assign(1, "macro.iet");
    m_callStack.clear();
    m_deferredEvents.clear();
    m_caret = CCaret();
    // The caret names the boot script from the start; after a successful load it takes the name as
    // LoadScript leaves it.
    m_caret.file = m_bootName;
    m_rclickRequest = m_hideRequest = m_backlogRequest = false;

    m_rclickFile = "rclick.iet";
    m_rclickEnabled = m_rclickActive = false;
    m_rclickDepth = 0;
    m_autosaveMode = 0;
    m_debugMode = config->GetInt("ini.DebugMode");
    m_debugLevel = config->GetInt("ini.DebugLevel");
    m_automodeStopByClick = m_automodeStopByStop = true;
    m_syncse.clear();

    m_hideAllowed = false;
    m_hideLayers.clear();
    m_backlogSettings = CBacklogSettings();
    m_keyEvents.clear();
    m_engineEvents.clear();
    if (m_resetHook) m_resetHook(); // an empty layer tree, message layers and sound channels

    // The three volumes and the automode wait get 1000 before the global and system data are
    // loaded, so any value that load sets replaces them.
    for (const char* v : {"s.bgmvol", "s.sevol", "s.voicevol", "s.automodewait"}) m_variables->SetInt(v, 1000);
    m_save->LoadGlobalAndSystem();
    // Published after the load, so the status variables show the reset modes.
    PublishStatusVariables();
    m_sound->ApplyVolumeVariables();

    std::string boot = m_bootName;
    // The volume report runs whether or not loading failed, and before returning.
    const bool noBoot = LoadScript(boot);
    ReportVolumeProblems(); // a damaged volume may be why the boot script is missing
    if (noBoot) return true;
    m_caret.file = boot;
    return false;
}

// Mirrors the three mode flags into status variables, which SetAutomode, SetSkip and
// SetControlSkip keep current from then on. Also stores the engine's fixed values and the data and
// save paths.
void CVelmora::PublishStatusVariables() {
    CDynamicVariables* config = CDynamicVariables::GetInstance();
    CVelmoraVariables& v = *m_variables;
    v.SetInt("s.status.automode", m_automodeOn ? 1 : 0);
    v.SetInt("s.status.commandskip", m_skipOn ? 1 : 0);
    v.SetInt("s.status.controlskip", m_controlSkipOn ? 1 : 0);
    v.SetInt("s.engineversion", 1534);
    v.SetInt("s.minimumsupportversion", 1103);
    v.SetInt("s.savedataversion", 1000);
    v.SetString("s.datapath", config->GetString("GameDataPath"));
    v.SetString("s.savepath", config->GetString("SaveDataPath"));
    v.SetString("s.copyright", kCopyright);
    v.SetString("s.builddate", "Mon Oct 22 04:14:41 2012");
    v.SetInt("s.opengles2capable", config->GetBool("OpenGLES2Capable") ? 1 : 0);
}

void CVelmora::CallLuaHook(std::string& hook, const char* what) {
    if (hook.empty()) return;
    // The handler may name another handler before it fails: only the one that failed is dropped.
    const std::string name = hook;
    std::string error;
    // CallHook returns true on failure and fills `error`.
    if (m_lua->CallHook(name, error)) {
        Log(1, "[Lua] %s %s: %s", what, name.c_str(), error.c_str());
        if (hook == name) hook.clear();
    }
}

void CVelmora::SetState(int32_t state) {
    // While loading, the caret state stays as it is, and no save or event runs.
    if (m_caret.state == STATE_LOADING) return;
    m_caret.SetState(state);
    // Each click wait or stop not reached by skipping saves the system data, and autosave mode 2
    // also writes an autosave there; exit saves with the other flag.
    if ((state == STATE_CLICK_WAIT || state == STATE_STOPPED) && !IsSkipping()) {
        m_save->SaveSystem(false);
        if (m_autosaveMode == 2) m_save->WriteAutosave(false);
    } else if (state == STATE_EXIT) {
        m_save->SaveSystem(true);
    }
    if (state == STATE_HIDDEN) RunEngineEvent("hidein");
    if (state == STATE_BACKLOG) RunEngineEvent("backlogin");
    if (state == STATE_CLICK_WAIT) CallLuaHook(m_hookClickWaitIn, "OnClickWaitIn");
    // Going from a click wait straight back to running calls the out hook.
    if (m_caret.previousState == STATE_CLICK_WAIT && state == STATE_RUNNING)
        CallLuaHook(m_hookClickWaitOut, "OnClickWaitOut");
}

// Ends the current wait, runs the events deferred during it, then fires the out event of a hidden
// or backlog state.
void CVelmora::LeaveWait() {
    // Taken before RestoreState changes the state, so the out event matches the wait that actually
    // ended.
    int32_t left = m_caret.state;
    m_caret.RestoreState();
    std::deque<CScriptBlock> events;
    // Swapped out first, so events queued while these run land in a fresh list instead of the one
    // being walked.
    events.swap(m_deferredEvents);
    for (CScriptBlock& e : events) (void)RunEventBlock(std::move(e));
    if (left == STATE_HIDDEN) RunEngineEvent("hideout");
    if (left == STATE_BACKLOG) RunEngineEvent("backlogout");
}

void CVelmora::SetEngineEvent(const std::string& name, CScriptBlock block) {
    // An empty command removes the event rather than storing an empty one.
    if (block.command.empty())
        m_engineEvents.erase(name);
    else
        m_engineEvents[name] = std::move(block);
}

void CVelmora::SetKeyEvent(int key, CScriptBlock block) {
    if (block.command.empty())
        m_keyEvents.erase(key);
    else
        m_keyEvents[key] = std::move(block);
}

void CVelmora::RunEngineEvent(const char* name) {
    auto it = m_engineEvents.find(name);
    // A failed jump or call from the event is not reported here.
    if (it != m_engineEvents.end()) (void)RunEventBlock(it->second);
}

void CVelmora::SetAutomode(bool on, bool force) {
    // `force` lifts only the permission check, and only for switching on; switching off is always
    // possible.
    if (on && !force && !m_automodeAllowed) return;
    // No change means no event: the in and out events fire only on a real switch.
    if (on == m_automodeOn) return;
    m_automodeOn = on;
    ShowAutomodeIndicator(on);
    m_variables->SetInt("s.status.automode", on ? 1 : 0);
    // Switching automode off during a click wait clears that wait's deadline, so the automode
    // timer no longer ends it.
    if (!on && m_caret.state == STATE_CLICK_WAIT) m_caret.waitDeadline = 0;
    RunEngineEvent(on ? "automodein" : "automodeout");
}

void CVelmora::SetSkip(bool on, bool force) {
    if (on && !force && !m_skipAllowed) return;
    if (on == m_skipOn) return;
    m_skipOn = on;
    m_variables->SetInt("s.status.commandskip", on ? 1 : 0);
    RunEngineEvent(on ? "commandskipin" : "commandskipout");
}

void CVelmora::SetControlSkip(bool on, bool force) {
    // Control skip shares the command-skip permission.
    if (on && !force && !m_skipAllowed) return;
    if (on == m_controlSkipOn) return;
    m_controlSkipOn = on;
    m_variables->SetInt("s.status.controlskip", on ? 1 : 0);
    RunEngineEvent(on ? "controlskipin" : "controlskipout");
}

void CVelmora::ShowAutomodeIndicator(bool visible) {
    // Keyed by the current message layer's name; the message layers keep the empty name current.
    auto it = m_automodeIcons.find(std::string());
    // Nothing changes unless the automode tag named a layer.
    if (it != m_automodeIcons.end() && it->second.set) m_layers->SetLayerVisible(it->second.layer, visible);
}

void CVelmora::ShowBacklogLayers(bool shown) {
    // The listed layers are hidden while the backlog is open and shown again when it closes.
    for (const std::string& name : m_backlogSettings.hideLayers)
        m_layers->SetLayerVisible(name, shown);
    // The layer named for the current message layer is shown with the backlog only.
    auto icon = m_backlogSettings.icons.find(m_variables->GetString("s.current_message_layer"));
    if (icon != m_backlogSettings.icons.end() && icon->second.set)
        m_layers->SetLayerVisible(icon->second.layer, !shown);
}

void CVelmora::LeaveBacklog() {
    // The wait ends first; then the layers, the view and the window come back, and the text tweens
    // play their show effect.
    LeaveWait();
    ShowBacklogLayers(true);
    m_backlog->CloseView();
    m_messages->SetWindowHidden(false);
    m_messages->StartTextTweens("show", IsSkipping());
}

void CVelmora::ShowHideSet(bool visible) {
    for (const std::string& name : m_hideLayers)
        m_layers->SetLayerVisible(name, visible);
}

// Returns true when the block is empty or its jump or call failed. Returns false after a
// successful jump or call, after queuing a handler, or when there was nothing to do. A handler is
// queued at the end of the caret's pending blocks with the block's parameters and the handler's
// name as command.
bool CVelmora::RunEventBlock(CScriptBlock block) {
    if (block.command.empty()) return true;
    if (block.parameters.count("file") || block.parameters.count("label")) {
        auto call = block.parameters.find("call");
        // Any "call" value other than "0" calls instead of jumping.
        bool useCall = call != block.parameters.end() && call->second != "0";
        std::string file = Param(block, "file"), label = Param(block, "label");
        // A failed jump or call returns before any handler is queued.
        if (useCall ? Call(file, label) : Jump(file, label)) return true;
    }
    auto handler = block.parameters.find("handler");
    if (handler != block.parameters.end()) {
        block.command = handler->second;
        m_caret.pending.push_back(std::move(block));
    }
    return false;
}

void CVelmora::Step(uint32_t now) {
    m_now = now;
    // The frame's block count starts at zero; the skip check in StepState reads it.
    m_frameBlocks = 0;
    // The start time is read only when a time budget is set.
    if (m_frameTimeBudget != 0) m_frameStart = Platform::GetTicks();
    ReportVolumeProblems();
    m_sound->Update(now);
    m_messages->UpdateFrame();
    m_sound->ApplyVolumeVariables();
    CallLuaHook(m_hookEnterFrame, "OnEnterFrame");

    // Mode keys act before anything runs.
    if (m_automodeOn &&
        m_input->IsRoleTriggered(m_automodeStopByClick ? CVelmoraKeyConfig::kAutomodeStopByClick : CVelmoraKeyConfig::kAutomodeStop)) {
        // Stopping a mode ends the frame before any state is examined.
        SetAutomode(false, false);
        return;
    }
    if (m_skipOn && m_input->IsRoleTriggered(CVelmoraKeyConfig::kSkipStop)) {
        SetSkip(false, false);
        return;
    }
    // Control skip follows the held role every frame: holding it starts control skip and releasing
    // it ends it.
    bool held = m_input->IsRoleHeld(CVelmoraKeyConfig::kControlSkip);
    if (!m_controlSkipOn && held) SetControlSkip(true, false);
    else if (m_controlSkipOn && !held) SetControlSkip(false, false);

    // Bounded so that a script flipping between states every block cannot hang a frame.
    for (int guard = 0; guard < 100000; ++guard) {
        if (StepState()) return;
    }
}

// Returns how long the engine may sleep. It is 0 when it must step now and kNoDeadline when only
// input can end the wait; otherwise it is the time until the deadline plus one.
uint32_t CVelmora::GetIdleTime(uint32_t now) const {
    const int32_t state = m_caret.state;
    if (state != STATE_CLICK_WAIT && state != STATE_STOPPED && state != STATE_CONDITION_WAIT &&
        state != STATE_HIDDEN)
        return 0;
    // Modes that advance without input, and an enter-frame hook, need every frame.
    if (m_automodeOn || m_skipOn || m_controlSkipOn || m_runaway || !m_hookEnterFrame.empty()) return 0;
    // Blocks queued behind a wait (the rest of an overflowing page) run once it ends, not by the clock.
    if (m_rclickRequest || m_hideRequest || m_backlogRequest || !m_deferredEvents.empty()) return 0;
    // A screen direction change not yet handled needs the next step.
    if (m_screenDirection != m_previousScreenDirection) return 0;
    if (m_caret.waitText || m_caret.waitPageClear || m_caret.waitSound || m_caret.waitLayer ||
        m_caret.waitTransition)
        return 0;
    if (m_caret.waitDeadline == 0) {
        // A condition wait with nothing of its own to wait for is held by something above (a text
        // field): that one decides.
        return state == STATE_CONDITION_WAIT ? 0 : kNoDeadline;
    }
    // The wait ends in the first frame whose time lies past the deadline.
    const int32_t left = static_cast<int32_t>(m_caret.waitDeadline - now) + 1;
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// One examination of the state; true ends the frame.
bool CVelmora::StepState() {
    switch (m_caret.state) {
    case STATE_RUNNING: {
        bool stop = RunBlocks();
        // Skipping passes a click wait in the frame that reached it: one read line a frame would
        // hold skipping to the frame rate. Without skipping the frame ends, so that the click that
        // ended the last wait cannot also complete the next text.
        if (stop && m_caret.state == STATE_CLICK_WAIT && IsSkipping() && m_frameBlocks < kSkipFrameBlocks)
            return false;
        // Exit ends the frame even when RunBlocks did not stop.
        return stop || m_caret.state == STATE_EXIT;
    }
    case STATE_TRANSITION_WAIT:
        // The decide role or skipping completes the fade; without one there is nothing to wait for.
        if (m_input->IsRoleTriggered(CVelmoraKeyConfig::kDecide) || IsSkipping()) {
            // s.clickskip records that input or skipping completed the fade.
            m_variables->SetInt("s.clickskip", 1);
            m_layers->FinishFade();
        }
        // A running fade keeps ending frames; once it is done, the wait ends and the state is
        // examined again in the same frame.
        if (m_layers->IsFadeRunning()) return true;
        LeaveWait();
        return false;
    case STATE_HIDDEN:
        // Only the unhide role leaves the hidden state; every frame in it ends here.
        if (m_input->IsRoleTriggered(CVelmoraKeyConfig::kUnhide)) {
            LeaveWait();
            ShowHideSet(true);
            m_messages->SetWindowHidden(false);
            m_messages->StartTextTweens("show", IsSkipping());
        }
        return true;
    case STATE_BACKLOG: {
        // One page a frame at most: a wheel storm turns pages no faster than they can be drawn.
        bool leave = m_input->IsRoleTriggered(CVelmoraKeyConfig::kBacklogClose);
        if (!leave && m_input->IsRoleTriggered(CVelmoraKeyConfig::kBacklogUp))
            (void)m_backlog->TurnPage(true);
        else if (!leave && m_input->IsRoleTriggered(CVelmoraKeyConfig::kBacklogDown))
            leave = m_backlog->TurnPage(false);
        // Closing comes from the close role, or from paging down when TurnPage reports true.
        if (leave) LeaveBacklog();
        return true;
    }
    case STATE_VIDEO_WAIT: {
        // A video that has stopped ends the wait, and the frame still ends.
        if (!m_video->IsVideoPlaying()) {
            LeaveWait();
            return true;
        }
        // Skip mode 1 lets decide or skipping stop the video, and mode 2 the right-click role; any
        // other value cannot skip it.
        const int skip = m_video->GetVideoSkipMode();
        if ((skip == 1 && (m_input->IsRoleTriggered(CVelmoraKeyConfig::kDecide) || IsSkipping())) ||
            (skip == 2 && m_input->IsRoleTriggered(CVelmoraKeyConfig::kRClick))) {
            m_video->StopVideo();
            LeaveWait();
            m_variables->SetInt("s.clickskip", 1);
        }
        return true;
    }
    case STATE_HTTP_WAIT:
        // The wait ends when UpdateHttpWait returns true; the frame ends either way.
        if (m_network->UpdateHttpWait()) LeaveWait();
        return true;
    case STATE_CLICK_WAIT:
    case STATE_STOPPED:
    case STATE_CONDITION_WAIT:
        return StepWaitChecks();
    case STATE_EXIT:
        return true;
    // An unknown state ends the frame and does nothing.
    default:
        return true;
    }
}

// The checks of the three wait states; true ends the frame, false re-examines the state.
bool CVelmora::StepWaitChecks() {
    const int32_t state = m_caret.state;
    // Key events, direction changes, right-click, hide, backlog, mode starts and the debug reload
    // apply to click waits and stops only, not to condition waits.
    if (state == STATE_CLICK_WAIT || state == STATE_STOPPED) {
        for (auto& [key, block] : m_keyEvents)
            if (m_input->IsKeyPressed(key) && !RunEventBlock(block)) return true;

        if (m_screenDirection != m_previousScreenDirection) {
            m_variables->SetInt("s.status.screendirection", m_screenDirection);
            m_variables->SetInt("s.status.screendirectionprevious", m_previousScreenDirection);
            m_previousScreenDirection = m_screenDirection;
            auto it = m_engineEvents.find("dirchg");
            // When dirchg returns false the state is examined again at once.
            if (it != m_engineEvents.end() && !RunEventBlock(it->second)) return false;
        }

        // The state is examined again only when the caret moved: the key that asked is still down in
        // this frame and would ask again, for ever.
        if (m_rclickActive) {
            if (m_input->IsRoleTriggered(CVelmoraKeyConfig::kRClickLeave) || m_rclickRequest) {
                m_rclickRequest = false;
                // Unwinds the right-click calls until the depth reaches 0 or Return reports
                // failure.
                while (m_rclickDepth > 0 && !Return()) {
                }
                // A true result means the "leave" label could not be reached.
                if (Jump(m_rclickFile, "leave")) {
                    // Named at the wait the player is in: the block before the caret.
                    const CScript* blocks = m_scripts->Find(m_caret.file);
                    // One before the caret is the wait block itself; Has guards the lookup, and
                    // the line is 0 when it fails.
                    size_t at = static_cast<size_t>(m_caret.index - 1);
                    int line = blocks && blocks->Has(at) ? blocks->Line(at) : 0;
                    Log(1, kPlaceNotFound, CurrentFile().c_str(), line, m_rclickFile.c_str());
                    return true;
                }
                return false;
            }
        } else if ((m_rclickEnabled && m_input->IsRoleTriggered(CVelmoraKeyConfig::kRClick)) || m_rclickRequest) {
            m_rclickRequest = false;
            // The right-click file is never called from inside itself; a successful call starts
            // the subroutine at depth 0.
            if (m_caret.file != m_rclickFile && !Call(m_rclickFile, "")) {
                m_rclickActive = true;
                m_rclickDepth = 0;
                return false;
            }
        }

        // Hide and backlog are closed while the right-click subroutine runs.
        if (!m_rclickActive) {
            if ((m_hideAllowed && m_input->IsRoleTriggered(CVelmoraKeyConfig::kHide)) || m_hideRequest) {
                m_hideRequest = false;
                SetState(STATE_HIDDEN);
                ShowHideSet(false);
                m_messages->SetWindowHidden(true);
                m_messages->StartTextTweens("hide", IsSkipping());
                TakeClickGlyphOff(*m_messages, m_caret);
                return true;
            }
            if ((m_backlogSettings.allowed && m_input->IsRoleTriggered(CVelmoraKeyConfig::kBacklogOpen)) ||
                m_backlogRequest) {
                m_backlogRequest = false;
                if (m_backlog->OpenView()) return true; // no page to show
                SetState(STATE_BACKLOG);
                ShowBacklogLayers(false);
                m_messages->SetWindowHidden(true);
                m_messages->StartTextTweens("hide", IsSkipping());
                TakeClickGlyphOff(*m_messages, m_caret);
                return true;
            }
        }

        // Starting a mode ends the frame before the wait itself is checked.
        if (m_input->IsRoleTriggered(CVelmoraKeyConfig::kAutomodeStart)) {
            SetAutomode(true, false);
            return true;
        }
        if (m_input->IsRoleTriggered(CVelmoraKeyConfig::kSkipStart)) {
            SetSkip(true, false);
            return true;
        }
        // kVirtualKeyF5 in debug mode reloads the scripts, and the frame goes on.
        if (m_debugMode != 0 && m_input->IsKeyPressed(kVirtualKeyF5)) {
            CScriptBlock reload(ScriptBlockType::Tag, 0, "debugreload");
            TagDebugReload(reload, true);
        }
    }

    if (state == STATE_CLICK_WAIT) {
        // The first press while text still tweens finishes it and sets s.clickskip; a press once
        // it has finished, or skipping at that point, resumes running.
        if (m_input->IsRoleTriggered(CVelmoraKeyConfig::kDecide) || IsSkipping()) {
            if (m_messages->IsTextTweenFinished()) {
                m_caret.waitDeadline = 0;
                TakeClickGlyphOff(*m_messages, m_caret);
                SetState(STATE_RUNNING);
                return false;
            }
            m_messages->FinishTextTweens();
            m_variables->SetInt("s.clickskip", 1);
        }
        if (m_messages->IsTextTweenFinished()) {
            if (!m_caret.glyphSuppressed) {
                const CScript* blocks = m_scripts->Find(m_caret.file);
                // True only when the block at the caret is "rp", which ShowClickGlyph receives as
                // its flag.
                bool pageWait = blocks && m_caret.index >= 0 && blocks->Has(static_cast<size_t>(m_caret.index)) &&
                                blocks->Command(static_cast<size_t>(m_caret.index)) == "rp";
                m_messages->ShowClickGlyph(pageWait);
            }
            // Automode sets its deadline once per wait, and only after the text has finished.
            if (m_automodeOn && m_caret.waitDeadline == 0) {
                uint32_t deadline = m_now + static_cast<uint32_t>(m_variables->GetInt("s.automodewait"));
                // 0 means no deadline, so a sum that wraps to 0 becomes 1.
                m_caret.waitDeadline = deadline ? deadline : 1;
            }
        }
    }

    // Signed, so the deadline counts as passed only when now is strictly later, matching the plus
    // one in GetIdleTime.
    if (m_caret.waitDeadline != 0 && static_cast<int32_t>(m_now - m_caret.waitDeadline) > 0) {
        bool held = false;
        if (m_automodeOn)
            for (const std::string& channel : m_syncse) held = held || m_sound->IsChannelPlaying(channel) == 1;
        if (!held) {
            m_caret.waitDeadline = 0;
            // Every wait flag is cleared along with the deadline.
            m_caret.waitText = m_caret.waitPageClear = m_caret.waitSound = m_caret.waitLayer =
                m_caret.waitTransition = false;
            TakeClickGlyphOff(*m_messages, m_caret);
            SetState(STATE_RUNNING);
            return false;
        }
    }

    bool ended = false;
    // Only the first set flag is tested, in this order: text, page clear, sound, layer,
    // transition.
    if (m_caret.waitText) ended = m_messages->IsTextTweenFinished();
    else if (m_caret.waitPageClear) ended = m_messages->IsOutTweenFinished();
    else if (m_caret.waitSound) ended = m_sound->IsHandlePlaying(m_caret.soundHandle) == 0;
    else if (m_caret.waitLayer) ended = !m_layers->IsLayerPlaying(m_caret.layerName);
    else if (m_caret.waitTransition)
        ended = !m_layers->IsFadeRunning();
    if (ended) {
        m_caret.waitDeadline = 0;
        m_caret.waitText = m_caret.waitPageClear = m_caret.waitSound = m_caret.waitLayer =
            m_caret.waitTransition = false;
        SetState(STATE_RUNNING);
        return false;
    }
    // Nothing ended: the frame ends and the wait is examined again next frame.
    return true;
}

// With autosave on, brings the game to rest and then writes the autosave. It completes a
// transition, leaves the backlog or another wait, and runs pending blocks until their cost reaches
// kFrameBlockBudget. The system data is saved and the log flushed in every case.
void CVelmora::Shutdown() {
    if (m_autosaveMode != 0) {
        int32_t s = m_caret.state;
        // A running transition is completed first, so the autosave holds the screen it revealed.
        if (s == STATE_TRANSITION_WAIT) m_layers->FinishFade();
        if (s == STATE_BACKLOG)
            LeaveBacklog();
        else if (s == STATE_TRANSITION_WAIT || s == STATE_HIDDEN || s == STATE_VIDEO_WAIT ||
                 s == STATE_HTTP_WAIT || s == STATE_DIALOG)
            LeaveWait();
        // The blocks waiting behind the caret finish the page the autosave shows. They may queue
        // more of their kind (text that overflows queues its own rest), so the work is bounded:
        // closing never waits on what the script left behind.
        for (int32_t cost = 0; !m_caret.pending.empty() && cost < kFrameBlockBudget;) {
            CScriptBlock b = std::move(m_caret.pending.front());
            m_caret.pending.pop_front();
            cost += BlockCost(b);
            ExecuteBlock(std::move(b), false);
        }
        m_save->WriteAutosave(true);
    }
    m_save->SaveSystem(true);
    FlushLog();
}

// ---- tags ------------------------------------------------------------------------------------------

bool CVelmora::TagWait(CScriptBlock& b, bool) {
    // Input "2" makes the whole wait vanish while skipping.
    std::string input = Param(b, "input");
    if (input == "2" && IsSkipping()) return true;
    // Exactly one condition is set: a sound channel, a video layer, the text tweens (scenario 1),
    // the page clear (scenario 2), or a time added to now.
    if (b.parameters.count("se")) {
        m_caret.waitSound = true;
        m_caret.soundHandle = m_sound->GetChannelHandle(Param(b, "se"));
    } else if (b.parameters.count("video")) {
        m_caret.waitLayer = true;
        m_caret.layerName = Param(b, "video");
    } else {
        int scenario = ReadScriptInt(Param(b, "scenario"));
        if (scenario == 1) {
            m_caret.waitText = true;
            m_messages->StartTextTweens("in", false);
        } else if (scenario == 2) {
            m_caret.waitPageClear = true;
        } else {
            uint32_t deadline = m_now + static_cast<uint32_t>(ReadScriptInt(Param(b, "time")));
            // As in automode, a deadline that works out to 0 becomes 1.
            m_caret.waitDeadline = deadline ? deadline : 1;
            m_messages->StartTextTweens("in", IsSkipping());
        }
    }
    // Input "1" makes it a click wait with the glyph held back; any other input leaves a condition
    // wait.
    if (input == "1") {
        m_caret.glyphSuppressed = true;
        SetState(STATE_CLICK_WAIT);
    } else {
        SetState(STATE_CONDITION_WAIT);
    }
    // Always returns true, while the configuring tags below return false.
    return true;
}

bool CVelmora::TagAutomode(CScriptBlock& b, bool) {
    // Only the empty key is written, the one ShowAutomodeIndicator reads.
    CIconInfo& icon = m_automodeIcons[std::string()]; // keyed by the current message layer's name
    icon.set = b.parameters.count("layer") != 0;
    icon.layer = icon.set ? Param(b, "layer") : std::string();
    // The indicator shows only while automode is on, from the moment it is named.
    ShowAutomodeIndicator(m_automodeOn);
    if (b.parameters.count("stopbyclick")) m_automodeStopByClick = IsFlagOn(b, "stopbyclick");
    if (b.parameters.count("stopbystop")) m_automodeStopByStop = IsFlagOn(b, "stopbystop");
    if (b.parameters.count("syncse")) m_syncse = SplitCommas(Param(b, "syncse"));
    // `allow` is read on every use of the tag; the other keys are read only when given.
    m_automodeAllowed = IsFlagOn(b, "allow");
    // Withdrawing permission also ends automode if it is on.
    if (!m_automodeAllowed) SetAutomode(false, false);
    return false;
}

bool CVelmora::TagSkip(CScriptBlock& b, bool) {
    m_skipAllowed = IsFlagOn(b, "allow");
    if (b.parameters.count("unread")) m_unreadSkipAllowed = IsFlagOn(b, "unread");
    // Withdrawing the permission ends both command skip and control skip.
    if (!m_skipAllowed) {
        SetSkip(false, false);
        SetControlSkip(false, false);
    }
    return false;
}

bool CVelmora::TagHide(CScriptBlock& b, bool) {
    m_hideAllowed = IsFlagOn(b, "allow");
    if (b.parameters.count("window")) {
        m_hideLayers.clear();
        // "window" replaces the whole set, and empty pieces such as the middle of "a,,b" are
        // dropped.
        for (const std::string& name : SplitCommas(Param(b, "window")))
            if (!name.empty()) m_hideLayers.insert(name);
    }
    return false;
}

bool CVelmora::TagRclick(CScriptBlock& b, bool) {
    m_rclickEnabled = IsFlagOn(b, "allow");
    // The file stays as it was when none is given.
    if (b.parameters.count("file")) m_rclickFile = Param(b, "file");
    return false;
}

bool CVelmora::TagExec(CScriptBlock& b, bool) {
    std::string command = Param(b, "command");
    // rclick, hide and backlog become request flags, which StepWaitChecks reads at a click wait or
    // stop.
    bool* request = command == "rclick" ? &m_rclickRequest
                    : command == "hide" ? &m_hideRequest
                    : command == "backlog" ? &m_backlogRequest
                                           : nullptr;
    if (request) {
        *request = true;
        SetState(STATE_CONDITION_WAIT);
        // The deadline is the current time, so the condition wait ends in the first later frame; 0
        // is replaced by 1 because 0 means no deadline.
        m_caret.waitDeadline = m_now ? m_now : 1;
    } else if (command == "automode") {
        SetAutomode(true, true);
    } else if (command == "skip") {
        // Toggles command skip, forced past the permission.
        SetSkip(!m_skipOn, true);
    } else if (command == "fullscreen") {
        // Without a callback set, fullscreen does nothing.
        if (m_toggleFullscreen) m_toggleFullscreen();
    }
    return true;
}

// Saves the system data and reruns Init. A missing boot script leads to exit; otherwise the game
// fades in as a transition wait.
bool CVelmora::TagReset(CScriptBlock&, bool) {
    m_save->SaveSystem(true);
    if (Init()) {
        SetState(STATE_EXIT);
        return true;
    }
    // The restarted game fades in over a second, as a transition the decide role can complete.
    m_layers->StartFadeIn(1000);
    SetState(STATE_TRANSITION_WAIT);
    return true;
}

} // namespace velmora
