// Gamepad readers: the pad word through a mapping, stick shaping, sticks as
// directions and trigger bytes.
#include "tests/input/gamepad_fixture.h"

using namespace input_test;

namespace {
// Player 1 plays the first plugged pad; its instance id.
class PadReads : public Gamepads {
  protected:
    void SetUp() override {
        Gamepads::SetUp();
        plug("Reader Pad");
        open_as_gamepads({0});
        pad_ = input_player_slot(0)->gamepad;
        id_ = input_player_slot(0)->instance_id;
        ASSERT_NE(pad_, nullptr);
    }
    u16 word(bool analog, int threshold = 0, u32 ignore = 0, const GamepadMapping* m = input_default_mapping()) {
        return input_gamepad_buttons(m, pad_, analog, threshold, ignore);
    }
    SDL_GameController* pad_ = nullptr;
    i32 id_ = -1;
};

struct Shape {
    i32 x, y;
    int deadzone, floor;
    u8 want_x, want_y;
};
}  // namespace

TEST_F(PadReads, LeftStickPressesTheDpadOnlyInADigitalRead) {
    tilt(id_, LY, -20000);
    EXPECT_EQ(word(false), 0xFFEF);   // up
    EXPECT_EQ(word(true), 0xFFFF);
    // Within the threshold nothing is pressed; a threshold of 0 or less is
    // the global deadzone.
    tilt(id_, LY, -3000);
    EXPECT_EQ(word(false), 0xFFFF);
    EXPECT_EQ(word(false, 2999), 0xFFEF);
    input_set_global_deadzone(2000);
    EXPECT_EQ(word(false, -1), 0xFFEF);
    // Right-stick rows carry no bits: a tilted right stick presses nothing.
    tilt(id_, LY, 0);
    tilt(id_, RX, 30000);
    EXPECT_EQ(word(false), 0xFFFF);
}

TEST_F(PadReads, ButtonsTriggersAndTheIgnoreMask) {
    press(id_, START);
    press(id_, A);
    EXPECT_EQ(word(true), 0xFFF7 & 0xBFFF);
    // Bit 6 hides every source on button 6 (start), and only those.
    EXPECT_EQ(word(true, 0, 1u << 6), 0xBFFF);
    GamepadMapping m = *input_default_mapping();
    input_mapping_set(&m, "cross", "start");
    EXPECT_EQ(word(true, 0, 1u << 6, &m), 0xFFFF);
    release_all(id_);
    // A trigger is an axis beyond the sticks: an analog read still sees it.
    tilt(id_, LT, 20000);
    EXPECT_EQ(word(true), 0xFEFF);   // l2
    // Buttons SDL2 does not have read released.
    input_mapping_set(&m, "circle", "misc1");
    m.entries[5].sources = {btn(23)};
    EXPECT_EQ(word(true, 0, 0, &m), 0xFEFF);
    EXPECT_EQ(input_gamepad_buttons(&m, nullptr, true, 0, 0), 0xFFFF);
}

TEST(StickShaping, DeadzoneFloorAndBytes) {
    const Shape cases[] = {
        {16384, 0, 3277, 0, 184, 128},         // t = 13107 / 29490: x 14563
        {0, 16384, 3277, 0, 128, 184},
        {2000, 2000, 3277, 0, 128, 128},       // inside the deadzone
        {3277, 0, 3277, 0, 128, 128},          // on its edge
        {32767, 0, 32767, 0, 128, 128},        // a full deadzone
        {32767, 0, 40000, 0, 128, 128},
        {32767, 0, 3277, 0, 255, 128},
        {-32768, 0, 3277, 0, 0, 128},
        {32767, 32767, 3277, 0, 218, 218},     // radius capped at 32767
        {4000, 0, 3277, 0, 131, 128},          // small deflection ...
        {4000, 0, 3277, 8000, 161, 128},       // ... lifted by the floor
        {4000, 0, 3277, 40000, 255, 128},      // floor capped at 32767
        {1000, 0, -5, 0, 131, 128},            // negative deadzone counts as 0
        {0, 0, 0, 8000, 128, 128},
    };
    for (const Shape& c : cases) {
        u8 x = 0, y = 0;
        input_shape_stick(c.x, c.y, c.deadzone, c.floor, &x, &y);
        EXPECT_EQ(x, c.want_x) << c.x << "," << c.y << " dz " << c.deadzone << " floor " << c.floor;
        EXPECT_EQ(y, c.want_y) << c.x << "," << c.y << " dz " << c.deadzone << " floor " << c.floor;
    }
}

TEST_F(PadReads, SticksAreShapedOnTheirOwnAxesElseReadAsDirections) {
    u8 s[4];
    tilt(id_, LX, 16384);
    tilt(id_, RY, -32768);
    input_gamepad_sticks(input_player_slot(0), s);
    EXPECT_EQ(std::vector<int>(s, s + 4), (std::vector<int>{184, 128, 128, 0}));
    // The slot's own deadzone replaces the global one.
    input_player_slot(0)->deadzone = 20000;
    input_gamepad_sticks(input_player_slot(0), s);
    EXPECT_EQ(s[0], 128);
    input_player_slot(0)->deadzone = 0;
    input_set_anti_deadzone(8000);
    tilt(id_, LX, 4000);
    input_gamepad_sticks(input_player_slot(0), s);
    EXPECT_EQ(s[0], 161);

    // This device's left stick is the D-pad: read as directions, with the
    // slot's threshold; right and down win.
    GamepadMapping* dev = input_device_mapping_get_or_create(input_player_slot(0)->device);
    EXPECT_TRUE(input_mapping_stick_is_native(dev, INPUT_LEFT_STICK, 0, 1));
    for (const char* e : {"ls_up = dpup", "ls_down = dpdown", "ls_left = dpleft", "ls_right = dpright, rightx+"}) {
        std::string kv = e;
        size_t eq = kv.find(" = ");
        input_mapping_set(dev, kv.substr(0, eq).c_str(), kv.substr(eq + 3));
    }
    EXPECT_FALSE(input_mapping_stick_is_native(dev, INPUT_LEFT_STICK, 0, 1));
    EXPECT_TRUE(input_mapping_stick_is_native(dev, INPUT_RIGHT_STICK, 2, 3));
    EXPECT_FALSE(input_mapping_stick_is_native(dev, INPUT_RIGHT_STICK, 0, 1));
    press(id_, DLEFT);
    press(id_, DUP);
    input_gamepad_sticks(input_player_slot(0), s);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 0);
    press(id_, DRIGHT);
    press(id_, DDOWN);
    input_gamepad_sticks(input_player_slot(0), s);
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(s[1], 255);
    release_all(id_);
    tilt(id_, RX, 5000);   // above the global deadzone: ls_right's second source
    input_gamepad_sticks(input_player_slot(0), s);
    EXPECT_EQ(s[0], 255);
    input_player_slot(0)->deadzone = 6000;
    input_gamepad_sticks(input_player_slot(0), s);
    EXPECT_EQ(s[0], 128);

    // Without a gamepad everything is centred.
    InputPlayerSlot none;
    input_gamepad_sticks(&none, s);
    EXPECT_EQ(std::vector<int>(s, s + 4), (std::vector<int>{128, 128, 128, 128}));
}

TEST_F(PadReads, TriggerBytes) {
    struct Case { i32 value; u8 byte; };
    const Case cases[] = {{0, 0}, {1, 0}, {129, 1}, {16384, 128}, {32766, 255}, {32767, 255}};
    for (const Case& c : cases) {
        tilt(id_, LT, c.value);
        tilt(id_, RT, c.value);
        u8 flags = 9, l = 9, r = 9;
        input_read_triggers(0, &flags, &l, &r);
        EXPECT_EQ(flags, 7) << c.value;
        EXPECT_EQ(l, c.byte) << c.value;
        EXPECT_EQ(r, c.byte) << c.value;
    }
    // Not a gamepad slot with a gamepad, or no slot at all: nothing.
    for (int index : {1, 2, -1}) {
        u8 flags = 9, l = 9, r = 9;
        input_read_triggers(index, &flags, &l, &r);
        EXPECT_EQ(flags | l | r, 0) << index;
    }
    input_player_slot(0)->kind = INPUT_KIND_KEYBOARD;   // the pad is still open
    u8 flags = 9, l = 9, r = 9;
    input_read_triggers(0, &flags, &l, &r);
    EXPECT_EQ(flags | l | r, 0);
}
