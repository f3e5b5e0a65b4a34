// The save-state menu's modal loop: slot keys and their wrap, saves and
// loads with their notices, the held opening key and gamepad chord, the
// D-pad's repeat on the fake clock, the watchdog pause and the release
// settle after it.
#include "tests/input/menus/savestate_menu_fixture.h"

using namespace input_test;

namespace {
constexpr u16 LSHIFT = KMOD_LSHIFT, RSHIFT = KMOD_RSHIFT;
constexpr const char* kClosed = "Save states closed";
constexpr const char* kUnavailable = "Save states are unavailable in this game mode";

std::string keys_text(std::initializer_list<std::pair<i32, u16>> keys) {
    std::string t;
    for (auto [k, m] : keys) t += std::string(m ? "Shift+" : "") + SDL_GetKeyName(k) + " ";
    return t;
}
}  // namespace

TEST_F(SaveStateMenu, KeysPickSlotsAskForSavesAndLoadsAndClose) {
    struct Case {
        i32 start;
        std::initializer_list<std::pair<i32, u16>> keys;
        i32 slot;                              // selected afterwards
        std::vector<std::string> requests;
        bool open;                             // after the keys
        std::vector<Notice> notices;
    };
    const Case cases[] = {
        {5, {{'1', 0}}, 0, {}, true, {}},
        {0, {{'9', 0}}, 8, {}, true, {}},
        {0, {{'0', 0}}, 9, {}, true, {}},
        {0, {{'-', 0}}, 10, {}, true, {}},
        {0, {{'=', 0}}, 11, {}, true, {}},
        {0, {{SDLK_LEFT, 0}}, 11, {}, true, {}},
        {0, {{SDLK_UP, 0}}, 11, {}, true, {}},
        {11, {{SDLK_RIGHT, 0}}, 0, {}, true, {}},
        {4, {{SDLK_DOWN, 0}, {SDLK_DOWN, 0}}, 6, {}, true, {}},
        {4, {{SDLK_RETURN, LSHIFT}}, 4, {"save 4"}, false, {}},
        {4, {{SDLK_SPACE, RSHIFT}}, 4, {"save 4"}, false, {}},
        {4, {{SDLK_RETURN, 0}}, 4, {"load 4"}, false, {}},
        {4, {{SDLK_SPACE, 0}}, 4, {"load 4"}, false, {}},
        {7, {{'s', 0}}, 7, {"save 7"}, false, {}},
        {7, {{'l', 0}}, 7, {"load 7"}, false, {}},
        {3, {{'2', 0}, {'s', 0}}, 1, {"save 1"}, false, {}},
        {3, {{SDLK_ESCAPE, 0}}, 3, {}, false, {{kClosed, 800}}},
        {3, {{SDLK_BACKSPACE, 0}}, 3, {}, false, {{kClosed, 800}}},
        {3, {{SDLK_F7, 0}}, 3, {}, false, {{kClosed, 800}}},   // the SaveStateMenu key
        {3, {{'x', 0}}, 3, {}, true, {}},
    };
    for (const Case& c : cases) {
        s_fake.filled = {4, 7};
        s_fake.requests.clear();
        s_notices.clear();
        open_on(c.start);
        for (auto [k, m] : c.keys) queue_key(k, m);
        const bool open = run_one_cycle();
        const std::string what = keys_text(c.keys) + "from slot " + std::to_string(c.start);
        EXPECT_EQ(menu_savestate_state()->slot, c.slot) << what;
        EXPECT_EQ(s_fake.slot, c.slot) << what << ": the menu image shows another slot";
        EXPECT_EQ(s_fake.requests, c.requests) << what;
        EXPECT_EQ(open, c.open) << what;
        EXPECT_EQ(s_notices, c.notices) << what;
    }
}

TEST_F(SaveStateMenu, RepeatsAndTheHeldOpeningKeyAreIgnored) {
    struct Case {
        i32 opening_key;   // 0: opened by the gamepad hotkey
        i32 key;
        bool repeat;
        bool open;
    };
    const Case cases[] = {
        {0, SDLK_ESCAPE, true, true},  {0, SDLK_RIGHT, true, true}, {SDLK_F7, SDLK_F7, false, true},
        {SDLK_F7, SDLK_ESCAPE, false, false}, {SDLK_F7, SDLK_F7, true, true},
    };
    for (const Case& c : cases) {
        open_on(2);
        menu_savestate_state()->opening_keycode = c.opening_key;
        if (c.opening_key) s_keys[SDL_GetScancodeFromKey(c.opening_key)] = 1;   // still held
        queue_key(c.key, 0, c.repeat);
        EXPECT_EQ(run_one_cycle(), c.open) << SDL_GetKeyName(c.key) << (c.repeat ? " repeat" : "");
        EXPECT_EQ(menu_savestate_state()->slot, 2);
        std::memset(s_keys, 0, sizeof s_keys);
    }
}

TEST_F(SaveStateMenu, HeldF7KeepsTheMenuOpenUntilPressedAgain) {
    s_keys[SDL_SCANCODE_F7] = 1;
    key(SDLK_F7, SDL_GetScancodeFromKey(SDLK_F7));   // the event loop opens the menu
    ASSERT_TRUE(menu_savestate_state()->open);
    std::vector<bool> open_at;
    run([&](int cycle) {
        open_at.push_back(menu_savestate_state()->open);
        if (cycle == 0) queue_key(SDLK_F7, 0, true);   // still held: SDL repeats it
        if (cycle == 1) queue_key(SDLK_F7);            // a second down without an up
        if (cycle == 2) {
            queue_key(SDLK_F7, 0, false, true);
            s_keys[SDL_SCANCODE_F7] = 0;
        }
        if (cycle == 3) queue_key(SDLK_F7);
    });
    EXPECT_EQ(open_at, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(s_notices, (std::vector<Notice>{{kClosed, 800}}));
}

// A quick tap: the key's down and up reach the frame's event batch
// together, so the menu loop never sees the release. The keyboard shows
// the key up, and the next press closes the menu.
TEST_F(SaveStateMenu, F7TappedTwiceOpensAndCloses) {
    queue_key(SDLK_F7);
    queue_key(SDLK_F7, 0, false, true);
    ASSERT_TRUE(menu_process_events());
    ASSERT_TRUE(menu_savestate_state()->open);
    std::vector<bool> open_at;
    run([&](int cycle) {
        open_at.push_back(menu_savestate_state()->open);
        if (cycle == 1) queue_key(SDLK_F7);
    });
    EXPECT_EQ(open_at, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(s_notices, (std::vector<Notice>{{kClosed, 800}}));
}

TEST_F(SaveStateMenu, HeldGamepadChordKeepsTheMenuOpenUntilPressedAgain) {
    plug("pad one");
    open_as_gamepads({0});
    const i32 pad = instance_at(0);
    press(pad, BACK);
    press(pad, RB);
    // The pump saw the chord rise and opened the menu.
    open_on(0);
    std::vector<bool> open_at;
    run([&](int cycle) {
        open_at.push_back(menu_savestate_state()->open);
        if (cycle == 2) press(pad, RB, false);   // let go of the chord
        if (cycle == 4) press(pad, RB);          // and press it again
    });
    EXPECT_EQ(open_at, (std::vector<bool>{true, true, true, true, true, false}));
    EXPECT_EQ(s_notices, (std::vector<Notice>{{kClosed, 800}}));
}

TEST_F(SaveStateMenu, GamepadButtonsLoadSaveAndClose) {
    plug("pad one");
    open_as_gamepads({0});
    const i32 pad = instance_at(0);
    struct Case {
        int button;
        bool held_before;   // already down when the menu opened
        std::vector<std::string> requests;
        std::vector<Notice> notices;
    };
    const Case cases[] = {
        {A, false, {"load 5"}, {}},
        {X, false, {"save 5"}, {}},
        {B, false, {}, {{kClosed, 800}}},
        {Y, false, {}, {}},
        {A, true, {}, {}},   // only a new press counts
    };
    for (const Case& c : cases) {
        s_fake.filled = {5};
        s_fake.requests.clear();
        s_notices.clear();
        open_on(5);
        if (c.held_before) {
            press(pad, c.button);
            menu_savestate_state()->prev_south = menu_savestate_state()->prev_west =
                menu_savestate_state()->prev_east = true;
        }
        bool closed_by_button = false;
        run([&](int cycle) {
            if (cycle == 0 && !c.held_before) press(pad, c.button);
            if (cycle == 1) closed_by_button = !menu_savestate_state()->open;
            if (cycle == 2 && menu_savestate_state()->open) menu_savestate_close(false);
        });
        release_all(pad);
        EXPECT_EQ(s_fake.requests, c.requests) << "button " << c.button;
        EXPECT_EQ(s_notices, c.notices) << "button " << c.button;
        EXPECT_EQ(closed_by_button, !c.requests.empty() || !c.notices.empty()) << "button " << c.button;
        *menu_savestate_state() = SaveStateMenuHostState{};
    }
}

TEST_F(SaveStateMenu, HeldDirectionMovesAtOnceThenEvery160ms) {
    plug("pad one");
    open_as_gamepads({0});
    const i32 pad = instance_at(0);
    open_on(0);
    press(pad, DRIGHT);
    std::vector<std::pair<int, i32>> moves;   // (cycle, slot) at each change
    i32 seen = 0;
    run([&](int cycle) {
        if (menu_savestate_state()->slot != seen) moves.push_back({cycle, seen = menu_savestate_state()->slot});
        if (cycle == 44) {   // switch to left between polls
            press(pad, DRIGHT, false);
            press(pad, DLEFT);
        }
        if (cycle == 50) press(pad, DLEFT, false);
        if (cycle == 52) press(pad, DLEFT);   // a new press after letting go moves at once
        if (cycle == 55) menu_savestate_close(false);
    });
    // Polls come every 8 ms: 0, 160 and 320 ms of holding right, then left.
    const std::vector<std::pair<int, i32>> want = {{0, 1}, {20, 2}, {40, 3}, {45, 2}, {53, 1}};
    EXPECT_EQ(moves, want);
    EXPECT_TRUE(std::all_of(s_delays.begin(), s_delays.end(), [](u32 ms) { return ms == 8; }));
}

TEST_F(SaveStateMenu, StickAndDpadDirections) {
    plug("pad one");
    open_as_gamepads({0});
    const i32 pad = instance_at(0);
    struct Case {
        int button;   // -1: none
        i32 stick_x;
        i32 slot;     // from slot 5
    };
    const Case cases[] = {
        {DRIGHT, 0, 6}, {DDOWN, 0, 6},     {DLEFT, 0, 4},     {DUP, 0, 4},
        {-1, 16001, 6}, {-1, -16001, 4},   {-1, 16000, 5},    {-1, -16000, 5},
        {DLEFT, 20000, 6},   // right wins over left
    };
    for (const Case& c : cases) {
        release_all(pad);
        if (c.button >= 0) press(pad, c.button);
        tilt(pad, LX, c.stick_x);
        *menu_savestate_state() = SaveStateMenuHostState{};
        open_on(5);
        run_one_cycle();
        EXPECT_EQ(menu_savestate_state()->slot, c.slot) << "button " << c.button << " stick " << c.stick_x;
    }
    release_all(pad);
}

TEST_F(SaveStateMenu, RefusalsSayWhyAndKeepTheMenuOpen) {
    struct Case {
        const char* what;
        bool save;
        bool blocked, allowed;
        i32 answer;
        std::vector<std::string> requests;
        std::vector<Notice> notices;
        bool open;
    };
    const Case cases[] = {
        {"load of the empty third slot", false, false, true, 1, {}, {{"Slot 3 is empty", 1200}}, true},
        {"save while blocked", true, true, true, 1, {}, {{kUnavailable, 1800}}, true},
        {"load while blocked", false, true, true, 1, {}, {{kUnavailable, 1800}}, true},
        {"save the title forbids", true, false, false, 1, {}, {{kUnavailable, 1800}}, true},
        {"unrecorded save", true, false, true, 0, {"save 2"}, {}, true},
        {"recorded save", true, false, true, 1, {"save 2"}, {}, false},
    };
    for (const Case& c : cases) {
        s_fake.blocked = c.blocked;
        s_fake.allowed = c.allowed;
        s_fake.answer = c.answer;
        s_fake.requests.clear();
        s_notices.clear();
        open_on(2);
        menu_savestate_slot_action(c.save);
        EXPECT_EQ(s_fake.requests, c.requests) << c.what;
        EXPECT_EQ(s_notices, c.notices) << c.what;
        EXPECT_EQ(menu_savestate_state()->open, c.open) << c.what;
        EXPECT_EQ(s_fake.open, c.open) << c.what;
        if (menu_savestate_state()->open) menu_savestate_close(false);
    }
    // An unrecorded load of a slot that holds a state stays open too, with
    // the settle armed already.
    s_fake.filled = {2};
    s_fake.answer = 0;
    s_fake.requests.clear();
    open_on(2);
    menu_savestate_slot_action(false);
    EXPECT_EQ(s_fake.requests, (std::vector<std::string>{"load 2"}));
    EXPECT_TRUE(menu_savestate_state()->open);
    EXPECT_TRUE(input_release_pending());
    menu_savestate_close(false);
}

TEST_F(SaveStateMenu, TheLoopPausesTheWatchdogAndTheSettleHoldsTheClosingPress) {
    s_fake.filled = {0};
    open_on(0);
    std::vector<bool> paused;
    queue_key(SDLK_RETURN);
    run([&](int) { paused.push_back(crash_freeze_watch_paused()); });
    EXPECT_EQ(paused, std::vector<bool>{true});
    EXPECT_FALSE(crash_freeze_watch_paused());
    EXPECT_EQ(s_fake.requests, (std::vector<std::string>{"load 0"}));
    EXPECT_FALSE(s_fake.open);
    // Enter is still down: the game does not see it until it is let go,
    // and never longer than 700 ms.
    const int enter = SDL_SCANCODE_RETURN;
    s_keys[enter] = 1;
    EXPECT_TRUE(input_release_pending());
    s_ticks += 200;
    EXPECT_TRUE(input_release_pending());
    s_keys[enter] = 0;
    EXPECT_FALSE(input_release_pending());
    // A closed menu runs no loop but still settles.
    input_release_clear();
    s_cycles = 0;
    menu_run_savestate_menu();
    EXPECT_EQ(s_cycles, 0);
    EXPECT_TRUE(input_release_pending());
}
