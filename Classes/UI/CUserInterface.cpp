/*
 * The script-facing owner of the input widgets: the ime tag opens either a drawn text field or an
 * input method on the current message layer, the dialog tag shows a dialog, and each writes its
 * results into script variables. OnEvent gives each event to the one active widget, dialog first;
 * Update releases widgets whose callbacks asked to end, then ticks the rest. SyncTextInput runs
 * after each of these so the platform's text input is on exactly while some widget wants typed
 * text. Callbacks only set release flags; the release happens in Update or Reset.
 */
#include "UI/CUserInterface.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "PLATFORM/CharsetKind.h"
#include "SCRIPT/CVelmora.h"
#include "SCRIPT/CVelmoraVariables.h"
#include "TEXT/CMessageLayers.h"
#include "UI/CDialog.h"
#include "UI/CIme.h"
#include "UI/CTextField.h"

namespace velmora {

namespace {

// A missing key reads as an empty string.
std::string Param(const CScriptBlock& b, const char* key) {
    auto it = b.parameters.find(key);
    return it == b.parameters.end() ? std::string() : it->second;
}

// A whole decimal number in 32 bits; true when `text` is anything else.
bool ParseWhole(const std::string& text, int32_t& out) {
    // Examples: "12" gives 12; "" and "12px" fail; "99999999999" fails on range.
    if (text.empty()) return true;
    char* end = nullptr;
    // errno is cleared so an ERANGE left from earlier is not taken for this call's.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return true;
    out = static_cast<int32_t>(v);
    return false;
}

} // namespace

CUserInterface::CUserInterface(CVelmora& engine, CMessageLayers& messages, CUiContext context,
                               int32_t screenWidth, int32_t screenHeight)
    : m_engine(engine), m_messages(messages), m_context(std::move(context)), m_screenWidth(screenWidth),
      m_screenHeight(screenHeight) {}

CUserInterface::~CUserInterface() {
    // The handlers are removed first so the engine cannot call into this object once it is gone.
    m_engine.SetHandler("ime", nullptr);
    m_engine.SetHandler("dialog", nullptr);
    Reset();
}

void CUserInterface::SyncTextInput() {
    // A field waiting for release no longer counts as wanting text input.
    const bool wanted = (m_field && !m_field->IsClosed() && !m_releaseInput) ||
                        (m_ime && m_ime->IsOpen() && !m_ime->IsFinished()) ||
                        (m_dialog && m_dialog->IsOpen() && m_dialog->IsInputDialog());
    // The platform is told only on a change, so the many calls to this stay cheap.
    if (wanted == m_textInputOn) return;
    m_textInputOn = wanted;
    if (wanted)
        Platform::StartTextInput();
    else
        Platform::StopTextInput();
}

void CUserInterface::Register() {
    m_engine.SetHandler("ime", [this](CScriptBlock& b, bool internal) { return TagIme(b, internal); });
    m_engine.SetHandler("dialog", [this](CScriptBlock& b, bool internal) { return TagDialog(b, internal); });
}

void CUserInterface::Error(const CScriptBlock& b, const std::string& message) {
    m_engine.Log(1, "%s(%d): [%s] %s", m_engine.Caret().file.c_str(), b.line, b.command.c_str(),
                 message.c_str());
}

void CUserInterface::StoreText(const std::string& text) {
    if (!m_inputVariable.empty()) m_engine.Variables().SetString(m_inputVariable, text);
}

void CUserInterface::ReportDropped(size_t count) {
    m_engine.Log(2,
                 "%s(%d): [ime] %zu character(s) not typed: outside the game's character set or past the "
                 "limit of %zu bytes",
                 m_inputFile.c_str(), m_inputLine, count, CLineEditor::kMaxBytes);
}

void CUserInterface::EndInput() {
    // The widget is released in the next Update, never inside its own callback.
    m_releaseInput = true;
    // The script resumes only if it is still waiting on the input.
    if (m_engine.Caret().state == STATE_CONDITION_WAIT) m_engine.SetState(STATE_RUNNING);
}

bool CUserInterface::TagIme(CScriptBlock& b, bool) {
    const std::string type = Param(b, "type");
    m_inputVariable = Param(b, "varname");
    m_inputFile = m_engine.Caret().file;
    m_inputLine = b.line;
    const std::string initial = Param(b, "default");
    if (type == "field") {
        static const char* const keys[] = {"left", "top", "width", "height"};
        int32_t v[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const std::string value = Param(b, keys[i]);
            // A field without a place or size can be neither seen nor answered: the script goes on.
            if (ParseWhole(value, v[i])) {
                Error(b, std::string(keys[i]) + " must be a whole number, not \"" + value +
                             "\"; no field is shown");
                return false;
            }
        }
        if (v[2] <= 0 || v[3] <= 0) {
            Error(b, "width and height must be above 0; no field is shown");
            return false;
        }
        // A field and an input method never coexist: opening one closes the other.
        if (m_ime) m_ime->Close();
        m_ime.reset();
        // An open field is reused and moved by Create; a closed or absent one is made anew.
        if (!m_field || m_field->IsClosed()) m_field = std::make_unique<CTextField>(m_context);
        m_field->SetOnChange([this](const std::string& text) { StoreText(text); });
        m_field->SetOnEnter([this] { EndInput(); });
        m_field->SetDropNote([this](size_t count) { ReportDropped(count); });
        if (m_field->Create(v[0], v[1], v[2], v[3], initial)) {
            Error(b, "the text field cannot be made");
            m_field.reset();
            return false;
        }
    } else {
        if (m_field) m_field->Close();
        m_field.reset();
        if (!m_ime) m_ime = std::make_unique<CIme>(m_context.charset);
        m_imeDroppedReported = 0;
        m_ime->SetOnChange([this](const std::string& text) {
            StoreText(text);
            // The input method reports what it dropped as it goes; the log says it once per change.
            if (m_ime && m_ime->GetDroppedCount() > m_imeDroppedReported) {
                ReportDropped(m_ime->GetDroppedCount() - m_imeDroppedReported);
                m_imeDroppedReported = m_ime->GetDroppedCount();
            }
        });
        m_ime->SetOnEnter([this] { EndInput(); });
        const std::shared_ptr<CTextRenderer>& target = m_messages.Current().renderer;
        m_ime->Open(target, 0, 0, initial);
        if (target) {
            // The input method's own windows (candidates) go beside the message layer's text.
            const CTextProperty& p = target->GetProperty();
            int32_t left = p.left, top = p.top, right = p.left + p.width, bottom = p.top + p.height;
            if (m_context.toClient) {
                m_context.toClient(left, top);
                m_context.toClient(right, bottom);
            }
            Platform::SetTextInputRect(left, top, right - left, bottom - top);
        }
    }
    // Clears a release asked by the previous input but not yet done in Update, which would
    // otherwise free the widget just opened.
    m_releaseInput = false;
    SyncTextInput();
    // The script waits here until EndInput resumes it.
    m_engine.SetState(STATE_CONDITION_WAIT);
    return true;
}

bool CUserInterface::TagDialog(CScriptBlock& b, bool) {
    // Only one dialog at a time; a second is logged and skipped.
    if (m_dialog && m_dialog->IsOpen()) {
        Error(b, "a dialog is already open; this one is not shown");
        return false;
    }
    m_resultVariable = Param(b, "varname");
    m_textVariable = Param(b, "textfield");
    m_dialog = std::make_unique<CDialog>(m_context);
    // A new dialog cancels a release still pending for the one before.
    m_releaseDialog = false;
    auto done = [this](bool ok, const std::string& text) {
        if (!m_resultVariable.empty()) m_engine.Variables().SetInt(m_resultVariable, ok ? 1 : 0);
        if (!m_textVariable.empty()) m_engine.Variables().SetString(m_textVariable, text);
        m_releaseDialog = true;
        // Keeps IsModal true until the next Update clears it, after the dialog itself is gone.
        m_dialogJustClosed = true;
        if (m_engine.Caret().state == STATE_DIALOG) m_engine.LeaveWait();
    };
    if (m_dialog->Show(m_screenWidth, m_screenHeight, Param(b, "title"), Param(b, "message"),
                       !m_resultVariable.empty(), !m_textVariable.empty(), done)) {
        Error(b, "the dialog cannot be shown");
        m_dialog.reset();
        return false;
    }
    SyncTextInput();
    std::string spoken;
    // ScriptTextToUtf8 returning false means success; the title and message are then announced for
    // self-voicing.
    if (!ScriptTextToUtf8(m_engine.GetCharsetKind(), Param(b, "title") + ". " + Param(b, "message"), spoken))
        m_engine.Sound().AnnounceForSelfVoicing(spoken);
    m_engine.SetState(STATE_DIALOG);
    return true;
}

bool CUserInterface::OnEvent(const Platform::Event& event) {
    bool unhandled = true;
    if (m_dialog && m_dialog->IsOpen())
        unhandled = m_dialog->HandleControlMessage(event);
    else if (m_releaseInput)
        unhandled = true;
    else if (m_field && !m_field->IsClosed())
        unhandled = m_field->HandleMessage(event);
    else if (m_ime && m_ime->IsOpen())
        unhandled = m_ime->HandleMessage(event);
    SyncTextInput();
    return unhandled;
}

void CUserInterface::Update(uint32_t now) {
    // Cleared at the start of every Update, so the flag lasts one frame at most.
    m_dialogJustClosed = false;
    if (m_releaseInput) {
        m_releaseInput = false;
        // Both are freed, since EndInput does not say which one asked.
        m_field.reset();
        m_ime.reset();
    }
    if (m_releaseDialog) {
        m_releaseDialog = false;
        m_dialog.reset();
    }
    if (m_field) m_field->Update(now);
    if (m_dialog) m_dialog->Update(now);
    SyncTextInput();
}

void CUserInterface::Draw(const CMatrix2D& screen) {
    if (m_field) m_field->Draw(screen);
    if (m_dialog) m_dialog->Draw(screen);
}

void CUserInterface::Reset() {
    m_field.reset();
    m_ime.reset();
    m_dialog.reset();
    // Clearing the flags keeps a stale release from hitting widgets opened later.
    m_releaseInput = m_releaseDialog = m_dialogJustClosed = false;
    SyncTextInput();
}

bool CUserInterface::IsModal() const {
    return (m_dialog && m_dialog->IsOpen()) || m_dialogJustClosed;
}

} // namespace velmora
