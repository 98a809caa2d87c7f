// The engine's key roles: the default bindings, the Alt+Enter exception and the `keyconfig` tag.
//
// Roles: 0 decide, 1 start the right-click subroutine, 2 leave it, 3 hide, 4 unhide, 5 open the
// backlog, 6 close it, 7 backlog up, 8 backlog down, 9 start automode, 10 and 11 stop automode
// (stop-by-click on / off), 12 start skip, 13 stop skip, 14 control skip while held.
//
// The save-data subsystem persists GetKeys()/SetKeys() as member 1 of the system data; the wheel
// marks are not persisted.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "APP/CKeyConfig.h"

namespace velmora {

class CVelmoraKeyConfig : public CKeyConfig {
public:
    enum Role : int32_t {
        kDecide = 0,
        kRClick = 1,
        kRClickLeave = 2,
        kHide = 3,
        kUnhide = 4,
        kBacklogOpen = 5,
        kBacklogClose = 6,
        kBacklogUp = 7,
        kBacklogDown = 8,
        kAutomodeStart = 9,
        kAutomodeStopByClick = 10,
        kAutomodeStop = 11,
        kSkipStart = 12,
        kSkipStop = 13,
        kControlSkip = 14,
    };
    // Level and text of a diagnostic; the caller adds the script position.
    using Logger = std::function<void(int32_t level, const std::string& message)>;

    explicit CVelmoraKeyConfig(CInput* input = nullptr);

    // Replaces every binding with the defaults.
    void SetDefaults();
    // Key sets read from saved system data. Sets that hold no controller button at all were saved
    // before controllers were known, and get the controller's default buttons added.
    void SetSavedKeys(const KeyMap& keys);
    // The `keyconfig` tag (parameters role, keys). Never stops the frame.
    void ApplyKeyConfigTag(const std::map<std::string, std::string>& params, const Logger& log);

protected:
    // No key pressed with Alt held decides, and no role is triggered by Alt+Enter, which toggles
    // full screen instead.
    bool Counts(int32_t role, int32_t vk) const override;

private:
    void AddPadDefaults();
};

} // namespace velmora
