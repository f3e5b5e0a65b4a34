// Binding gamepads to the player slots: which device each slot takes, what
// it keeps across a rebind, wheels, and the pad ports it sets up.
#include "tests/input/gamepad_fixture.h"

using namespace input_test;

namespace {
std::string opened_line(int slot, i32 instance, const char* name) {
    return "corvane runtime: opened controller for slot " + std::to_string(slot) + " (instance " + std::to_string(instance) +
           "): " + name + "\n";
}
InputPlayerSlot* slot(int n) { return input_player_slot(n); }
}  // namespace

TEST_F(Gamepads, TwoPadsOfOneGuidGoToPlayersOneAndTwo) {
    plug("Twin Pad");
    plug("Twin Pad");
    ASSERT_EQ(guid_at(0), guid_at(1));
    const i32 first = instance_at(0), second = instance_at(1);

    std::string out = open_as_gamepads({0, 1});
    EXPECT_EQ(out, opened_line(1, first, "Twin Pad") + opened_line(2, second, "Twin Pad"));
    EXPECT_EQ(slot(0)->instance_id, first);
    EXPECT_EQ(slot(0)->preferred_instance, first);
    EXPECT_EQ(slot(1)->instance_id, second);
    EXPECT_EQ(slot(1)->preferred_instance, second);
    EXPECT_EQ(std::string(slot(0)->device), guid_at(0));
    EXPECT_EQ(slot(1)->wheel, 0);

    // Binding again keeps both gamepads and prints nothing.
    SDL_GameController* kept = slot(0)->gamepad;
    EXPECT_EQ(open_as_gamepads({0, 1}), "");
    EXPECT_EQ(slot(0)->gamepad, kept);
}

TEST_F(Gamepads, AfterARebindEachSlotTakesBackItsPreferredInstance) {
    plug("Same Pad");
    plug("Same Pad");
    plug("Same Pad");
    // The slots had the second and third pads; the first one, free and of
    // the same GUID, comes first in the list.
    slot(0)->preferred_instance = instance_at(1);
    slot(1)->preferred_instance = instance_at(2);
    open_as_gamepads({0, 1});
    EXPECT_EQ(slot(0)->instance_id, instance_at(1));
    EXPECT_EQ(slot(1)->instance_id, instance_at(2));

    // The same after the slots' own pads were closed (a pad was pulled out).
    input_close_controllers();
    EXPECT_EQ(slot(0)->gamepad, nullptr);
    EXPECT_EQ(slot(0)->instance_id, -1);
    EXPECT_EQ(slot(0)->preferred_instance, instance_at(1));
    open_as_gamepads({0, 1});
    EXPECT_EQ(slot(0)->instance_id, instance_at(1));
    EXPECT_EQ(slot(1)->instance_id, instance_at(2));
}

TEST_F(Gamepads, UnpluggedPadsComeBackToTheirSlots) {
    plug("Pad");
    plug("Pad");
    open_as_gamepads({0, 1});
    const i32 p1_pad = slot(0)->instance_id, p2_pad = slot(1)->instance_id;

    // Player 2's pad goes: player 1 keeps its own, player 2 waits rather than
    // taking player 1's.
    unplug(p2_pad);
    input_close_controllers();
    open_as_gamepads({0, 1});
    EXPECT_EQ(slot(0)->instance_id, p1_pad);
    EXPECT_EQ(slot(1)->gamepad, nullptr);
    // Plugged in again (a new instance): player 2 takes it.
    plug("Pad");
    std::string out = open_as_gamepads({0, 1});
    EXPECT_EQ(slot(0)->instance_id, p1_pad);
    ASSERT_NE(slot(1)->gamepad, nullptr);
    EXPECT_EQ(out, opened_line(2, slot(1)->instance_id, "Pad"));

    // Player 1's pad goes: the pad player 2 holds is not taken from it.
    unplug(p1_pad);
    input_close_controllers();
    const i32 p2_now = slot(1)->preferred_instance;
    open_as_gamepads({0, 1});
    EXPECT_EQ(slot(0)->gamepad, nullptr);
    EXPECT_EQ(slot(1)->instance_id, p2_now);
    plug("Pad");
    open_as_gamepads({0, 1});
    EXPECT_NE(slot(0)->gamepad, nullptr);
    EXPECT_EQ(slot(1)->instance_id, p2_now);
}

TEST_F(Gamepads, TheConfiguredDeviceWinsAndAnAbsentOneFallsBackToTheFirstFreePad) {
    plug("Pad A");
    plug("Pad B");
    ASSERT_NE(guid_at(0), guid_at(1));
    input_player_set_device(slot(0), guid_at(1).c_str());
    open_as_gamepads({0});
    EXPECT_EQ(slot(0)->instance_id, instance_at(1));

    input_close_controllers();
    input_player_set_device(slot(0), "03000000deadbeef0000000000000000");
    slot(0)->preferred_instance = -1;
    open_as_gamepads({0});
    EXPECT_EQ(slot(0)->instance_id, instance_at(0));
    // The slot now names the device it opened.
    EXPECT_EQ(std::string(slot(0)->device), guid_at(0));
}

TEST_F(Gamepads, ASlotThatIsNoLongerAGamepadSlotClosesItsPad) {
    plug("Pad");
    open_as_gamepads({0});
    ASSERT_NE(slot(0)->gamepad, nullptr);
    const i32 preferred = slot(0)->preferred_instance;
    for (i32 kind : {INPUT_KIND_KEYBOARD, INPUT_KIND_NONE}) {
        open_as_gamepads({0});
        slot(0)->kind = kind;
        slot(0)->rumble_large = 9;
        input_open_controllers();
        EXPECT_EQ(slot(0)->gamepad, nullptr) << kind;
        EXPECT_EQ(slot(0)->instance_id, -1) << kind;
        EXPECT_EQ(slot(0)->rumble_large, 0) << kind;
        EXPECT_EQ(slot(0)->preferred_instance, preferred) << kind;
    }
}

TEST_F(Gamepads, ASettingsReloadWithoutAKindKeyKeepsTheOpenPad) {
    plug("Pad");
    open_as_gamepads({0});
    SDL_GameController* pad = slot(0)->gamepad;
    ASSERT_NE(pad, nullptr);
    PortIniSettings ini;
    ini.entries = {{"player0.mode", "2"}};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(input_load_player_settings(ini));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(slot(0)->gamepad, pad);
    EXPECT_EQ(slot(0)->mode, INPUT_MODE_DIGITAL);
}

TEST_F(Gamepads, WheelNames) {
    struct Case { const char* name; bool wheel; };
    const Case cases[] = {
        {"Logitech G923 Racing Wheel for Xbox", true}, {"G923", true}, {"MY WHEEL", true}, {"wHeEl", true},
        {"Thrustmaster T300RS", true}, {"Logitech Driving Force GT", true}, {"MOZA R5 Base", true},
        {"Fanatec CSL DD", true}, {"Xbox Wireless Controller", false}, {"PS4 Controller", false},
        {"G9 23", false}, {"", false}, {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(input_is_steering_wheel_name(c.name), c.wheel) << (c.name ? c.name : "(null)");
}

TEST_F(Gamepads, AWheelMakesItsPortAJogConWhateverTheMode) {
    plug("Logitech G923 Racing Wheel");
    std::string out = open_as_gamepads({0}, INPUT_MODE_DIGITAL);
    const i32 id = slot(0)->instance_id;
    EXPECT_EQ(out, opened_line(1, id, "Logitech G923 Racing Wheel") +
                       "corvane runtime: steering wheel detected for slot 1; using JogCon SIO input\n");
    EXPECT_EQ(slot(0)->wheel, 1);
    EXPECT_EQ(g_pads[0].type, PAD_TYPE_JOGCON);
    EXPECT_EQ(g_pads[0].dualshock, 1);
    EXPECT_TRUE(g_pad_connected & 1);
}

TEST_F(Gamepads, PortsFollowTheSlotsKindAndMode) {
    struct Case {
        const char* what;
        i32 kind, mode;
        bool connected;
        u8 type, dualshock;
    };
    const Case cases[] = {
        {"analog gamepad", INPUT_KIND_GAMEPAD, INPUT_MODE_ANALOG, true, PAD_TYPE_ANALOG, 1},
        {"digital gamepad", INPUT_KIND_GAMEPAD, INPUT_MODE_DIGITAL, true, PAD_TYPE_DIGITAL, 0},
        {"digital with DualShock", INPUT_KIND_KEYBOARD, INPUT_MODE_DIGITAL_DUALSHOCK, true, PAD_TYPE_DIGITAL, 1},
        {"analog keyboard", INPUT_KIND_KEYBOARD, INPUT_MODE_ANALOG, true, PAD_TYPE_ANALOG, 1},
        // Nobody plays: the port is set up but not connected.
        {"none", INPUT_KIND_NONE, INPUT_MODE_ANALOG, false, PAD_TYPE_ANALOG, 1},
    };
    for (const Case& c : cases) {
        sio_reset();   // both pads disconnected
        slot(1)->kind = c.kind;
        slot(1)->mode = c.mode;
        input_open_controllers();   // no pad plugged in: gamepad slots stay without one
        EXPECT_EQ((g_pad_connected >> 1) & 1, c.connected ? 1 : 0) << c.what;
        EXPECT_EQ(g_pads[1].type, c.type) << c.what;
        EXPECT_EQ(g_pads[1].dualshock, c.dualshock) << c.what;
        EXPECT_EQ(g_pads[1].sticks[0], 0x80) << c.what;
    }
}
