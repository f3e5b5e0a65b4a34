// The player slots' port-ini keys and the "map." overrides.
#include "platform/port_ini.h"
#include "input/mapping/input_map_file.h"
#include "input/host/input_player.h"
#include "tests/input/input_fixture.h"

using namespace input_test;

namespace {
// One recorded close_gamepad call. The tests check which pad was closed, in what order, and
// whether its rumble was to be stopped first.
struct CloseCall { SDL_GameController* pad; bool stop_rumble; };
std::vector<CloseCall> s_closed;
// Only records its arguments and never touches the pad, so a test may pass a pointer that is no
// real SDL controller.
void fake_close(SDL_GameController* pad, bool stop_rumble) { s_closed.push_back({pad, stop_rumble}); }

class Players : public InputDir {
  protected:
    void SetUp() override {
        InputDir::SetUp();
        // This table starts again from the SDL one and takes the place of the table
        // InputDir::SetUp installed, so the fake mouse has to be set a second time.
        InputHostOps ops = input_host_sdl();
        ops.mouse_buttons = fake_mouse;
        ops.close_gamepad = fake_close;
        input_host_install(&ops);
        s_closed.clear();
        // The slots outlive a test. Without this reset, a gamepad pointer or device name set by
        // one test would reach the next.
        for (int i = 0; i < 2; ++i) *input_player_slot(i) = InputPlayerSlot{};
        // The scratch folder holds no input.ini yet, so this puts the default mapping in force and
        // drops device mappings left by an earlier test.
        input_load_mapping_ini(base().c_str());
    }
    // Fills the settings directly, so only the handling of the keys is tested here, not the
    // reading of an ini file.
    bool load(std::map<std::string, std::string> entries) {
        PortIniSettings ini;
        ini.entries = std::move(entries);
        return input_load_player_settings(ini);
    }
};
}  // namespace

TEST_F(Players, KindDeviceDeadzoneAndModeKeys) {
    // Longer than the slot's device text can hold: the "guid of 50" case expects the first 39
    // characters.
    const std::string guid50(50, 'f');
    struct Case {
        const char* what;
        std::map<std::string, std::string> ini;
        i32 kind, mode, deadzone;
        std::string device;
    };
    // Each case starts from a keyboard slot in digital mode with deadzone 900
    // and device "old".
    const Case cases[] = {
        {"kind 7", {{"player0.kind", "7"}, {"player0.guid", "abc"}}, 2, 2, 900, "abc"},
        {"kind -1", {{"player0.kind", "-1"}}, 0, 2, 900, ""},
        {"kind 0", {{"player0.kind", "0"}}, 0, 2, 900, ""},
        {"kind not a number", {{"player0.kind", "x"}, {"player0.guid", "g"}}, 1, 2, 900, "g"},
        {"kind empty", {{"player0.kind", ""}, {"player0.guid", "g"}}, 1, 2, 900, "old"},
        {"no kind", {{"player0.guid", "g"}}, 1, 2, 900, "old"},
        {"guid of 50", {{"player0.kind", "2"}, {"player0.guid", guid50}}, 2, 2, 900, std::string(39, 'f')},
        {"mode 0", {{"player0.mode", "0"}}, 1, 1, 900, "old"},
        {"mode 2", {{"player0.mode", "2"}}, 1, 2, 900, "old"},
        {"mode junk", {{"player0.mode", "2x"}}, 1, 2, 900, "old"},
        {"deadzone -1", {{"player0.deadzone", "-1"}}, 1, 2, 0, "old"},
        {"deadzone 32767", {{"player0.deadzone", "32767"}}, 1, 2, 32767, "old"},
        {"deadzone out of range", {{"player0.deadzone", "99999"}}, 1, 2, 900, "old"},
        {"other player's keys", {{"player1.kind", "2"}, {"player1.mode", "1"}}, 1, 2, 900, "old"},
    };
    // One slot serves every case, so it is rebuilt each time; otherwise a value from the case
    // before could pass for a kept one.
    for (const Case& c : cases) {
        InputPlayerSlot* p1 = input_player_slot(0);
        *p1 = InputPlayerSlot{};
        p1->kind = INPUT_KIND_KEYBOARD;
        p1->mode = INPUT_MODE_DIGITAL;
        p1->deadzone = 900;
        // A value no case asks for, so the last check can tell a reset to -1 from a slot that was
        // left alone.
        p1->preferred_instance = 4;
        input_player_set_device(p1, "old");
        EXPECT_TRUE(load(c.ini)) << c.what;
        EXPECT_EQ(p1->kind, c.kind) << c.what;
        EXPECT_EQ(p1->mode, c.mode) << c.what;
        EXPECT_EQ(p1->deadzone, c.deadzone) << c.what;
        EXPECT_EQ(std::string(p1->device), c.device) << c.what;
        // Any non-empty kind key resets the preferred instance, even one that is no number: "x"
        // keeps kind 1 but still gives -1 and takes the guid. An empty or absent kind key leaves
        // both the 4 and the device "old".
        EXPECT_EQ(p1->preferred_instance, c.ini.count("player0.kind") && !c.ini.at("player0.kind").empty() ? -1 : 4)
            << c.what;
    }
    // Player 2 reads its own keys.
    EXPECT_EQ(input_player_slot(1)->kind, INPUT_KIND_GAMEPAD);
    // Set by the last case, the only one with player1 keys; the same case left slot 0 as it was.
    EXPECT_EQ(input_player_slot(1)->mode, INPUT_MODE_ANALOG);
    EXPECT_EQ(input_player_slot(2), nullptr);
    EXPECT_EQ(input_player_slot(-1), nullptr);
}

TEST_F(Players, ANewKindClosesTheOpenGamepad) {
    // Supplies two distinct addresses and nothing more. They are compared but never used as
    // controllers, because fake_close is installed.
    static int fake_pad_storage[2];
    auto* pad_a = reinterpret_cast<SDL_GameController*>(&fake_pad_storage[0]);
    auto* pad_b = reinterpret_cast<SDL_GameController*>(&fake_pad_storage[1]);
    InputPlayerSlot* p1 = input_player_slot(0);
    InputPlayerSlot* p2 = input_player_slot(1);
    for (InputPlayerSlot* s : {p1, p2}) {
        // Both slots get values that belong to an open pad, so the checks after the load can show
        // that each one was cleared.
        s->kind = INPUT_KIND_GAMEPAD;
        s->instance_id = 3;
        s->wheel = 1;
        s->rumble_book[0] = 1;
    }
    p1->gamepad = pad_a;
    // The only difference between the slots: player 1's level of 40 asks for a rumble stop on
    // closing, player 2's zero does not.
    p1->rumble_large = 40;   // a motor may still run
    p2->gamepad = pad_b;

    // The kind is 2 before and after, so the key's presence is enough to close the pad; the value
    // need not change.
    ASSERT_TRUE(load({{"player0.kind", "2"}, {"player1.kind", "2"}}));
    ASSERT_EQ(s_closed.size(), 2u);
    EXPECT_EQ(s_closed[0].pad, pad_a);
    EXPECT_TRUE(s_closed[0].stop_rumble);
    EXPECT_EQ(s_closed[1].pad, pad_b);
    EXPECT_FALSE(s_closed[1].stop_rumble);
    for (InputPlayerSlot* s : {p1, p2}) {
        EXPECT_EQ(s->gamepad, nullptr);
        EXPECT_EQ(s->instance_id, -1);
        EXPECT_EQ(s->wheel, 0);
        EXPECT_EQ(s->rumble_large, 0);
        EXPECT_EQ(s->rumble_book[0], 0);
    }
    // Without a kind key an open gamepad stays: see the gamepad tests,
    // which need a real (virtual) device for it.
}

TEST_F(Players, MapKeysOverrideOneInputOfOneDevice) {
    // A copy, not a pointer, so that a change to the default mapping would show in the comparisons
    // below.
    GamepadMapping before = *input_default_mapping();
    // An unknown input name and a key without a device part are passed over, and the load still
    // succeeds.
    ASSERT_TRUE(load({{"map.0300aa.cross", "b, y"},
                      {"map.0300aa.bogus", "a"},
                      {"map.nodot", "a"},
                      {"map.0300bb.ls_up", "lsdown"}}));
    GamepadMapping* dev = input_device_mapping("0300aa");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(sources(dev, "cross"), (std::vector<MappingSource>{btn(1), btn(3)}));
    for (int row = 1; row < INPUT_PAD_INPUT_COUNT; ++row) {
        // Row 4 is cross, the one input overridden for this device.
        if (row == 4) continue;
        EXPECT_EQ(dev->entries[row].sources, before.entries[row].sources) << dev->entries[row].name;
    }
    EXPECT_EQ(sources(input_device_mapping("0300bb"), "ls_up"), std::vector<MappingSource>{pos(1)});
    EXPECT_EQ(input_device_mapping("nodot"), nullptr);
    // The default mapping is not touched.
    for (int row = 0; row < INPUT_PAD_INPUT_COUNT; ++row)
        EXPECT_EQ(input_default_mapping()->entries[row].sources, before.entries[row].sources);

    // A slot finds its device's mapping by exact GUID text.
    InputPlayerSlot* p1 = input_player_slot(0);
    input_player_set_device(p1, "0300aa");
    EXPECT_EQ(input_mapping_for_slot(p1), dev);
    // Letter case counts here: the upper-case GUID finds no device mapping, so the slot falls back
    // to the default, as it does with an empty device or a null slot.
    input_player_set_device(p1, "0300AA");
    EXPECT_EQ(input_mapping_for_slot(p1), input_default_mapping());
    input_player_set_device(p1, "");
    EXPECT_EQ(input_mapping_for_slot(p1), input_default_mapping());
    EXPECT_EQ(input_mapping_for_slot(nullptr), input_default_mapping());
}

TEST_F(Players, MapKeysStillBindAfterTheFileTurnedMappingOff) {
    // Turning the controller off empties the device's circle as well, although the file binds it.
    // The keys loaded afterwards then fill single inputs again.
    write("input.ini", "[controller]\nenabled = off\n[mapping.0300aa]\ncircle = b\n");
    input_load_mapping_ini(base().c_str());
    ASSERT_TRUE(load({{"map.0300aa.cross", "a"}, {"map.0300cc.square", "x"}}));
    EXPECT_EQ(sources(input_device_mapping("0300aa"), "cross"), std::vector<MappingSource>{btn(0)});
    EXPECT_TRUE(sources(input_device_mapping("0300aa"), "circle").empty());
    // A device first named here copies the emptied default mapping.
    GamepadMapping* cc = input_device_mapping("0300cc");
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(sources(cc, "square"), std::vector<MappingSource>{btn(2)});
    // Cross would be button 0 if the new device had started from the built-in table.
    EXPECT_TRUE(sources(cc, "cross").empty());
}
