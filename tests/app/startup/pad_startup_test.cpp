// The pad ports at start-up and once per VBlank: the ports set up from the
// players, the hook's sampling (windowed) or released pads (headless) with
// PSX_HOLD_PADS on top, and gamepads rebinding as they come and go.
#include "app/options/frontend_mode.h"
#include "app/frame/host_hook.h"
#include "app/frame/pacing.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "input/host/input_gamepad.h"
#include "input/host/input_player.h"
#include "input/host/input_sampling.h"
#include "input/pads/pad.h"
#include "input/pads/pad_session.h"
#include "input/sio/sio.h"
#include "input/sio/sio_internal.h"
#include "platform/env.h"
#include "platform/switches.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {
class PadStartup : public testing::Test {
  protected:
    void SetUp() override {
        sio_reset();
        for (int i = 0; i < 2; ++i) *input_player_slot(i) = InputPlayerSlot{};
        netplay_default_settings(&st_.net);
        env_unset("PSX_DEV_INPUT");
        env_unset("PSX_HOLD_PADS");
        runtime_switches_read();
        input_sampling_reread_settings();
    }
    void TearDown() override {
        input_close_controllers();
        for (int i = 0; i < 2; ++i) *input_player_slot(i) = InputPlayerSlot{};
        host_set_frontend_mode(FrontendMode{});
        env_unset("PSX_DEV_INPUT");
        env_unset("PSX_HOLD_PADS");
        runtime_switches_read();
        input_sampling_reread_settings();
        input_pad_session_install(nullptr);
        host_run_options() = RunOptions();
    }
    // Players from the device texts and modes the configuration hand-over
    // settled.
    void players(const char* p1, i32 p1_mode, const char* p2, i32 p2_mode) {
        st_.game.emplace();
        RunOptions& o = host_run_options();
        o.pad_device_set[0] = o.pad_device_set[1] = true;
        o.pad_device[0] = p1;
        o.pad_device[1] = p2;
        o.pad_mode[0] = p1_mode;
        o.pad_mode[1] = p2_mode;
        startup_fill_players(st_);
    }
    StartupState st_;
};

bool connected(int port) { return (g_pad_connected >> port) & 1; }
}  // namespace

TEST_F(PadStartup, PortsFollowThePlayers) {
    players("keyboard", PAD_MODE_ANALOG, "none", PAD_MODE_DIGITAL);
    startup_setup_pads(st_);
    EXPECT_TRUE(connected(0));
    EXPECT_FALSE(connected(1));
    EXPECT_EQ(g_pads[0].type, PAD_TYPE_ANALOG);
    EXPECT_EQ(g_pads[0].dualshock, 1);
    EXPECT_EQ(g_pads[1].type, PAD_TYPE_DIGITAL);
    EXPECT_EQ(g_pads[1].dualshock, 0);   // digital without the DualShock commands
    EXPECT_EQ(input_player_count(), 1);

    // Developer input keeps port 1 connected without a player 1; port 2
    // still needs a player 2.
    sio_reset();
    env_set("PSX_DEV_INPUT", "1");
    runtime_switches_read();
    input_sampling_reread_settings();
    players("none", PAD_MODE_DIGITAL, "none", PAD_MODE_ANALOG);
    startup_setup_pads(st_);
    EXPECT_TRUE(connected(0));
    EXPECT_FALSE(connected(1));

    // A netplay request resets both ports, connected.
    sio_reset();
    st_.net.enabled = 1;
    st_.game->players = 2;
    startup_setup_pads(st_);
    EXPECT_TRUE(connected(0) && connected(1));
    EXPECT_EQ(input_player_count(), 2);
}

TEST_F(PadStartup, AHeadlessVBlankReleasesBothPadsThenHolds) {
    host_set_frontend_mode(FrontendMode{true, false, false});
    players("keyboard", PAD_MODE_ANALOG, "keyboard", PAD_MODE_ANALOG);
    startup_setup_pads(st_);
    pad_set_buttons(0, 0x1234);
    pad_set_buttons(1, 0x1234);
    host_vblank_hook();
    EXPECT_EQ(pad_get_buttons(0), 0xFFFF);
    EXPECT_EQ(pad_get_buttons(1), 0xFFFF);
    env_set("PSX_HOLD_PADS", "FFF7");
    runtime_switches_read();
    input_sampling_reread_settings();
    testing::internal::CaptureStdout();
    host_vblank_hook();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pad_get_buttons(0), 0xFFF7);
}

// A windowed run (SDL's dummy video driver): the hook binds a pad as it is
// plugged in, samples it every VBlank, and gives a replugged pad back to
// its slot.
TEST_F(PadStartup, AWindowedVBlankSamplesAndRebindsGamepads) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    // The hidden window never has focus: pads must be read all the same.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, "0x1234/0x5678");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("pads", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    host_set_frontend_mode(FrontendMode{false, false, true});
    host_set_game_window(window);
    players("gamepad", PAD_MODE_ANALOG, "none", PAD_MODE_ANALOG);
    startup_setup_pads(st_);
    const InputPlayerSlot* p1 = input_player_slot(0);

    auto plug = [] {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.vendor_id = 0x1234;
        d.product_id = 0x5678;
        d.name = "Hook Pad";
        return SDL_JoystickAttachVirtualEx(&d);
    };
    // The refresh probe speaks once, when the window is new.
    testing::internal::CaptureStdout();
    pacing_sync_host_refresh(true, true);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(plug(), 0);
    testing::internal::CaptureStdout();
    host_vblank_hook();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(p1->gamepad, nullptr);
    const i32 first = p1->instance_id;
    EXPECT_EQ(out, "corvane runtime: opened controller for slot 1 (instance " + std::to_string(first) + "): Hook Pad\n");

    SDL_Joystick* joy = SDL_JoystickFromInstanceID(first);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 1);
    host_vblank_hook();
    EXPECT_EQ(pad_get_buttons(0), 0xFFF7);
    EXPECT_EQ(pad_get_buttons(1), 0xFFFF);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 0);

    // Back + left shoulder is the turbo hotkey: while it acts the game sees
    // neither Select nor L1, and a chord button still held after the chord
    // ends stays the host's until it is let go.
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    host_vblank_hook();
    EXPECT_EQ(pad_get_buttons(0), 0xFFFF);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);
    host_vblank_hook();
    EXPECT_EQ(pad_get_buttons(0), 0xFFFF);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_BACK, 0);
    host_vblank_hook();
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_BACK, 1);   // Back alone is Select
    host_vblank_hook();
    EXPECT_EQ(pad_get_buttons(0), 0xFFFE);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_BACK, 0);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);   // L1 alone reaches the game
    host_vblank_hook();
    EXPECT_EQ(pad_get_buttons(0), 0xFBFF);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);

    // Pulled out: the slot lets go and reads released; back in: the slot
    // takes it again.
    SDL_JoystickDetachVirtual(0);
    host_vblank_hook();
    EXPECT_EQ(p1->gamepad, nullptr);
    EXPECT_EQ(pad_get_buttons(0), 0xFFFF);
    ASSERT_EQ(plug(), 0);
    testing::internal::CaptureStdout();
    host_vblank_hook();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(p1->gamepad, nullptr);
    EXPECT_NE(p1->instance_id, first);

    input_close_controllers();
    SDL_JoystickDetachVirtual(0);
    host_release_present_surfaces();   // the pump's renderer lives on the window
    host_set_game_window(nullptr);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
}

// A player's settings text picks the kind and, for a named device, the
// device; port 2 is connected only for a player 2 that plays something.
TEST_F(PadStartup, PlayerKindsAndThePort2Rule) {
    struct Case {
        const char* text;
        i32 kind;
        const char* device;
        bool port2;
    };
    const std::string long_name(50, 'N');
    const Case cases[] = {
        {"  Keyboard ", INPUT_KIND_KEYBOARD, "", true},
        {"Xbox Wireless Controller", INPUT_KIND_GAMEPAD, "Xbox Wireless Controller", true},
        {"auto", INPUT_KIND_GAMEPAD, "", true},
        {"GamePad", INPUT_KIND_GAMEPAD, "", true},
        {"controller", INPUT_KIND_GAMEPAD, "", true},
        {"none", INPUT_KIND_NONE, "", false},
        {" NONE", INPUT_KIND_NONE, "", false},
        {"", INPUT_KIND_NONE, "", false},
        {long_name.c_str(), INPUT_KIND_GAMEPAD, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", true},
    };
    for (const Case& c : cases) {
        sio_reset();
        players("keyboard", PAD_MODE_ANALOG, c.text, PAD_MODE_DIGITAL);
        startup_setup_pads(st_);
        const InputPlayerSlot* p2 = input_player_slot(1);
        EXPECT_EQ(p2->kind, c.kind) << "'" << c.text << "'";
        EXPECT_STREQ(p2->device, c.device) << "'" << c.text << "'";
        EXPECT_EQ(connected(1), c.port2) << "'" << c.text << "'";
        EXPECT_TRUE(connected(0));
    }
    // Without a player 2 text, player 2 plays nothing.
    sio_reset();
    host_run_options().pad_device_set[1] = false;
    startup_fill_players(st_);
    startup_setup_pads(st_);
    EXPECT_EQ(input_player_slot(1)->kind, INPUT_KIND_NONE);
    EXPECT_FALSE(connected(1));
}
