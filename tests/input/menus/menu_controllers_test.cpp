// The Controllers menu and the button capture: what each box shows, the
// player keys and "map." keys each choice writes, the slots reloaded at
// once, and every way a capture can end.
#include "input/host/gamepad_sdl.h"
#include "tests/input/menus/menu_box_fixture.h"

using namespace input_test;

namespace {
// Plays the Controllers menu and the button capture from a script and compares the boxes shown,
// the port ini and the live player slot. answer() queues button indices that the menu consumes box
// by box; once the queue is empty each further box is closed, which is how a run unwinds. Gamepad
// actions are queued with at() before the capture starts and fire when its sleeps move the test
// clock forward. Boxes, answers and timeline are shared by all runs within a test, so loops clear
// the ones they compare.
const std::vector<std::string> k_player_buttons = {"Choose device", "Map buttons", "Pad mode", "Deadzone", "Back"};
}  // namespace

TEST_F(MenuBoxes, DeviceChoicesWriteKindAndGuidAndRebindTheSlotAtOnce) {
    plug("Pad One");
    plug("Pad Two");
    // The choice is stored by guid, so the test only means something if the two pads have
    // different ones.
    ASSERT_NE(guid_at(0), guid_at(1));
    // SDL2 names a gamepad by its mapping, which both pads share here.
    const std::string name_two = SDL_GameControllerNameForIndex(1);
    open_as_gamepads({0});
    // Starting on the first pad makes the later move to the second one visible.
    ASSERT_EQ(input_player_slot(0)->instance_id, instance_at(0));

    // The second listed pad: an automatic slot that prefers that device.
    answer({0, 0, 4});
    testing::internal::CaptureStdout();
    menu_run_controller_menu();
    testing::internal::GetCapturedStdout();
    // The answers 0, 0, 4 pick Player 1, Choose device and the fifth entry, the second pad. The
    // queue is then empty, so the player box that comes back is closed and ends the run.
    ASSERT_EQ(titles(), (std::vector<std::string>{"Controllers", "Player 1", "Choose controller", "Player 1"}));
    EXPECT_EQ(s_boxes[2].text, "Connect your wired PS4 controller before opening this list.");
    EXPECT_EQ(s_boxes[2].buttons, (std::vector<std::string>{"Automatic controller", "Keyboard", "None", "1: Pad One",
                                                            "2: " + name_two, "Cancel"}));
    EXPECT_EQ(on_disk("player0.kind"), "2");
    EXPECT_EQ(on_disk("player0.guid"), guid_at(1));
    EXPECT_EQ(input_player_slot(0)->instance_id, instance_at(1));
    EXPECT_EQ(s_boxes[3].text, "Device: " + name_two + "\nMode: Analog\nDeadzone: 0%");

    struct Case {
        i32 button;
        const char* kind;
        i32 slot_kind;
        const char* device_line;
    };
    // The order matters: the slot begins on the second pad with its guid saved. By the time the
    // automatic choice runs, that preference must be gone, or it would not fall to Pad One.
    const Case cases[] = {
        {2, "0", INPUT_KIND_NONE, "Device: No controller connected"},
        {1, "1", INPUT_KIND_KEYBOARD, "Device: Keyboard"},
        {0, "2", INPUT_KIND_GAMEPAD, "Device: Pad One"},   // automatic: the first free pad
    };
    for (const Case& c : cases) {
        s_boxes.clear();
        answer({0, 0, c.button});
        testing::internal::CaptureStdout();
        menu_run_controller_menu();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(on_disk("player0.kind"), c.kind);
        EXPECT_EQ(on_disk("player0.guid"), "");   // present and empty
        EXPECT_EQ(input_player_slot(0)->kind, c.slot_kind);
        // Leaving the gamepad kind must also let go of the open controller, not just change the
        // kind.
        EXPECT_EQ(input_player_slot(0)->gamepad != nullptr, c.slot_kind == INPUT_KIND_GAMEPAD);
        // rfind with position 0 tests for a prefix, so only the device line is compared, not the
        // mode and deadzone after it.
        EXPECT_EQ(s_boxes[3].text.rfind(c.device_line, 0), 0u) << s_boxes[3];
    }

    // Cancel and a closed box leave everything as it was.
    const std::string before = read("ostrand-port.ini");
    // With two pads listed, Cancel is index 5, after three fixed entries and the pads at 3 and 4.
    // Both ways out lead back to the player box.
    for (i32 closing : {5, -1}) {
        s_boxes.clear();
        answer({0, 0, closing});
        menu_run_controller_menu();
        EXPECT_EQ(titles(), (std::vector<std::string>{"Controllers", "Player 1", "Choose controller", "Player 1"}));
    }
    EXPECT_EQ(read("ostrand-port.ini"), before);
}

TEST_F(MenuBoxes, PadModeAndDeadzoneChangeTheSlotAndThePlayerBox) {
    plug("Pad One");
    open_as_gamepads({1});
    // In box order: Player 2, Pad mode, Digital, Deadzone, 20%, Pad mode, Analog. Each choice
    // returns to the player box, which is why it appears four times and shows each new value.
    answer({1, 2, 1, 3, 3, 2, 0});   // Player 2: Digital, 20%, then Analog
    testing::internal::CaptureStdout();
    menu_run_controller_menu();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Controllers", "Player 2", "PS1 pad mode", "Player 2", "Deadzone",
                                                  "Player 2", "PS1 pad mode", "Player 2"}));
    EXPECT_EQ(s_boxes[2].buttons, (std::vector<std::string>{"Analog", "Digital", "Cancel"}));
    EXPECT_EQ(s_boxes[4].buttons, (std::vector<std::string>{"5%", "10%", "15%", "20%", "Cancel"}));
    EXPECT_EQ(s_boxes[1].buttons, k_player_buttons);
    EXPECT_EQ(s_boxes[3].text, "Device: Pad One\nMode: Digital\nDeadzone: 0%");
    EXPECT_EQ(s_boxes[5].text, "Device: Pad One\nMode: Digital\nDeadzone: 19%");   // 6553 * 100 / 32767
    EXPECT_EQ(s_boxes[7].text, "Device: Pad One\nMode: Analog\nDeadzone: 19%");
    // 20% of 32767 is 6553.4, stored as 6553. Turning that back into a percentage gives 19.99, cut
    // to the 19% shown in the box.
    EXPECT_EQ(on_disk("player1.deadzone"), "6553");
    EXPECT_EQ(on_disk("player1.mode"), "1");
    EXPECT_EQ(input_player_slot(1)->deadzone, 6553);
    EXPECT_EQ(input_player_slot(1)->mode, INPUT_MODE_ANALOG);
    // Titles count players from 1 and keys from 0, so Player 2 writes player1 keys and player0
    // must stay untouched.
    EXPECT_EQ(on_disk("player0.mode"), "<absent>");

    // The four steps of 32767 with the fraction dropped: 1638.35, 3276.7, 4915.05 and 6553.4.
    const char* const zones[] = {"1638", "3276", "4915", "6553"};
    for (i32 i = 0; i < 4; ++i) {
        answer({1, 3, i});
        menu_run_controller_menu();
        EXPECT_EQ(on_disk("player1.deadzone"), zones[i]);
    }
}

TEST_F(MenuBoxes, BackInThePlayerBoxClosesTheWholeMenu) {
    // Index 4 is Back. The two extra zeros are bait: if Back returned to the first box, they would
    // open more boxes and lengthen the title list.
    answer({1, 4, 0, 0});
    menu_run_controller_menu();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Controllers", "Player 2"}));
    EXPECT_EQ(s_boxes[1].text, "Device: No controller connected\nMode: Analog\nDeadzone: 0%");
    s_boxes.clear();
    answer({2});   // Back in the first box
    menu_run_controller_menu();
    EXPECT_EQ(titles(), std::vector<std::string>{"Controllers"});
}

// The 24 inputs make four pages of six, with Next page always at index 6. Picking an input without
// a gamepad shows a reminder and returns to the same page, and neither that nor the paging may
// create the ini.
TEST_F(MenuBoxes, MapPagesShowSixInputsEachAndWrapAround) {
    answer({0, 1, 6, 6, 6, 6, 0});   // four Next pages, then "up" without a gamepad
    menu_run_controller_menu();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Controllers", "Player 1", "Map buttons", "Map buttons",
                                                  "Map buttons", "Map buttons", "Map buttons", "Brackwater",
                                                  "Map buttons", "Player 1"}));
    const std::vector<std::vector<std::string>> pages = {
        {"up", "down", "left", "right", "cross", "circle", "Next page", "Back"},
        {"square", "triangle", "l1", "r1", "l2", "r2", "Next page", "Back"},
        {"l3", "r3", "start", "select", "ls_up", "ls_down", "Next page", "Back"},
        {"ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right", "Next page", "Back"},
    };
    // Boxes 2..6 page through 1, 2, 3, 4 and back to 1; box 8 is page 1
    // again after the reminder.
    const size_t box_page[][2] = {{2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 0}, {8, 0}};
    for (const auto& [box, page] : box_page) EXPECT_EQ(s_boxes[box].buttons, pages[page]) << "box " << box;
    EXPECT_EQ(s_boxes[2].text, "Choose a PS1 button or stick direction.");
    EXPECT_EQ(s_boxes[7].text, "Select a connected controller first.");
    EXPECT_FALSE(ini_written());
}

// A capture of `input` for player 1 whose pad is plugged in and opened.
class Capture : public MenuBoxes {
  protected:
    // The base set-up comes first because it installs the scripted boxes and the test clock. The
    // pad must be plugged in before the slot can open it, and the queue is flushed last so that no
    // event from plugging in reaches the capture.
    void SetUp() override {
        MenuBoxes::SetUp();
        plug("Capture Pad");
        pad_ = instance_at(0);
        open_as_gamepads({0});
        ASSERT_EQ(input_player_slot(0)->instance_id, pad_);
        release_all(pad_);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        start_ = s_ticks;
    }
    // Runs the capture, clicking Begin; the value stored for the slot's
    // device, or "<absent>".
    std::string capture(const char* input = "cross") {
        // The key is built before the capture runs because one test gives the slot another device
        // halfway through; the lookup must still ask for the device the capture began with.
        const std::string key = std::string("map.") + input_player_slot(0)->device + "." + input;
        // Only Begin is answered. If the capture goes on to show the "No binding saved" box, that
        // one finds the queue empty and is closed.
        answer({0});
        testing::internal::CaptureStdout();
        menu_capture_binding(0, input);
        testing::internal::GetCapturedStdout();
        return in_memory(key.c_str());
    }
    bool said_nothing_saved() const { return !s_boxes.empty() && s_boxes.back().text == k_no_binding_text; }

    i32 pad_ = -1;
    u64 start_ = 0;
};

TEST_F(Capture, ABoundButtonIsStoredAndWorksAtOnce) {
    at(100, [this] { press(pad_, B); });
    EXPECT_EQ(capture("cross"), "b");
    ASSERT_EQ(titles(), std::vector<std::string>{"Map controller button"});   // no box on success
    EXPECT_EQ(s_boxes[0].text, "Bind cross.\nRelease the controller, then click Begin.\nPress the desired button or "
                               "move a stick. Escape cancels. Timeout: 15 seconds.");
    EXPECT_EQ(s_boxes[0].buttons, (std::vector<std::string>{"Begin", "Cancel"}));
    EXPECT_EQ(on_disk(("map." + guid_at(0) + ".cross").c_str()), "b");
    // The slot reads cross from B now, no longer from A.
    const InputPlayerSlot* slot = input_player_slot(0);
    // B is still held here. Buttons are active low, so a cleared 0x4000 bit means that cross is
    // pressed.
    EXPECT_EQ(input_gamepad_buttons(input_mapping_for_slot(slot), slot->gamepad, true, 0, 0) & 0x4000, 0);
    release_all(pad_);
    press(pad_, A);
    EXPECT_EQ(input_gamepad_buttons(input_mapping_for_slot(slot), slot->gamepad, true, 0, 0) & 0x4000, 0x4000);
}

// Something held at Begin, such as the button used to get there, must not be bound by accident.
// Letting go of one control is not enough: X released at 600 and pressed again at 700 is still
// ignored because the stick is tilted. Only after 800, with everything at rest, does a press
// count, so Y at 900 wins.
TEST_F(Capture, AControlHeldAtBeginCountsOnlyAfterEverythingWasReleased) {
    press(pad_, X);   // held while Begin is clicked
    at(500, [this] { tilt(pad_, LX, -30000); });
    at(600, [this] { press(pad_, X, false); });   // the stick still holds
    at(700, [this] { press(pad_, X); });
    at(800, [this] { release_all(pad_); });       // everything let go once
    at(900, [this] { press(pad_, Y); });
    EXPECT_EQ(capture(), "y");

    // Held the whole time: the capture runs out.
    s_boxes.clear();
    // Uses circle because cross already has "y" stored from the run above and would not read as
    // absent.
    press(pad_, X);
    EXPECT_EQ(capture("circle"), "<absent>");
    EXPECT_TRUE(said_nothing_saved());
}

TEST_F(Capture, SticksCountOnlyBeyondTheThreshold) {
    struct Case {
        int axis;
        i32 value;
        const char* want;
    };
    // The limit is exclusive and the same for both signs: 18000 is ignored and 18001 is taken. The
    // sign of the movement becomes the suffix, and the axis need not match the input being bound,
    // so a trigger can drive ls_left.
    const Case cases[] = {
        {LX, 18000, "<absent>"}, {LX, -18000, "<absent>"}, {LX, -18001, "leftx-"},
        {RY, 18001, "righty+"},  {LT, 18001, "lefttrigger+"},
    };
    for (const Case& c : cases) {
        // The result is read from the settings in memory, so a binding left by the previous case
        // would pass for this one's.
        host_port_ini().entries.clear();
        s_boxes.clear();
        s_timeline.clear();
        // A control still held from the previous case would make the capture wait for a full
        // release first.
        release_all(pad_);
        at(100, [this, &c] { tilt(pad_, c.axis, c.value); });
        EXPECT_EQ(capture("ls_left"), c.want) << c.axis << " at " << c.value;
    }
}

// The button order is SDL's own, in which Start comes before D-pad down. The fully tilted stick
// loses to either of them.
TEST_F(Capture, TheLowerButtonWinsAndButtonsBeatAxes) {
    at(100, [this] {
        // All three controls are set on the joystick before a single update, so they show up
        // together and the choice can't depend on which came first.
        SDL_Joystick* j = joy(pad_);
        SDL_JoystickSetVirtualAxis(j, LX, -32768);
        SDL_JoystickSetVirtualButton(j, DDOWN, 1);
        SDL_JoystickSetVirtualButton(j, START, 1);
        SDL_GameControllerUpdate();
    });
    EXPECT_EQ(capture(), "start");
}

// Every way of ending without a binding must look the same from outside: one closing box, nothing
// in memory and no ini file. What differs is when it ends, at once after the event at 100 ms or at
// the full 15000 ms.
TEST_F(Capture, EscapeALostPadAChangedPadAndTheTimeoutStoreNothing) {
    plug("Other Pad");
    const i32 other = instance_at(1);
    struct Case {
        const char* what;
        std::function<void()> act;
        u64 want_end;   // test-clock time the capture ended at
    };
    const Case cases[] = {
        {"escape",
         [this] {
             SDL_Event e{};
             e.type = SDL_KEYDOWN;
             e.key.keysym.sym = SDLK_ESCAPE;
             SDL_PushEvent(&e);
             press(pad_, A);   // pressed in the same poll: too late
         },
         100},
        {"timeout", [] {}, 15000},
        {"changed pad",
         [this, other] {
             // Another pad takes the slot mid-capture and is pressed.
             InputPlayerSlot* slot = input_player_slot(0);
             // The slot is closed, loses its saved device and is reopened on the other pad. The
             // press on that pad must not be stored for either of them.
             input_close_controllers();
             input_player_set_device(slot, "");
             slot->preferred_instance = other;
             input_open_controllers();
             press(other, A);
         },
         100},
        {"lost pad", [this] { unplug(input_player_slot(0)->instance_id); }, 100},
    };
    // The cases build on each other: after "changed pad" the slot belongs to the other pad, so
    // "lost pad" unplugs whatever the slot holds, and it goes last because that pad is gone
    // afterwards.
    for (const Case& c : cases) {
        release_all(pad_);
        release_all(other);
        s_boxes.clear();
        s_timeline.clear();
        const u64 begin = s_ticks;
        at(100, c.act);
        EXPECT_EQ(capture(), "<absent>") << c.what;
        EXPECT_EQ(s_ticks - begin, c.want_end) << c.what;
        EXPECT_EQ(titles(), (std::vector<std::string>{"Map controller button", "Brackwater"})) << c.what;
        EXPECT_TRUE(said_nothing_saved()) << c.what;
        EXPECT_FALSE(ini_written()) << c.what;
        // Events left over from this case would otherwise be waiting when the next capture starts
        // polling.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

// The capture reads the event queue itself, so a quit request arriving then would be lost to the
// main loop unless it is put back. It also ends the capture, so A pressed in the same step is not
// bound.
TEST_F(Capture, AWindowCloseIsPutBackAndTheBoxStillShown) {
    at(50, [this] {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        press(pad_, A);
    });
    EXPECT_EQ(capture(), "<absent>");
    EXPECT_TRUE(said_nothing_saved());
    SDL_Event e;
    // SDL_GETEVENT takes the event off the queue, which leaves none behind for the tear-down.
    ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 1);
}

TEST_F(Capture, TheTitleShowsTheCaptureAndComesBackAfterIt) {
    SDL_SetWindowTitle(window_, "Corvane - game");
    std::string during;
    // The title can only be seen while the capture is running, so it is read from inside the
    // timeline. RB, pressed straight after, ends the capture.
    at(30, [this, &during] {
        during = SDL_GetWindowTitle(window_);
        press(pad_, RB);
    });
    EXPECT_EQ(capture("r1"), "rightshoulder");
    EXPECT_EQ(during, "Bind r1 - press button / move stick (Esc cancels)");
    EXPECT_EQ(std::string(SDL_GetWindowTitle(window_)), "Corvane - game");
}

// A pad plugged in mid-capture must not end it or take over the slot; the press on the first pad
// still binds.
TEST_F(Capture, GamepadsPluggedInDuringACaptureReachTheEventLoopAfterIt) {
    at(100, [this] { plug("Late Pad"); });
    at(200, [this] { press(pad_, A); });
    EXPECT_EQ(capture(), "a");
    SDL_Event e;
    // The added event must remain queued, since it is what tells the main loop about the new pad.
    // Peeking leaves it there.
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEADDED), 1);
}

TEST_F(Capture, CancelAtBeginEndsWithoutAWord) {
    // capture() would queue Begin, so this test calls the menu function directly. Index 1 is
    // Cancel, and zero sleeps show that polling never started.
    answer({1});
    menu_capture_binding(0, "cross");
    EXPECT_EQ(titles(), std::vector<std::string>{"Map controller button"});
    EXPECT_EQ(s_sleeps, 0u);
}

TEST_F(Capture, TheMenuCapturesForTheChosenInput) {
    // The 100 ms count from here, but scripted boxes take no clock time, so the press still falls
    // inside the capture.
    at(100, [this] { press(pad_, DUP); });
    answer({0, 1, 6, 6, 6, 3, 0});   // page 4, rs_down, Begin
    testing::internal::CaptureStdout();
    menu_run_controller_menu();
    testing::internal::GetCapturedStdout();
    // Three Next pages lead to page 4, where index 3 is rs_down. A stick direction accepts a plain
    // button, here D-pad up.
    EXPECT_EQ(on_disk(("map." + guid_at(0) + ".rs_down").c_str()), "dpup");
    EXPECT_EQ(titles().back(), "Player 1");
}
