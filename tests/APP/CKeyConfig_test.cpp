// Key roles on top of CInput: defaults, wheel marks, the Alt+Enter exception and `keyconfig`.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "APP/CInput.h"
#include "APP/CVelmoraKeyConfig.h"
#include "HeadlessPlatform.h"

using namespace velmora;
using Role = CVelmoraKeyConfig::Role;

namespace {

// The fixture holds a real CInput on the headless platform and a key config that reads it. Each
// Frame moves the clock 16 ms from 1000, so the first update is at 1016, and then updates the
// input.
class CKeyConfigTest : public test::HeadlessPlatform {
protected:
    void SetUp() override {
        HeadlessPlatform::SetUp();
        input = std::make_unique<CInput>(window);
        keys.SetInput(input.get());
    }
    void Frame() { input->Update(now += 16); }
    // Tap presses a key and runs one frame so that the press edge is visible; it does not release
    // the key, which is why the tests call Key(..., false) afterwards.
    void Tap(int32_t vk) {
        Key(vk, true);
        Frame();
    }

    std::unique_ptr<CInput> input;
    CVelmoraKeyConfig keys;
    uint32_t now = 1000;
};

} // namespace

TEST_F(CKeyConfigTest, DefaultBindings) {
    // Controller buttons: 195 A, 196 B, 197 X, 198 Y, 199 right shoulder, 200 left shoulder, 203/204
    // d-pad up/down, 211/212 stick up/down.
    const std::set<int32_t> unhide = {1,   13,  2,   27,  8,   32,  38,  40,  65,  16, 17,
                                      195, 196, 197, 198, 199, 200, 203, 204, 211, 212};
    struct Case {
        int32_t role;
        std::set<int32_t> keys;
        bool wheelUp, wheelDown;
    };
    // Each case gives a role's default key set and whether a wheel-up or wheel-down notch also
    // triggers it.
    const Case cases[] = {
        {0, {1, 13, 195}, false, true},
        {1, {2, 27, 196}, false, false},
        {2, {2, 27, 8, 196}, false, false},
        {3, {32, 8, 197}, false, false},
        {4, unhide, true, true},
        {5, {38, 198, 203, 211}, true, false},
        {6, {2, 27, 8, 196, 198}, false, false},
        {7, {38, 203, 211}, true, false},
        {8, {40, 204, 212}, false, true},
        {9, {65, 199}, false, false},
        {10, unhide, true, true},
        {11, {2, 27, 8, 32, 38, 65, 16, 17, 196, 197, 198, 199, 200, 203, 211}, true, false},
        {12, {16, 200}, false, false},
        {13, unhide, true, true},
        {14, {17}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys.GetKeys().at(c.role), c.keys) << "role " << c.role;
        EXPECT_EQ(keys.HasWheelUp(c.role), c.wheelUp) << "role " << c.role;
        EXPECT_EQ(keys.HasWheelDown(c.role), c.wheelDown) << "role " << c.role;
    }
    // Exactly fifteen roles, 0 through 14, have default bindings.
    EXPECT_EQ(keys.GetKeys().size(), 15u);
}

TEST_F(CKeyConfigTest, ControllerButtonsTriggerTheirRoles) {
    const struct {
        int32_t pad;
        int32_t role;
    } cases[] = {
        {Platform::kPadA, Role::kDecide},
        {Platform::kPadB, Role::kRClick},
        {Platform::kPadX, Role::kHide},
        {Platform::kPadY, Role::kBacklogOpen},
        {Platform::kPadLeftShoulder, Role::kSkipStart},
        {Platform::kPadRightShoulder, Role::kAutomodeStart},
        {Platform::kPadDpadDown, Role::kBacklogDown},
        {Platform::kPadStickUp, Role::kBacklogUp},
    };
    for (const auto& c : cases) {
        // Each button is tapped, checked, then released with one more frame, so no role is still
        // held when the next case starts.
        Tap(c.pad);
        EXPECT_TRUE(keys.IsTriggered(c.role)) << "button " << c.pad;
        Key(c.pad, false);
        Frame();
        EXPECT_FALSE(keys.IsHeld(c.role)) << "button " << c.pad;
    }
}

TEST_F(CKeyConfigTest, SavedKeysFromBeforeControllersGetTheControllerBack) {
    // A system data file written before controllers were known: the player's own keys stay.
    keys.SetSavedKeys({{Role::kDecide, {13}}, {Role::kHide, {32}}});
    // Saved roles that hold no controller button get their default buttons added, and the player's
    // own keys are kept alongside them.
    EXPECT_EQ(keys.GetKeys().at(Role::kDecide), (std::set<int32_t>{13, Platform::kPadA}));
    EXPECT_EQ(keys.GetKeys().at(Role::kHide), (std::set<int32_t>{32, Platform::kPadX}));
    // One that knows them is taken as it is: a controller button the player unbound stays unbound.
    keys.SetSavedKeys({{Role::kDecide, {13, Platform::kPadY}}, {Role::kHide, {32}}});
    EXPECT_EQ(keys.GetKeys().at(Role::kDecide), (std::set<int32_t>{13, Platform::kPadY}));
    EXPECT_EQ(keys.GetKeys().at(Role::kHide), (std::set<int32_t>{32}));
    // A role missing from the saved data gets no entry at all, not its defaults.
    EXPECT_EQ(keys.GetKeys().count(Role::kRClick), 0u);
}

TEST_F(CKeyConfigTest, TriggeredOnTheDownEdgeHeldWhileDown) {
    Tap(17);
    EXPECT_TRUE(keys.IsTriggered(Role::kControlSkip));
    EXPECT_TRUE(keys.IsHeld(Role::kControlSkip));
    Frame();
    EXPECT_FALSE(keys.IsTriggered(Role::kControlSkip));
    EXPECT_TRUE(keys.IsHeld(Role::kControlSkip));
    Key(17, false);
    Frame();
    EXPECT_FALSE(keys.IsHeld(Role::kControlSkip));
    EXPECT_FALSE(keys.IsTriggered(99)) << "an unknown role has no keys";
    EXPECT_FALSE(keys.IsHeld(99));
}

TEST_F(CKeyConfigTest, OneWheelNotchTriggersOneRoleOnce) {
    Frame();
    // Wheel down is marked on roles 0, 4, 8, 10 and 13; the first of them to be asked takes the
    // notch, and later ones see nothing.
    input->Wheel(false);
    EXPECT_TRUE(keys.IsTriggered(Role::kDecide));
    EXPECT_FALSE(keys.IsTriggered(Role::kUnhide)) << "role 0 consumed the notch";
    EXPECT_FALSE(keys.IsTriggered(Role::kDecide));

    input->Wheel(true);
    // kDecide has no wheel-up mark, so asking it does not consume the notch; kBacklogOpen then
    // takes it, which leaves none for kBacklogUp.
    EXPECT_FALSE(keys.IsTriggered(Role::kDecide)) << "a role not bound to the wheel leaves the notch";
    EXPECT_TRUE(keys.IsTriggered(Role::kBacklogOpen));
    EXPECT_FALSE(keys.IsTriggered(Role::kBacklogUp));
}

TEST_F(CKeyConfigTest, AltEnterNeverTriggersARoleBoundToEnter) {
    // With Alt (18) held while Enter (13) is tapped, neither kDecide nor kUnhide, which are both
    // bound to Enter, triggers.
    Key(18, true);
    Tap(13);
    EXPECT_FALSE(keys.IsTriggered(Role::kDecide));
    EXPECT_FALSE(keys.IsTriggered(Role::kUnhide));
    Key(13, false);
    Key(18, false);
    Frame();
    Tap(13);
    EXPECT_TRUE(keys.IsTriggered(Role::kDecide)) << "Enter alone decides";

    // Roles without Enter are not affected by the exception.
    Key(13, false);
    Key(18, true);
    Key(65, true);
    Key(13, true);
    Frame();
    // Key 65 is held together with Alt and Enter, and kAutomodeStart, whose defaults are 65 and a
    // controller button, still triggers.
    EXPECT_TRUE(keys.IsTriggered(Role::kAutomodeStart));
}

TEST_F(CKeyConfigTest, NoKeyPressedWithAltDecides) {
    // The press came with Alt (the window saw it), but Alt is already up when the frame samples:
    // switching to full screen takes the focus and the desktop releases held keys.
    keys.AddKey(Role::kDecide, 32);
    struct Case {
        int32_t vk;
        bool withAlt;
        bool decides;
    };
    const Case cases[] = {
        {13, true, false}, {32, true, false}, {1, true, true}, {13, false, true}, {32, false, true}};
    for (const Case& c : cases) {
        input->NoteKeyDown(c.vk, c.withAlt);
        // Code 1 goes through the mouse path and the others through the keyboard path; each is
        // released with one more frame before the next case.
        c.vk == 1 ? Button(1, true) : Key(c.vk, true);
        Frame();
        EXPECT_EQ(keys.IsTriggered(Role::kDecide), c.decides) << "key " << c.vk << " alt " << c.withAlt;
        c.vk == 1 ? Button(1, false) : Key(c.vk, false);
        Frame();
    }
    input->NoteKeyDown(13, true);
    Tap(13);
    EXPECT_FALSE(keys.IsTriggered(Role::kUnhide)) << "Alt+Enter triggers no role bound to Enter";
    Key(13, false);
    input->NoteKeyDown(65, true);
    Tap(65);
    EXPECT_TRUE(keys.IsTriggered(Role::kAutomodeStart)) << "Alt with another key keeps its other roles";
}

TEST_F(CKeyConfigTest, KeyconfigTagRebindsARole) {
    std::vector<std::pair<int32_t, std::string>> logged;
    auto log = [&](int32_t level, const std::string& m) { logged.emplace_back(level, m); };

    // A keyconfig tag replaces the role's whole key set, wheel marks included, so afterwards
    // neither a wheel notch nor button 1 decides.
    keys.ApplyKeyConfigTag({{"role", "0"}, {"keys", "13"}}, log);
    EXPECT_EQ(keys.GetKeys().at(0), (std::set<int32_t>{13}));
    EXPECT_FALSE(keys.HasWheelDown(0)) << "the wheel mark goes with the old keys";
    Frame();
    input->Wheel(false);
    EXPECT_FALSE(keys.IsTriggered(Role::kDecide));
    Button(1, true);
    Frame();
    EXPECT_FALSE(keys.IsTriggered(Role::kDecide));

    // The list splits on commas: 137 does not land in the set but sets the wheel-down mark, " 65"
    // reads as 65, and the empty item and "x" both read as 0, which gives {40, 65, 0}.
    keys.ApplyKeyConfigTag({{"role", "5"}, {"keys", "137,40, 65,,x"}}, log);
    EXPECT_TRUE(keys.HasWheelDown(5));
    EXPECT_FALSE(keys.HasWheelUp(5));
    EXPECT_EQ(keys.GetKeys().at(5), (std::set<int32_t>{40, 65, 0})) << "items read like atoi";

    keys.ApplyKeyConfigTag({{"role", "3"}}, log);
    EXPECT_TRUE(keys.GetKeys().at(3).empty()) << "without keys the role is only cleared";
    EXPECT_TRUE(logged.empty());

    // A tag without a role logs exactly one message, at level 1.
    keys.ApplyKeyConfigTag({{"keys", "13"}}, log);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, 1);
    EXPECT_EQ(logged[0].second, "roleパラメータが必要です。");

    // SetDefaults restores the default keys and wheel marks that the tags above had replaced.
    keys.SetDefaults();
    EXPECT_EQ(keys.GetKeys().at(0), (std::set<int32_t>{1, 13, Platform::kPadA}));
    EXPECT_TRUE(keys.HasWheelDown(0));
}
