// The in-game event loop: which key goes where, what each hotkey changes
// and says, the settle after a menu, and gamepads coming and going.
#include "disc_audio/cdrom/cdrom.h"
#include "tests/input/menus/menu_events_fixture.h"
#include "platform/switches.h"

using namespace input_test;

namespace {
constexpr i32 F1 = SDLK_F1, F2 = SDLK_F2, F5 = SDLK_F5, F6 = SDLK_F6, F7 = SDLK_F7, F8 = SDLK_F8, F9 = SDLK_F9;
constexpr i32 KP_PLUS = SDLK_KP_PLUS, KP_MINUS = SDLK_KP_MINUS;
constexpr u16 LCTRL = KMOD_LCTRL, RCTRL = KMOD_RCTRL, LSHIFT = KMOD_LSHIFT, LALT = KMOD_LALT, GUI = KMOD_LGUI;

// Follows SDL's current layout, so keycode and scancode of a pushed event describe the same key.
int sc(i32 keycode) { return (int)SDL_GetScancodeFromKey(keycode); }

// The directory must end in a separator, as the file name is simply appended. The stream is a
// temporary that closes at the end of its statement, so the text is on disk before the key map is
// loaded from it.
void load_keymap(const std::string& dir, const std::string& text) {
    std::ofstream(dir + "config.ini") << text;
    menu_load_host_keymap((dir + "config.ini").c_str());
}
}  // namespace

TEST_F(HostEvents, FixedKeysOpenTheirMenusWithTheWatchdogPausedThenSettle) {
    struct Case {
        i32 key;
        u16 mods;
        const char* menu;   // null: no menu
    };
    // Shift and Caps Lock do not stop a fixed key from opening its menu. Ctrl, Alt and the GUI key
    // do, which leaves those combinations free for the key map. F3 stands for a key without a
    // menu.
    const Case cases[] = {
        {F1, 0, "game"},           {F2, 0, "display"},        {F5, 0, "cheats"},  {F8, 0, "controllers"},
        {F9, 0, "diagnostics"},    {F2, LSHIFT, "display"},   {F2, KMOD_CAPS, "display"},
        {F1, LCTRL, nullptr},      {F1, LALT, nullptr},       {F1, GUI, nullptr}, {SDLK_F3, 0, nullptr},
    };
    for (const Case& c : cases) {
        s_menus.clear();
        // Ends the settle left by the previous case, so a pending one below belongs to this key
        // press.
        input_release_clear();
        key(c.key, sc(c.key), c.mods);
        if (!c.menu) {
            EXPECT_TRUE(s_menus.empty()) << SDL_GetKeyName(c.key) << " mods " << c.mods;
            EXPECT_FALSE(input_release_pending());
            continue;
        }
        // The recorded text would end in " settling" if the settle were already armed while the
        // menu ran. Matching "paused" exactly proves that it starts after the menu returns.
        EXPECT_EQ(s_menus, std::vector<std::string>{std::string(c.menu) + " paused"}) << SDL_GetKeyName(c.key);
        // The pause has to end with the menu, or the watchdog would stay blind to a real freeze
        // afterwards.
        EXPECT_FALSE(crash_freeze_watch_paused());
        EXPECT_TRUE(input_release_pending()) << "no settle after " << c.menu;
    }
    // An auto-repeat of a menu key opens nothing more.
    s_menus.clear();
    key(F1, sc(F1), 0, true);
    EXPECT_TRUE(s_menus.empty());
}

TEST_F(HostEvents, ModifiedMenuKeysGoToTheKeyMap) {
    // F9 is bound both with and without Ctrl here, so the test can tell a modified key, which
    // reaches the map, from a plain one, which the fixed menu takes first.
    load_keymap(base(), "[KeyMap]\nDisplayPerf = Ctrl+F2\nTurboToggle = Ctrl+F9\nScanlines = F9\n");
    // The binding says just "Ctrl". The right Ctrl key here and the left one below must both
    // satisfy it.
    key(F2, sc(F2), RCTRL);
    EXPECT_TRUE(s_menus.empty());
    EXPECT_TRUE(menu_fps_readout_enabled());
    key(F9, sc(F9), LCTRL);
    EXPECT_TRUE(menu_fast_forward_locked());
    // A plain F9 bound in the key map still opens the diagnostics box only.
    s_notices.clear();
    key(F9, sc(F9));
    EXPECT_EQ(s_menus, std::vector<std::string>{"diagnostics paused"});
    // The Scanlines binding would have left a notice, so an empty list shows that F9 did not reach
    // it.
    EXPECT_TRUE(s_notices.empty());
}

TEST_F(HostEvents, DefaultF9NeverTogglesFastForward) {
    for (int i = 0; i < 3; ++i) {
        key(F9, sc(F9));
        key(F9, sc(F9), 0, true);
        key(F9, sc(F9), LSHIFT);
    }
    EXPECT_FALSE(menu_fast_forward_locked());
    // Three rounds with two opening presses each, the plain one and the one with Shift. The
    // auto-repeat in between adds nothing.
    EXPECT_EQ(s_menus.size(), 6u);
    EXPECT_TRUE(s_notices.empty());
}

TEST_F(HostEvents, HeldVolumeKeysStepOnEveryRepeatAndHeldFullscreenTogglesOnce) {
    // Leaves the volume at 80, one step of 5 below the 85 expected first.
    menu_adjust_volume(-20);
    key(KP_PLUS, sc(KP_PLUS));
    std::vector<i32> seen{menu_get_volume()};
    for (int i = 0; i < 4; ++i) {
        key(KP_PLUS, sc(KP_PLUS), 0, true);
        seen.push_back(menu_get_volume());
    }
    // The fifth value repeats 100: a step at the top is clamped and does not wrap or overshoot.
    EXPECT_EQ(seen, (std::vector<i32>{85, 90, 95, 100, 100}));
    // Twenty-five steps of 5 would take off 125, more than the whole range, so the volume must
    // stop at 0. The first event is a fresh press and the rest are repeats.
    for (int i = 0; i < 25; ++i) key(KP_MINUS, sc(KP_MINUS), 0, i > 0);
    EXPECT_EQ(menu_get_volume(), 0);
    key(KP_PLUS, sc(KP_PLUS), LSHIFT);   // the modifier groups must match
    EXPECT_EQ(menu_get_volume(), 0);
    EXPECT_TRUE(s_notices.empty());

    key('f', sc('f'), LCTRL);
    // A held toggle would flip the window on every repeat. The single notice below shows that the
    // five repeats were ignored.
    for (int i = 0; i < 5; ++i) key('f', sc('f'), LCTRL, true);
    EXPECT_EQ(s_notices, (std::vector<Notice>{{"Fullscreen", 1500}}));
    EXPECT_EQ(host_fullscreen_mode(), 1);   // borderless unless exclusive is preferred
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    EXPECT_EQ(w, display.w);   // borderless covers the display
    EXPECT_EQ(h, display.h);
    // Alt+Enter is a second binding for the same toggle, so it undoes what Ctrl+F did.
    key(SDLK_RETURN, sc(SDLK_RETURN), KMOD_RALT);
    EXPECT_EQ(s_notices.back(), (Notice{"Windowed", 1500}));
    EXPECT_EQ(host_fullscreen_mode(), 0);
    SDL_GetWindowSize(window_, &w, &h);
    EXPECT_EQ(w, 64);   // and windowed comes back to the window's size
    EXPECT_EQ(h, 64);

    menu_set_preferred_fullscreen_mode(2);
    key('f', sc('f'), RCTRL);
    EXPECT_EQ(host_fullscreen_mode(), 2);
    // The toggle works on the registered game window, not on the fixture's pointer, so clearing
    // the registration is enough to make the change fail.
    host_set_game_window(nullptr);   // no window: the switch fails and says so
    key('f', sc('f'), RCTRL);
    EXPECT_EQ(s_notices.back(), (Notice{"Fullscreen change failed", 1500}));
    host_set_game_window(window_);
}

TEST_F(HostEvents, CtrlCReinsertsTheDiscAlsoOnRepeat) {
    // Unlike the toggles, this key acts on a repeat, and unlike the volume keys it accepts an
    // extra Shift.
    for (auto [mods, repeat] : {std::pair<u16, bool>{LCTRL, false}, {RCTRL, true}, {LCTRL | LSHIFT, false}}) {
        cdrom_mount_disc(nullptr);   // lid closed again
        s_notices.clear();
        testing::internal::CaptureStdout();
        key('c', sc('c'), mods, repeat);
        // The two escapes are the UTF-8 bytes of an accented o. The second one ends before the n
        // because n is not a hex digit.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[DEBUG] Forzando reinserci\xC3\xB3n de CD...\n");
        EXPECT_EQ(s_notices, (std::vector<Notice>{{"CD reinsert", 1500}}));
        CdromStatusSnapshot snap{};
        cdrom_snapshot_state(&snap);
        // Bit 0x10 of the status is the open lid. Each pass closed the lid first, so a set bit
        // comes from this key press.
        EXPECT_NE(snap.stat & 0x10, 0) << "the lid did not open";
    }
    s_notices.clear();
    testing::internal::CaptureStdout();
    // Without Ctrl the same key must not touch the drive.
    key('c', sc('c'));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(s_notices.empty());
}

TEST_F(HostEvents, HotkeysLeaveTheirNotices) {
    key(F6, sc(F6));
    // The scanline state at the start is not fixed by this test, so the first notice tells which
    // way the toggle went and the second must say the opposite.
    const bool scanlines_on = s_notices.back().text == "Scanlines on";
    key(F6, sc(F6));
    key(F6, sc(F6), 0, true);   // a repeat does not toggle
    key('m', sc('m'), LCTRL);
    key('f', sc('f'));
    key('f', sc('f'));
    const std::vector<Notice> want = {
        {scanlines_on ? "Scanlines on" : "Scanlines off", 1200},
        {scanlines_on ? "Scanlines off" : "Scanlines on", 1200},
        {"Capture mark needs a debug-tools build", 2000},
        {"FPS readout on", 1500},
        {"FPS readout off", 1500},
    };
    // The list is compared whole, so a notice from the repeated F6 would show up as an extra
    // entry. Plain F toggles the FPS readout here, while Ctrl+F is the fullscreen key.
    EXPECT_EQ(s_notices, want);
}

TEST_F(HostEvents, SaveStateKeyOpensAndClosesTheMenu) {
    // Points at the live state, so each check below sees what the last key press changed.
    const SaveStateMenuHostState* m = menu_savestate_state();
    // A slot other than the default, to show that opening and closing the menu keeps the
    // selection.
    menu_savestate_state()->slot = 4;
    key(F7, sc(F7));
    EXPECT_TRUE(m->open);
    EXPECT_TRUE(m->opened_by_hotkey);
    // The key that opened the menu is remembered. Opening it from a gamepad, further down, passes
    // 0 because no key is involved.
    EXPECT_EQ(m->opening_keycode, F7);
    EXPECT_TRUE(savestate_menu_is_open());
    EXPECT_TRUE(s_notices.empty());
    key(F7, sc(F7), 0, true);   // held: stays open
    EXPECT_TRUE(m->open);
    key(F7, sc(F7));
    EXPECT_FALSE(m->open);
    EXPECT_FALSE(savestate_menu_is_open());
    EXPECT_EQ(m->slot, 4);
    EXPECT_EQ(s_notices, (std::vector<Notice>{{"Save states closed", 800}}));
    menu_savestate_open(0);   // the gamepad hotkey's way in
    EXPECT_TRUE(m->open);
    EXPECT_EQ(m->opening_keycode, 0);
    menu_savestate_close(false);
}

TEST_F(HostEvents, FastForwardSpeedComesFromTheEnvironmentOnce) {
    struct Case {
        const char* value;   // null: unset
        i32 speed;
    };
    // Whole numbers from 2 to 16 count as speeds, shown here by 2, 8 and 16. "0", "max" and "MAX"
    // mean no limit, stored as -1. Everything else gives 4, including 1 and 17 just outside the
    // range, "00" and the mixed-case "Max", so the special words are matched exactly.
    const Case cases[] = {{nullptr, 4}, {"", 4},  {"17", 4},  {"1", 4},   {"0", -1}, {"MAX", -1}, {"max", -1},
                          {"Max", 4},   {"8", 8}, {"16", 16}, {"2", 2},   {"00", 4}, {"fast", 4}, {"-4", 4}};
    for (const Case& c : cases) {
        // The order matters: the reset drops the speed kept from the last case, the variable is
        // set, the switches are read again, and only then does the toggle use the speed.
        menu_hotkeys_reset();
        if (c.value) env_set("PSX_FAST_FORWARD_SPEED", c.value);
        else env_unset("PSX_FAST_FORWARD_SPEED");
        runtime_switches_read();
        s_notices.clear();
        menu_toggle_fast_forward();
        const std::string want = c.speed < 0 ? "Fast forward: max (locked)"
                                             : "Fast forward: " + std::to_string(c.speed) + "x (locked)";
        EXPECT_EQ(s_notices, (std::vector<Notice>{{want, 900}})) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(menu_fast_forward_speed(), c.speed) << (c.value ? c.value : "(unset)");
        EXPECT_TRUE(menu_fast_forward_locked());
        // No case expects 3, so a second read of the variable would show in the speed check below.
        env_set("PSX_FAST_FORWARD_SPEED", "3");   // read once: a later change does not count
        menu_toggle_fast_forward();
        EXPECT_FALSE(menu_fast_forward_locked());
        EXPECT_EQ(s_notices.back(), (Notice{"Fast forward: off", 900}));
        // Switching off releases the lock but keeps the speed for the next time.
        EXPECT_EQ(menu_fast_forward_speed(), c.speed);
    }
}

TEST_F(HostEvents, FpsTelemetryStartsTheReadoutAndTheFirstToggleRestoresTheTitle) {
    struct Case {
        const char* value;
        bool on;
    };
    // Unset, empty and "0" leave the readout off; any other text turns it on, as "yes" shows.
    for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"1", true}, Case{"yes", true}}) {
        menu_hotkeys_reset();
        if (c.value) env_set("PSX_FPS_TELEMETRY", c.value);
        else env_unset("PSX_FPS_TELEMETRY");
        runtime_switches_read();
        EXPECT_EQ(menu_fps_readout_enabled(), c.on) << (c.value ? c.value : "(unset)");
    }

    menu_hotkeys_reset();
    env_set("PSX_FPS_TELEMETRY", "1");
    runtime_switches_read();
    ASSERT_TRUE(menu_fps_readout_enabled());
    FpsReadoutWindow* w = menu_fps_readout_window();
    // Sets up by hand what a running readout leaves behind: the plain title saved, a measuring
    // window begun and the figures appended to the window title.
    std::snprintf(w->saved_title, sizeof w->saved_title, "corvane events");
    w->start_counter = 1234;
    w->start_frame = 56;
    SDL_SetWindowTitle(window_, "corvane events  [Game 60 fps 1.00x]");
    key('f', sc('f'));
    EXPECT_FALSE(menu_fps_readout_enabled());
    EXPECT_STREQ(SDL_GetWindowTitle(window_), "corvane events");
    // Saved title and both start values must be cleared along with the readout, or the next run
    // would measure from an old starting point.
    EXPECT_STREQ(w->saved_title, "");
    EXPECT_EQ(w->start_counter, 0u);
    EXPECT_EQ(w->start_frame, 0u);
    EXPECT_EQ(s_notices, (std::vector<Notice>{{"FPS readout off", 1500}}));

    // A leftover title must be dropped when the readout starts, or switching it off later would
    // put "stale" on the window.
    std::snprintf(w->saved_title, sizeof w->saved_title, "stale");
    key('f', sc('f'));
    EXPECT_TRUE(menu_fps_readout_enabled());
    EXPECT_STREQ(w->saved_title, "");
    EXPECT_STREQ(SDL_GetWindowTitle(window_), "corvane events");
}

TEST_F(HostEvents, SettleHoldsAtLeast90MsThenWhileSomethingIsDownAtMost700) {
    // Nothing held: pending up to the short deadline, then over for good.
    key(F1, sc(F1));
    const u64 t0 = s_ticks;
    s_ticks = t0 + 89;
    EXPECT_TRUE(input_release_pending());
    s_ticks = t0 + 90;
    EXPECT_FALSE(input_release_pending());
    // The key goes down after the settle has ended. A check that merely looked at held keys before
    // the long deadline would start blocking input again here.
    s_keys[40] = 1;
    EXPECT_FALSE(input_release_pending()) << "a settle that ended came back";
    s_keys[40] = 0;

    // Each closing key keeps it going past 90 ms until released.
    const int held_keys[] = {40, 88, 44, 15, 27 /* X: cross of keyboard player 1 */};
    for (int code : held_keys) {
        s_ticks = t0;
        // Armed anew for each key, with the clock set back first. At 400 ms the short deadline is
        // past and the long one is not, so the held key alone decides.
        input_release_arm();
        s_keys[code] = 1;
        s_ticks = t0 + 400;
        EXPECT_TRUE(input_release_pending()) << "scancode " << code;
        s_keys[code] = 0;
        // The clock has not moved since the last check, so the release by itself ends the settle.
        EXPECT_FALSE(input_release_pending()) << "scancode " << code;
    }

    // Never past the long deadline, however long the key is held.
    s_ticks = t0;
    input_release_arm();
    s_keys[44] = 1;
    s_ticks = t0 + 699;
    EXPECT_TRUE(input_release_pending());
    s_ticks = t0 + 700;
    EXPECT_FALSE(input_release_pending());
    s_keys[44] = 0;

    // The 32-bit tick value wrapping inside a settle changes nothing.
    s_ticks = 0x1FFFFFF00ull;
    input_release_arm();
    s_keys[40] = 1;
    s_ticks += 0x150;
    EXPECT_TRUE(input_release_pending());
    s_ticks += 0x200;
    EXPECT_FALSE(input_release_pending());
    s_keys[40] = 0;
}

TEST_F(HostEvents, SettleWaitsForAnyGamepadButton) {
    // No player owns this pad, yet its buttons can close a menu, so the settle has to look at
    // every connected pad and not just the players' slots.
    plug("Settle Pad");   // in no player's slot
    const i32 pad = instance_at(0);
    input_release_arm();
    const u64 t0 = s_ticks;
    press(pad, GUIDE);
    s_ticks = t0 + 300;
    EXPECT_TRUE(input_release_pending());
    press(pad, GUIDE, false);
    // The trigger is fully pulled while the button is up. If axes counted, a drifting stick or a
    // resting trigger could hold the settle until its long deadline.
    tilt(pad, LT, 32767);   // axes do not count
    EXPECT_FALSE(input_release_pending());
}

TEST_F(HostEvents, PullingOutAPlayersPadClosesBothAndReopensTheOthers) {
    // Static because the hook below is a plain function pointer and its lambda cannot capture. It
    // is cleared first, as a static outlives one run of the test.
    static std::vector<SDL_GameController*> s_closed;
    s_closed.clear();
    InputHostOps ops = input_host();
    // Records the pad, then passes it on to the real close, so the handles are released as usual.
    ops.close_gamepad = [](SDL_GameController* pad, bool stop) {
        s_closed.push_back(pad);
        input_host_sdl().close_gamepad(pad, stop);
    };
    input_host_install(&ops);

    plug("Pad One");
    plug("Pad Two");
    plug("Pad Spare");
    const i32 one = instance_at(0), two = instance_at(1), spare = instance_at(2);
    open_as_gamepads({0, 1});
    // Both handles are kept now because the slots change once a pad is pulled out. Later they are
    // just compared as addresses, not used.
    SDL_GameController* pad_one = input_player_slot(0)->gamepad;
    SDL_GameController* pad_two = input_player_slot(1)->gamepad;
    ASSERT_EQ(input_player_slot(1)->instance_id, two);
    SDL_PumpEvents();
    // Drops the events from plugging the pads in, so the loop below starts with the unplugging.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // The spare pad is no player's: nothing closes, both keep theirs.
    unplug(spare);
    testing::internal::CaptureStdout();
    menu_process_events();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(s_closed.empty());

    // Player 2's pad: both close; player 1 gets its pad back, player 2 none.
    unplug(two);
    testing::internal::CaptureStdout();
    menu_process_events();
    const std::string out = testing::internal::GetCapturedStdout();
    // Player 1's pad is closed as well, although it is still connected: the slots are emptied in
    // order and then filled again from the pads that remain.
    EXPECT_EQ(s_closed, (std::vector<SDL_GameController*>{pad_one, pad_two}));
    // The instance id belongs to the connected device and survives closing and reopening. The
    // handle may be a new one, so it is checked for not being null.
    EXPECT_EQ(input_player_slot(0)->instance_id, one);
    EXPECT_NE(input_player_slot(0)->gamepad, nullptr);
    EXPECT_EQ(input_player_slot(1)->gamepad, nullptr);
    // The message counts slots from 1, while the code counts players from 0, so "slot 1" is player
    // index 0.
    EXPECT_NE(out.find("opened controller for slot 1 (instance " + std::to_string(one) + ")"), std::string::npos) << out;

    // A pad plugged in goes to the free player.
    plug("Pad Three");
    testing::internal::CaptureStdout();
    menu_process_events();
    // The output is read and dropped, to keep the opening message out of the test log.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(input_player_slot(1)->gamepad, nullptr);
    // Filling the free slot must not move player 1 to another pad.
    EXPECT_EQ(input_player_slot(0)->instance_id, one);
}
