// Player pad frames and the per-frame sampling into the pad ports:
// gamepads and keyboard together, the neutral and force flags, the
// developer switch, PSX_HOLD_PADS, generated words, hotkey bindings, the
// mouse entry points and the hand-over of a frame to its port.
#include "tests/input/gamepad_fixture.h"
#include "input/host/input_mod_hooks.h"
#include "input/host/input_mouse.h"
#include "platform/switches.h"

using namespace input_test;

namespace {
// SDL scancodes, used as indexes into the s_keys array that stands in for the keyboard state. One
// key can feed two things: Left presses the D-pad and also pushes the left stick left.
constexpr int k_key_x = 27, k_key_return = 40, k_key_left = 80;   // cross, start, left / ls_left

// Copied into a vector of int so that one EXPECT_EQ checks all four axes and a failure prints them
// as numbers. Index 0 is LX and index 3 is RY, as the tilts in the tests below show.
std::vector<int> sticks(const HostPadFrame& f) { return {f.sticks[0], f.sticks[1], f.sticks[2], f.sticks[3]}; }
std::vector<int> port_sticks(int port) {
    const u8* s = g_pads[port].sticks;
    return {s[0], s[1], s[2], s[3]};
}
const std::vector<int> k_centred = {128, 128, 128, 128};

// Reads one frame for a player. The result of the read goes to ok when the caller passes a
// pointer; without one a failed read goes unnoticed, so tests that expect a refusal must pass it.
HostPadFrame frame_of(int player, bool neutral = false, bool force = false, bool* ok = nullptr) {
    HostPadFrame f;
    f.buttons = 0x1234;   // overwritten by every read
    bool r = input_read_player_pad(player, &f, neutral, force);
    if (ok) *ok = r;
    return f;
}

// Applies the held pad words and returns what that printed. The call changes the ports as well, so
// the tests run it after input_sample_pads, just where a held word has to replace the sampled one.
std::string capture_hold() {
    testing::internal::CaptureStdout();
    input_apply_hold_pads();
    return testing::internal::GetCapturedStdout();
}
}  // namespace

TEST_F(Gamepads, TheNeutralFlagReleasesAndCentresButKeepsThePadType) {
    plug("Pad");
    open_as_gamepads({0});
    const i32 id = input_player_slot(0)->instance_id;
    press(id, A);
    tilt(id, LX, 30000);
    // A key is held along with the pad button and the stick, so the neutral read has to silence
    // both devices and not just the gamepad.
    s_keys[k_key_return] = 1;
    bool ok = false;
    HostPadFrame f = frame_of(0, true, false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(f.buttons, 0xFFFF);
    EXPECT_EQ(sticks(f), k_centred);
    EXPECT_EQ(f.type, PAD_TYPE_ANALOG);
    EXPECT_EQ(f.valid, 1);
    // Without it the same player reads cross, start and the stick.
    f = frame_of(0);
    // Button words are active low: a pressed button clears its bit. Cross is 0x4000 and start is
    // 0x0008, so 0xFFFF without both is 0xBFF7.
    EXPECT_EQ(f.buttons, 0xBFF7);
    EXPECT_GT(f.sticks[0], 240);
}

TEST_F(Gamepads, ADigitalPlayerGetsRealSticksOnlyWithTheForceFlag) {
    plug("Pad");
    open_as_gamepads({0}, INPUT_MODE_DIGITAL);
    const i32 id = input_player_slot(0)->instance_id;
    // Half deflection on one axis and full on another. Plain scaling of 16384 would give 128 + 64
    // = 192, but the forced read below expects 184, so that number also pins the response curve;
    // 32767 has to reach the end of the range, 255.
    tilt(id, LX, 16384);
    tilt(id, RY, 32767);
    HostPadFrame f = frame_of(0);
    EXPECT_EQ(sticks(f), k_centred);
    EXPECT_EQ(f.buttons, 0xFFDF);   // the stick presses D-pad right
    EXPECT_EQ(f.type, PAD_TYPE_DIGITAL);

    // The force flag changes how the sticks are read but not the reported type, which stays
    // digital. The same tilt that gave D-pad right above now moves LX and presses nothing.
    f = frame_of(0, false, true);
    EXPECT_EQ(sticks(f), (std::vector<int>{184, 128, 128, 255}));
    EXPECT_EQ(f.buttons, 0xFFFF);   // an analog read: the stick is a stick
    EXPECT_EQ(f.type, PAD_TYPE_DIGITAL);
    // The keyboard's stick keys override, and its D-pad keys still press.
    s_keys[k_key_left] = 1;
    // The pad is still tilted right, so LX would be 184; the key pulls it to 0. D-pad left is bit
    // 0x80, which gives 0xFF7F.
    f = frame_of(0, false, true);
    EXPECT_EQ(f.sticks[0], 0);
    EXPECT_EQ(f.buttons, 0xFF7F);
    u16 buttons = 0;
    u8 s[4] = {};
    ASSERT_TRUE(input_read_player_pad_forced(0, &buttons, s));
    EXPECT_EQ(buttons, 0xFF7F);
    EXPECT_EQ(s[0], 0);
    // Players are numbered 0 and 1, so 2 is refused with a false result.
    EXPECT_FALSE(input_read_player_pad_forced(2, &buttons, s));
}

TEST_F(Gamepads, AKeyboardPlayer) {
    for (int p = 0; p < 2; ++p) {
        input_player_slot(p)->kind = INPUT_KIND_KEYBOARD;
        input_player_slot(p)->mode = INPUT_MODE_DIGITAL;
    }
    s_keys[k_key_return] = 1;
    s_keys[k_key_left] = 1;
    // Both players have the default map, so one key reaches both.
    for (int p = 0; p < 2; ++p) {
        HostPadFrame f = frame_of(p);
        // Active-low words combine with AND: start clears 0x08 and left clears 0x80, so both
        // together read 0xFF77. In digital mode the Left key is only a D-pad press and the sticks
        // stay centred.
        EXPECT_EQ(f.buttons, 0xFFF7 & 0xFF7F) << p;
        EXPECT_EQ(sticks(f), k_centred) << p;
    }
    // Only the mode changes; the key is still down. The same Left key now also drives LX to 0.
    input_player_slot(0)->mode = INPUT_MODE_ANALOG;
    HostPadFrame f = frame_of(0);
    EXPECT_EQ(f.sticks[0], 0);
    EXPECT_EQ(f.type, PAD_TYPE_ANALOG);
}

TEST_F(Gamepads, TheHotkeyMaskHoldsBackPlayerOnesButtonsOnly) {
    plug("Pad");
    plug("Pad");
    open_as_gamepads({0, 1});
    press(input_player_slot(0)->instance_id, A);
    press(input_player_slot(1)->instance_id, A);
    // The mask is indexed by SDL button number, not by bits of the PlayStation word, and this sets
    // the bit for A. Both pads hold A, but only player 1 loses the press.
    input_set_hotkey_button_mask(1u << A);
    EXPECT_EQ(frame_of(0).buttons, 0xFFFF);
    EXPECT_EQ(frame_of(1).buttons, 0xBFFF);
    // The keyboard's cross is not a gamepad button: never held back.
    s_keys[k_key_x] = 1;
    EXPECT_EQ(frame_of(0).buttons, 0xBFFF);
}

TEST_F(Gamepads, DeveloperInputLetsEveryPadPlayPlayerOneButNeverPlayerTwo) {
    plug("Pad A");
    plug("Pad B");
    const i32 a = instance_at(0), b = instance_at(1);
    // A changed variable takes effect through these calls in this order: set the environment, let
    // the switches read it, then let sampling take its settings again. Changing the environment
    // alone has no effect, as DeveloperSwitchValues checks.
    env_set("PSX_DEV_INPUT", "1");
    runtime_switches_read();
    input_sampling_reread_settings();
    press(a, A);
    press(b, START);
    tilt(b, LX, 16384);
    s_keys[k_key_left] = 1;   // D-pad left and the left stick's left
    bool ok = false;
    HostPadFrame f = frame_of(0, false, false, &ok);   // player 1 plays nothing itself
    EXPECT_TRUE(ok);
    // Three devices merge into one word: cross from pad A, start from pad B and left from the
    // keyboard, together 0xBF77. The tilt of pad B does not press D-pad right, because this read
    // is analog.
    EXPECT_EQ(f.buttons, 0xBFF7 & 0xFF7F);
    EXPECT_EQ(f.type, PAD_TYPE_ANALOG);
    EXPECT_EQ(f.sticks[0], 184);   // the deflected pad beats the keyboard
    // The pads it opened stay open for the run.
    EXPECT_NE(SDL_GameControllerFromInstanceID(a), nullptr);
    EXPECT_NE(SDL_GameControllerFromInstanceID(b), nullptr);

    frame_of(1, false, false, &ok);
    EXPECT_FALSE(ok);
    // The environment belongs to the whole process, so the switch is taken back here. The read
    // that follows must fail again, since player 1 still has no device of its own.
    env_unset("PSX_DEV_INPUT");
    runtime_switches_read();
    input_sampling_reread_settings();
    frame_of(0, false, false, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(Gamepads, DeveloperSwitchValues) {
    struct Case { const char* value; bool on; };
    // Surrounding blanks and letter case do not count, but the word must match as a whole: "Yes "
    // is on and "yes please" is off. Numbers other than 1 are off too, as "2" shows.
    const Case cases[] = {{"1", true}, {"on", true}, {"Yes ", true}, {" TRUE\t", true}, {"2", false},
                          {"0", false}, {"", false}, {"yes please", false}, {nullptr, false}};
    for (const Case& c : cases) {
        if (c.value) env_set("PSX_DEV_INPUT", c.value);
        else env_unset("PSX_DEV_INPUT");
        runtime_switches_read();
        input_sampling_reread_settings();
        EXPECT_EQ(input_dev_input_enabled(), c.on) << (c.value ? c.value : "(unset)");
        // Read once: a later change is not seen.
        env_set("PSX_DEV_INPUT", c.on ? "0" : "1");
        EXPECT_EQ(input_dev_input_enabled(), c.on) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(Gamepads, AnInjectedWordMovesTheLeftStickInAnalogMode) {
    struct Case { u16 word; i32 mode, kind; bool dev; u8 lx, ly, type; };
    // Opposite directions do not cancel out. 0xFF5F clears both 0x20 (right) and 0x80 (left) and
    // right wins with LX 255; 0xFFAF clears 0x10 (up) and 0x40 (down) and down wins with LY 255.
    const Case cases[] = {
        {0xFF5F, INPUT_MODE_ANALOG, INPUT_KIND_KEYBOARD, false, 255, 128, PAD_TYPE_ANALOG},    // right and left
        {0xFF7F, INPUT_MODE_ANALOG, INPUT_KIND_KEYBOARD, false, 0, 128, PAD_TYPE_ANALOG},
        {0xFFAF, INPUT_MODE_ANALOG, INPUT_KIND_KEYBOARD, false, 128, 255, PAD_TYPE_ANALOG},    // up and down
        {0xFFEF, INPUT_MODE_ANALOG, INPUT_KIND_KEYBOARD, false, 128, 0, PAD_TYPE_ANALOG},
        {0xFF5F, INPUT_MODE_DIGITAL, INPUT_KIND_KEYBOARD, false, 128, 128, PAD_TYPE_DIGITAL},
        {0xFF5F, INPUT_MODE_DIGITAL, INPUT_KIND_NONE, true, 255, 128, PAD_TYPE_ANALOG},    // developer input: analog
    };
    for (const Case& c : cases) {
        env_set("PSX_DEV_INPUT", c.dev ? "1" : "0");
        runtime_switches_read();
        input_sampling_reread_settings();
        // Each case starts from fresh ports, so a stick position or a pending type from the case
        // before cannot satisfy the checks.
        pad_reset_ports();
        input_player_slot(0)->mode = c.mode;
        input_player_slot(0)->kind = c.kind;
        input_inject_port1_buttons(c.word);
        // The word itself arrives unchanged whatever the mode; the stick movement is added to the
        // D-pad press and does not replace it.
        EXPECT_EQ(g_pads[0].buttons, c.word);
        EXPECT_EQ(port_sticks(0), (std::vector<int>{c.lx, c.ly, 128, 128})) << std::hex << c.word;
        // The type changes at the next exchange.
        EXPECT_EQ(g_pads[0].pending_type, c.type == PAD_TYPE_DIGITAL ? PAD_NO_TYPE : c.type) << std::hex << c.word;
    }
}

TEST_F(Gamepads, SamplingWritesEachPlayersPortAndLeavesPortsWithoutAFrameAlone) {
    plug("Pad");
    open_as_gamepads({0});
    const i32 id = input_player_slot(0)->instance_id;
    press(id, START);
    tilt(id, LX, 16384);
    input_player_slot(1)->kind = INPUT_KIND_KEYBOARD;
    s_keys[k_key_x] = 1;   // both players' cross
    // A marker that no device here produces. If it is still there after sampling, the port was not
    // written.
    g_pads[1].buttons = 0x1234;

    input_set_player_count(1);
    input_sample_pads();
    // Player 1 plays on a gamepad, yet the keyboard's cross joins the pad's start: 0xFFF7 & 0xBFFF
    // is 0xBFF7.
    EXPECT_EQ(g_pads[0].buttons, 0xFFF7 & 0xBFFF);
    EXPECT_EQ(port_sticks(0), (std::vector<int>{184, 128, 128, 128}));
    EXPECT_EQ(g_pads[0].type, PAD_TYPE_ANALOG);
    EXPECT_EQ(g_pads[1].buttons, 0x1234);   // one player: port 1 is never written

    input_set_player_count(2);
    input_sample_pads();
    EXPECT_EQ(g_pads[1].buttons, 0xBFFF);

    // A player who reads nothing keeps the port's last state.
    input_player_slot(1)->kind = INPUT_KIND_NONE;
    // Releasing the key makes the two ports differ: port 0 is sampled again and drops cross, while
    // port 1 still shows it because its player delivers no frame.
    s_keys[k_key_x] = 0;
    input_sample_pads();
    EXPECT_EQ(g_pads[1].buttons, 0xBFFF);
    EXPECT_EQ(g_pads[0].buttons, 0xFFF7);

    // Without the pad-record table nothing reaches the ports.
    input_pad_session_install(nullptr);
    // Start is released after the table is gone. A frame that still got through would turn port 0
    // into 0xFFFF, so the old 0xFFF7 proves that it was held back.
    press(id, START, false);
    input_sample_pads();
    EXPECT_EQ(g_pads[0].buttons, 0xFFF7);
}

TEST(PadRecords, AFrameReachesItsPortAsItsTypeSays) {
    struct Case { u8 type; std::vector<int> port_sticks; u8 i, ii, l; u8 requested; };
    const Case cases[] = {
        {PAD_TYPE_ANALOG, {10, 20, 30, 40}, 0, 0, 0, PAD_TYPE_ANALOG},
        {PAD_TYPE_JOGCON, {10, 20, 30, 40}, 0, 0, 0, PAD_TYPE_JOGCON},
        {PAD_TYPE_NEGCON, {10, 128, 128, 128}, 30, 40, 20, PAD_TYPE_NEGCON},   // twist, L, I, II
        {7, {10, 20, 30, 40}, 0, 0, 0, PAD_NO_TYPE},                            // counts as digital
    };
    for (const Case& c : cases) {
        sio_reset();
        pad_reset_ports();
        // Old neGcon values of 9 are put in first. The other types expect 0, so a record must
        // clear what an earlier neGcon frame left behind.
        pad_set_negcon_analog(0, 9, 9, 9);
        HostPadFrame f;
        f.buttons = 0xFFBF;
        f.sticks[0] = 10, f.sticks[1] = 20, f.sticks[2] = 30, f.sticks[3] = 40;
        f.type = c.type;
        netplay_apply_pad_record(0, &f);
        EXPECT_EQ(g_pads[0].buttons, 0xFFBF);
        EXPECT_EQ(port_sticks(0), c.port_sticks) << int(c.type);
        EXPECT_EQ(g_pads[0].negcon_i, c.i) << int(c.type);
        EXPECT_EQ(g_pads[0].negcon_ii, c.ii) << int(c.type);
        EXPECT_EQ(g_pads[0].negcon_l, c.l) << int(c.type);
        EXPECT_EQ(g_pads[0].pending_type, c.requested) << int(c.type);
    }
    // Ports above 1 and a missing frame are ignored.
    HostPadFrame f;
    // Every button pressed, the opposite of the idle word 0xFFFF that port 1 must still hold at
    // the end.
    f.buttons = 0;
    netplay_apply_pad_record(2, &f);
    netplay_apply_pad_record(1, nullptr);
    EXPECT_EQ(g_pads[1].buttons, 0xFFFF);
}

TEST_F(Gamepads, HoldPadsOverrideWhatTheDevicesSay) {
    plug("Pad");
    open_as_gamepads({0});
    press(input_player_slot(0)->instance_id, A);
    input_set_player_count(1);

    env_set("PSX_HOLD_PADS", "FFF7");
    runtime_switches_read();
    input_sampling_reread_settings();
    // Sampling writes the pad's cross, 0xBFFF, and the hold then replaces the whole word with
    // FFF7. Nothing is merged, so cross disappears. Every sample brings the device state back, so
    // the hold has to be applied again each frame.
    input_sample_pads();
    EXPECT_EQ(capture_hold(), "corvane: PSX_HOLD_PADS 1 port(s)\n");
    EXPECT_EQ(g_pads[0].buttons, 0xFFF7);
    for (int frame = 0; frame < 3; ++frame) {
        input_sample_pads();
        EXPECT_EQ(capture_hold(), "");   // announced once
        EXPECT_EQ(g_pads[0].buttons, 0xFFF7);
    }

    sio_reset();   // port 1 disconnected
    // The list gives one hexadecimal word per port, in port order. FFFF holds port 0 with nothing
    // pressed, which hides the pad's cross. The player count is still 1, so sampling cannot be the
    // source of the word in port 1, and holding that port must also connect it.
    env_set("PSX_HOLD_PADS", "FFFF,FFBF");
    runtime_switches_read();
    input_sampling_reread_settings();
    input_sample_pads();
    EXPECT_EQ(capture_hold(), "corvane: PSX_HOLD_PADS 2 port(s)\n");
    EXPECT_EQ(g_pads[0].buttons, 0xFFFF);
    EXPECT_EQ(g_pads[1].buttons, 0xFFBF);
    EXPECT_TRUE(g_pad_connected & 2);

    // A list that starts with a bad entry is dropped as a whole: in ",FFF7" the good second word
    // is not applied either, and port 1 stays disconnected.
    for (const char* bad : {"zz", "", ",FFF7"}) {
        env_set("PSX_HOLD_PADS", bad);
        runtime_switches_read();
        input_sampling_reread_settings();
        sio_reset();
        input_sample_pads();
        EXPECT_EQ(capture_hold(), "") << bad;
        EXPECT_EQ(g_pads[0].buttons, 0xBFFF) << bad;   // the pad's cross, nothing held
        EXPECT_FALSE(g_pad_connected & 2) << bad;
    }
}

TEST_F(Gamepads, HotkeyBindings) {
    plug("Pad");
    open_as_gamepads({0});
    const i32 id = input_player_slot(0)->instance_id;
    // Three kinds of binding appear below. Small numbers are a button plus one, so 7 is button 6.
    // 100 and 101 are the negative and positive direction of LX, which must go beyond 16000. From
    // 1000 up the rest is a mask of SDL buttons: 16 is Back, 1024 is RB and 2048 is D-pad up. None
    // of them fires here without Back.
    struct Case {
        int binding;
        std::vector<int> buttons;
        i32 lx;
        bool fires;
    };
    // Every SDL button from A to D-pad right. Invalid bindings are tried with all of them held and
    // the stick tilted, so a false result cannot come from a missing press.
    const std::vector<int> all = {A, B, X, Y, BACK, GUIDE, START, LSTICK, RSTICK, LB, RB, DUP, DDOWN, DLEFT, DRIGHT};
    const Case cases[] = {
        {1000 + 2048, {DUP}, 0, false},                 // D-pad up alone is not a chord ...
        {1000 + 2048, {DUP, BACK}, 0, true},            // ... unless Back is held too
        {1000 + 16 + 1024, {BACK, RB}, 0, true},
        {1000 + 16 + 1024, {RB}, 0, false},
        {1000 + 16 + 1024, {BACK}, 0, false},
        {101, {BACK}, 16001, true},
        {101, {}, 20000, false},
        {101, {BACK}, 16000, false},
        {100, {BACK}, -16001, true},
        {100, {BACK}, 20000, false},
        {7, {START, BACK}, 0, true},                    // button 6 with Back
        {7, {START}, 0, false},
        {22, all, 0, false},                            // button 21: SDL2 has none
        {27, all, 20000, false},
        {99, all, 20000, false},
        {112, all, 20000, false},
        {500, all, 20000, false},
        {1000, all, 20000, false},
        {1000 + (1 << 26), all, 20000, false},          // a bit above 25
        {1000 + (1 << 26) + 16 + 1024, all, 20000, false},
        {0, all, 20000, false},
        {-5, all, 20000, false},
    };
    for (const Case& c : cases) {
        // Presses last until they are released, so each case clears the pad first. The stick needs
        // no reset, because every case sets LX itself.
        release_all(id);
        for (int b : c.buttons) press(id, b);
        tilt(id, LX, c.lx);
        EXPECT_EQ(input_pad_hotkey_pressed(0, c.binding), c.fires) << c.binding;
        EXPECT_EQ(input_pad_hotkey_pressed(3, c.binding), c.fires) << c.binding;   // the index does not matter
    }
    // Player 2's pad never drives a hotkey.
    input_player_slot(1)->kind = INPUT_KIND_GAMEPAD;
    // Swapping the whole slots moves the open pad to player 2. Both slots have the gamepad kind,
    // so the only thing that changes is which player owns the device, and the chord that fired
    // above must now do nothing.
    std::swap(*input_player_slot(0), *input_player_slot(1));
    press(id, BACK);
    press(id, RB);
    EXPECT_FALSE(input_pad_hotkey_pressed(0, 1000 + 16 + 1024));
    std::swap(*input_player_slot(0), *input_player_slot(1));
}

TEST(MouseCapture, NeverCapturedAndNoEventConsumed) {
    input_mouse_policy_reset();
    SDL_Event events[3] = {};
    events[0].type = SDL_MOUSEBUTTONDOWN;
    events[1].type = SDL_WINDOWEVENT;
    events[1].window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    events[2].type = SDL_KEYDOWN;
    for (const SDL_Event& e : events) {
        EXPECT_FALSE(input_mouse_policy_event(&e)) << e.type;
        input_mouse_policy_update(nullptr, true);
        EXPECT_FALSE(input_mouse_capture_active());
    }
    MouseCaptureBlockers none = {};
    EXPECT_TRUE(input_mouse_capture_allowed(&none));
    // Each blocker is set alone, so every flag has to be enough to forbid capture. The bound 10
    // covers flags 0 to 9 and must grow with the array.
    for (int i = 0; i < 10; ++i) {
        MouseCaptureBlockers one = {};
        one.flags[i] = 1;
        EXPECT_FALSE(input_mouse_capture_allowed(&one)) << i;
    }
    EXPECT_FALSE(input_mouse_capture_allowed(nullptr));
}

TEST(ModHooks, EmptySlotsLeaveFramesAlone) {
    input_mod_reset_controller_sources();
    input_mod_reset_pad_transforms();
    input_mod_begin_frame();
    HostPadFrame f;
    // A marker value: hooks that return false must also leave the frame they were given unwritten.
    f.buttons = 0x1234;
    PadTransformInput in{};
    for (int p = 0; p < 2; ++p) {
        EXPECT_FALSE(input_mod_read_controller_source(p, &f));
        EXPECT_FALSE(input_mod_apply_pad_transform(p, &in, &f));
        EXPECT_EQ(input_mod_pad_transform_initial_type(p), -1);
    }
    EXPECT_EQ(f.buttons, 0x1234);
}
