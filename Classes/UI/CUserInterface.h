// The widgets a script opens: the `ime` tag (a text field over the screen, or typing through the
// input method into the current message layer) and the `dialog` tag (message, question and input
// dialogs), with the waits they hold the interpreter in (the condition wait for `ime`, the dialog
// wait for `dialog`) and the variables they fill.
//
// Use: construct once the graphics and the message layers run, Register the tags, hand every
// window event to OnEvent (before the game's own handling sees it as unhandled), Update once a frame
// before the engine steps, Draw after the message layers, Reset when the engine boots or resets.
// While IsModal answers true, the game's input is not updated.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "GRAPHICS/CMatrix2D.h"
#include "PLATFORM/PlatformWindow.h"
#include "SCRIPT/CScriptBlock.h"
#include "UI/CWidget.h"

namespace velmora {

class CDialog;
class CIme;
class CMessageLayers;
class CTextField;
class CVelmora;

class CUserInterface {
public:
    // `engine` and `messages` must outlive this object. `screenWidth` × `screenHeight` is the game
    // screen the dialogs centre on.
    CUserInterface(CVelmora& engine, CMessageLayers& messages, CUiContext context, int32_t screenWidth,
                   int32_t screenHeight);
    ~CUserInterface();
    CUserInterface(const CUserInterface&) = delete;
    CUserInterface& operator=(const CUserInterface&) = delete;

    void Register();
    // True when the event was left unhandled.
    bool OnEvent(const Platform::Event& event);
    void Update(uint32_t now);
    void Draw(const CMatrix2D& screen);
    // Closes every widget without a callback.
    void Reset();
    // A dialog is open, or closed since the last Update (the key that closed it is not the game's).
    bool IsModal() const;
    // No widget is open or closing: nothing blinks, types or waits for the next Update.
    bool IsSettled() const {
        return !m_field && !m_ime && !m_dialog && !m_releaseInput && !m_releaseDialog && !m_dialogJustClosed;
    }

    CTextField* GetField() const { return m_field.get(); }
    CIme* GetIme() const { return m_ime.get(); }
    CDialog* GetDialog() const { return m_dialog.get(); }

private:
    bool TagIme(CScriptBlock& b, bool internal);
    bool TagDialog(CScriptBlock& b, bool internal);
    // The text typed so far goes to the variable named by the tag (when one is named).
    void StoreText(const std::string& text);
    void EndInput();
    void ReportDropped(size_t count);
    // Text input is on exactly while something is open that takes typed text (turning it off in one
    // widget must not take it from another still open).
    void SyncTextInput();
    void Error(const CScriptBlock& b, const std::string& message);

    CVelmora& m_engine;
    CMessageLayers& m_messages;
    CUiContext m_context;
    int32_t m_screenWidth, m_screenHeight;
    std::unique_ptr<CTextField> m_field;
    std::unique_ptr<CIme> m_ime;
    std::unique_ptr<CDialog> m_dialog;
    std::string m_inputVariable;                  // `ime` varname
    std::string m_resultVariable, m_textVariable; // `dialog` varname and textfield
    bool m_releaseInput = false;                  // Enter ended the field or the input method
    bool m_releaseDialog = false;
    bool m_dialogJustClosed = false;
    bool m_textInputOn = false;
    size_t m_imeDroppedReported = 0;
    std::string m_inputFile; // where the `ime` tag stands, for the notes
    int32_t m_inputLine = 0;
};

} // namespace velmora
