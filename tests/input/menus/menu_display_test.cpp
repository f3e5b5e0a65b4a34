// The message-box menus behind F1, F2, F5 and F9: what each box says, which
// port-ini keys each choice writes, what takes effect at once, and what a
// failed write or window-mode change leaves behind.
#include "tests/input/menus/menu_box_fixture.h"

using namespace input_test;

namespace {
// Takes the scancode from SDL's current layout, so the pushed event carries a keycode and scancode
// that belong together, as a real key press does.
int sc(i32 keycode) { return (int)SDL_GetScancodeFromKey(keycode); }

// The order matters: the answer scripts below name a button by its position here, so 0 opens
// Resolution preset, 4 opens Picture quality and 5 is Back.
const std::vector<std::string> k_display_buttons = {"Resolution preset", "Screen mode",     "Image fit",
                                                    "Refresh rate",      "Picture quality", "Back"};
// Builds the whole text of the top display box for a fill state of "On" or "Off", so a comparison
// covers the fixed lines as well as the state.
std::string display_text(const char* fill) {
    return std::string("Fill Screen: ") + fill +
           "\nFill Screen stretches the active image to the entire window.\n"
           "Aspect fit can leave bars. Resolution does not change the game camera.";
}
}  // namespace

TEST_F(MenuBoxes, FixedKeysOpenTheirBoxesOverTheGameWindow) {
    struct Case {
        i32 key;
        const char* title;
        // Just the start of the text: the F2 box goes on with the fill state, and the F9 box with
        // renderer, scale, settings path and SDL error, which other tests check in full.
        const char* text_start;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {SDLK_F1, "Game settings", "F1: Interface / settings\nF2: Display\nF8: Controllers and button mapping\n"
                                   "F9: Diagnostics\nF5: Cheat status\nChanges are saved separately for this game.",
         {"Display", "Controllers", "Diagnostics", "Close"}},
        {SDLK_F2, "Display settings", "Fill Screen: ", k_display_buttons},
        {SDLK_F5, "Brackwater", "Cheats are not implemented in this build.\nThis menu does not apply cheat codes.",
         {"OK"}},
        {SDLK_F8, "Controllers", "Select player", {"Player 1", "Player 2", "Back"}},
        {SDLK_F9, "Brackwater", "Native port diagnostics\nWindow: 64 x 64\n", {"OK"}},
    };
    for (const Case& c : cases) {
        s_boxes.clear();
        key(c.key, sc(c.key));
        // An ASSERT rather than an EXPECT, because the lines below index s_boxes[0] and would read
        // past an empty vector.
        ASSERT_EQ(s_boxes.size(), 1u) << c.title;   // closed without a button: nothing follows
        EXPECT_EQ(s_boxes[0].parent, window_) << c.title;
        EXPECT_EQ(s_boxes[0].title, c.title);
        // With a start position of 0, rfind can match at index 0 or not at all, which makes this a
        // prefix test.
        EXPECT_EQ(s_boxes[0].text.rfind(c.text_start, 0), 0u) << s_boxes[0];
        EXPECT_EQ(s_boxes[0].buttons, c.buttons) << c.title;
        // The settle must be armed even when the box was closed without a choice, since the key or
        // button that closed it may still be down when the game reads input again.
        EXPECT_TRUE(input_release_pending()) << c.title;
    }
}

// Runs the F1 box directly, without a key event. Choices 0 and 1 lead to further menus, 2 shows
// the path of the ini in a box of its own, and 3 (Close) and -1 (closed) end there.
TEST_F(MenuBoxes, GameSettingsLeadsToTheOtherMenusOrTheSettingsPath) {
    struct Case {
        i32 choice;
        std::vector<std::string> then;   // the boxes that follow the Game settings box
    };
    const Case cases[] = {
        {0, {"Display settings"}}, {1, {"Controllers"}}, {2, {"Brackwater"}}, {3, {}}, {-1, {}},
    };
    for (const Case& c : cases) {
        s_boxes.clear();
        // One answer is queued, so a box that follows is closed unanswered. The exact title list
        // then also shows that Game settings does not come back after it.
        answer({c.choice});
        menu_run_game_settings();
        std::vector<std::string> want = {"Game settings"};
        want.insert(want.end(), c.then.begin(), c.then.end());
        EXPECT_EQ(titles(), want) << "choice " << c.choice;
        if (c.choice == 2) EXPECT_EQ(s_boxes.back().text, "Settings file:\n" + ini_path());
    }
}

TEST_F(MenuBoxes, DiagnosticsNameWindowRendererScaleSettingsAndTheLastSdlError) {
    struct Case {
        bool window;
        bool opengl;
        i32 scale;
        const char* want_window;
        const char* want_renderer;
    };
    const Case cases[] = {
        {true, true, 5, "64 x 64", "OpenGL"},
        {false, false, 1, "0 x 0", "Software fallback"},
    };
    for (const Case& c : cases) {
        // The host hooks are plain function pointers, so their lambdas cannot capture c. A static
        // pointer needs no capture; it is one object for the whole loop and is therefore set again
        // on each pass.
        static const Case* s_case;
        s_case = &c;
        // Starts from the installed hooks and replaces three, so everything else the menu asks of
        // its host keeps working.
        MenuHostOps ops = menu_host();
        ops.window = [] { return s_case->window ? host_game_window() : nullptr; };
        ops.opengl_active = [] { return s_case->opengl; };
        ops.internal_scale = [] { return s_case->scale; };
        menu_install_host(&ops);
        s_boxes.clear();
        // SDL keeps the last error until another replaces it. Setting it right before the call
        // makes the final line of the box predictable.
        SDL_SetError("last thing that failed");
        menu_show_diagnostics();
        ASSERT_EQ(s_boxes.size(), 1u);
        EXPECT_EQ(s_boxes[0].text, std::string("Native port diagnostics\nWindow: ") + c.want_window +
                                       "\nRenderer: " + c.want_renderer + "\nInternal scale: " +
                                       std::to_string(c.scale) + "x\nSettings: " + ini_path() +
                                       "\nSDL: last thing that failed");
        // Without a game window the box must still open, with no parent and a size of 0 x 0.
        EXPECT_EQ(s_boxes[0].parent, c.window ? window_ : nullptr);
    }
}

// A preset is stored as four separate keys that have to agree. Button 2, for example, gives
// resolution 1440p, width 3440, height 1440 and aspect 21:9.
TEST_F(MenuBoxes, ResolutionPresetsWriteAllFourKeysAndBridgeTheAspectAtOnce) {
    struct Case {
        i32 button;
        const char* resolution;
        const char* width;
        const char* height;
        const char* aspect;
    };
    const Case cases[] = {
        {0, "1080p", "1920", "1080", "16:9"},
        {1, "1440p", "2560", "1440", "16:9"},
        {2, "1440p", "3440", "1440", "21:9"},   // told apart from 1440p 16:9 by width and aspect only
        {3, "4k", "3840", "2160", "16:9"},
    };
    for (const Case& c : cases) {
        s_boxes.clear();
        // The first 0 opens Resolution preset, the second answer picks the preset and the last 0
        // presses OK on the saved box. The top box then returns, finds no answer left and ends the
        // run.
        answer({0, c.button, 0});
        menu_run_display_settings();
        EXPECT_EQ(titles(), (std::vector<std::string>{"Display settings", "Resolution preset", "Brackwater",
                                                      "Display settings"}));
        EXPECT_EQ(s_boxes[1].buttons,
                  (std::vector<std::string>{"1080p 16:9", "1440p 16:9", "1440p 21:9", "4K 16:9", "Cancel"}));
        EXPECT_EQ(s_boxes[2].text, k_saved_text);
        EXPECT_EQ(on_disk("resolution"), c.resolution);
        EXPECT_EQ(on_disk("width"), c.width);
        EXPECT_EQ(on_disk("height"), c.height);
        EXPECT_EQ(on_disk("aspect"), c.aspect);
        // Aspect and resolution must also reach the environment during this run, not just the
        // file.
        EXPECT_EQ(env("PS1_OSTRAND_OUTPUT_ASPECT"), c.aspect);
        EXPECT_EQ(env("PSX_INTERNAL_RESOLUTION"), c.resolution);
    }
}

TEST_F(MenuBoxes, CancelBackAndClosedBoxesChangeNothing) {
    // Each script leaves one submenu without a choice; the top box follows.
    const std::vector<std::vector<i32>> scripts = {
        {0, 4}, {0, -1}, {1, 3}, {1, -1}, {2, 4}, {2, -1}, {3, 8}, {3, -1}, {4, 5}, {4, -1},
        {4, 0, 3}, {4, 1, -1}, {4, 3, 2}, {4, 4, 3},
    };
    for (const std::vector<i32>& script : scripts) {
        s_boxes.clear();
        s_answers.assign(script.begin(), script.end());
        s_answers.push_back(5);   // Back
        menu_run_display_settings();
        EXPECT_EQ(s_boxes.back().title, "Display settings");
        // Each scripted answer uses up one box and the final Back uses one more. {4, 0, 3} gives
        // Display settings, Picture quality, Antialiasing, Display settings: four boxes. A saved
        // or failure box would raise the count, and so would a return to Picture quality instead
        // of the top.
        EXPECT_EQ(s_boxes.size(), script.size() + 1);
    }
    // Checked once after all the scripts: nothing clears the map in between, so a change made by
    // any one of them would still show here.
    EXPECT_TRUE(host_port_ini().entries.empty());
    EXPECT_FALSE(ini_written());
    EXPECT_EQ(host_fullscreen_mode(), 0);
}

TEST_F(MenuBoxes, ImageFitBridgesAtOnceAndTheTopBoxFollowsTheEnvironment) {
    // A value that no button writes, so the first case proves that Original proportions replaces
    // what was stored.
    host_port_ini().entries["aspect"] = "4:3";
    struct Case {
        i32 button;
        const char* fill;
        const char* aspect;
    };
    // The cases build on one another and must stay in this order: a Fill Screen case expects the
    // aspect that the case before it stored.
    const Case cases[] = {
        {1, "0", "native"},
        {0, "1", "native"},   // Fill Screen leaves the aspect as it was
        {2, "0", "16:9"},
        {0, "1", "16:9"},
        {3, "0", "21:9"},
    };
    // The map holds no fill key yet, so the "On" expected in the first top box can come from the
    // environment alone.
    env_set("PS1_OSTRAND_FILL_SCREEN", "1");
    for (const Case& c : cases) {
        // Read before the menu runs, because the choice changes the variable that the first top
        // box shows.
        const std::string before = env("PS1_OSTRAND_FILL_SCREEN") == "1" ? "On" : "Off";
        s_boxes.clear();
        answer({2, c.button});
        menu_run_display_settings();
        // No box on success: the top box comes straight back, with the new state.
        ASSERT_EQ(titles(), (std::vector<std::string>{"Display settings", "Image fit", "Display settings"}));
        EXPECT_EQ(s_boxes[0].text, display_text(before.c_str()));
        EXPECT_EQ(s_boxes[2].text, display_text(c.fill[0] == '1' ? "On" : "Off")) << c.button;
        EXPECT_EQ(s_boxes[1].buttons, (std::vector<std::string>{"Fill Screen", "Original proportions", "Fit 16:9",
                                                                "Fit 21:9", "Cancel"}));
        EXPECT_EQ(on_disk("fill"), c.fill);
        EXPECT_EQ(on_disk("aspect"), c.aspect);
        EXPECT_EQ(env("PS1_OSTRAND_FILL_SCREEN"), c.fill);
        EXPECT_EQ(env("PS1_OSTRAND_OUTPUT_ASPECT"), c.aspect);
    }
}

TEST_F(MenuBoxes, RefreshRatesWriteTheRateAndExclusiveFullscreenExceptDesktop) {
    const char* const rates[] = {"0", "60", "120", "144", "165", "180", "200", "240"};
    // Button i stands for rates[i], and 0 is the desktop rate. Button 2, for example, stores
    // refresh 120 and fullscreen 2, while button 0 leaves fullscreen as it was.
    for (i32 i = 0; i < 8; ++i) {
        // Seeded again on every pass, since a fixed rate overwrites it with 2. Starting from 1 is
        // what makes "left alone" and "set to exclusive" distinguishable.
        host_port_ini().entries["fullscreen"] = "1";
        s_boxes.clear();
        answer({3, i, 0});
        menu_run_display_settings();
        ASSERT_EQ(titles(), (std::vector<std::string>{"Display settings", "Refresh rate", "Brackwater",
                                                      "Display settings"}));
        EXPECT_EQ(s_boxes[2].text, k_saved_text);
        EXPECT_EQ(on_disk("refresh"), rates[i]);
        EXPECT_EQ(on_disk("fullscreen"), i == 0 ? "1" : "2") << rates[i];
        EXPECT_EQ(env("PS1_OSTRAND_REFRESH_HZ"), "<unset>");   // next launch only
    }
    // The stored exclusive mode waits for the next launch too: the live window is still windowed
    // after all eight choices.
    EXPECT_EQ(host_fullscreen_mode(), 0);
}

TEST_F(MenuBoxes, PictureSettingsWriteTheirKeyAndValue) {
    struct Setting {
        const char* title;
        const char* key;
        std::vector<std::string> buttons;
        std::vector<std::string> values;
    };
    // The rows follow the button order of the Picture quality box, because the row index is also
    // the answer that opens the setting. Values line up with the buttons but leave out Cancel, and
    // they are not always the button index: xBR is button 2 and stores 3, Adaptive is button 2 and
    // stores -1.
    const Setting settings[] = {
        {"Antialiasing", "aa", {"Off", "FXAA", "FXAA high quality", "Cancel"}, {"off", "fxaa", "fxaa_hq"}},
        {"Texture filtering", "filter", {"Nearest", "Bilinear", "xBR", "Cancel"}, {"0", "1", "3"}},
        {"VSync", "vsync", {"Off", "On", "Adaptive", "Cancel"}, {"0", "1", "-1"}},
        {"Color style", "style", {"Neutral", "Crisp and vibrant", "Cancel"}, {"neutral", "vibrant"}},
        {"Bloom", "bloom", {"Off", "Subtle", "Medium", "Cancel"}, {"0", "0.1", "0.25"}},
    };
    for (i32 s = 0; s < 5; ++s) {
        const Setting& set = settings[s];
        for (i32 o = 0; o < (i32)set.values.size(); ++o) {
            s_boxes.clear();
            // Four answers: Picture quality, the setting, the option, then OK on the saved box.
            // {4, 1, 2, 0} picks xBR and must leave filter = 3 on disk.
            answer({4, s, o, 0});
            menu_run_display_settings();
            ASSERT_EQ(titles(), (std::vector<std::string>{"Display settings", "Picture quality", set.title,
                                                          "Brackwater", "Display settings"}));
            EXPECT_EQ(s_boxes[1].buttons, (std::vector<std::string>{"Antialiasing", "Texture filtering", "VSync",
                                                                    "Color style", "Bloom", "Back"}));
            EXPECT_EQ(s_boxes[2].text, "Choose");
            EXPECT_EQ(s_boxes[2].buttons, set.buttons);
            EXPECT_EQ(on_disk(set.key), set.values[(size_t)o]) << set.title << " " << o;
        }
    }
    EXPECT_EQ(env("PSX_AA_MODE"), "<unset>");   // next launch only
}

TEST_F(MenuBoxes, WindowedBecomesThePreferenceSoTheFullscreenKeyEntersBorderless) {
    // Starts from exclusive, so the 0 expected after choosing Windowed has to come from that
    // choice.
    menu_set_preferred_fullscreen_mode(2);
    // A successful mode change opens no box of its own, so there is no third answer for an OK.
    answer({1, 2});   // Exclusive fullscreen
    menu_run_display_settings();
    EXPECT_EQ(host_fullscreen_mode(), 2);
    EXPECT_EQ(menu_preferred_fullscreen_mode(), 2);
    EXPECT_EQ(on_disk("fullscreen"), "2");

    s_boxes.clear();
    answer({1, 0});   // Windowed
    menu_run_display_settings();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Display settings", "Screen mode", "Display settings"}));
    EXPECT_EQ(s_boxes[1].buttons,
              (std::vector<std::string>{"Windowed", "Borderless fullscreen", "Exclusive fullscreen", "Cancel"}));
    EXPECT_EQ(host_fullscreen_mode(), 0);
    // The preference now names windowed, which is no mode the toggle could enter. The key press
    // below shows that it falls back to borderless, mode 1.
    EXPECT_EQ(menu_preferred_fullscreen_mode(), 0);
    EXPECT_EQ(on_disk("fullscreen"), "0");
    EXPECT_EQ(env("PS1_OSTRAND_FILL_SCREEN"), "<unset>");   // no bridge run

    key(SDLK_RETURN, sc(SDLK_RETURN), KMOD_LALT);   // the Fullscreen key
    EXPECT_EQ(host_fullscreen_mode(), 1);
}

TEST_F(MenuBoxes, AFailedModeChangeShowsSdlsErrorAndStoresNothing) {
    MenuHostOps ops = menu_host();
    // Stands in for a display that rejects the mode: it leaves its reason in SDL's error and
    // returns -1, and the menu must show that reason word for word.
    ops.apply_fullscreen_mode = [](SDL_Window*, i32) {
        SDL_SetError("display refused the mode");
        return -1;
    };
    menu_install_host(&ops);
    menu_set_preferred_fullscreen_mode(1);
    answer({1, 2, 0});
    menu_run_display_settings();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Display settings", "Screen mode", "Brackwater", "Display settings"}));
    EXPECT_EQ(s_boxes[2].text, "display refused the mode");
    // The choice was exclusive, mode 2. Keeping 1 shows that the preference, like the map and the
    // file, changes after the window has accepted the mode and not before.
    EXPECT_EQ(menu_preferred_fullscreen_mode(), 1);
    EXPECT_EQ(in_memory("fullscreen"), "<absent>");
    EXPECT_FALSE(ini_written());
}

// The folder of the ini cannot be made (a file stands where it should be):
// the write fails, the map keeps the change, and a later write that works
// stores it with its own.
TEST_F(MenuBoxes, AFailedWriteSaysSoAndALaterWriteStoresTheKeptChange) {
    const fs::path blocked = dir_ / "blocked";
    write("blocked", "a file, not a folder");
    // The ini's parent is now a regular file, so neither the folder nor the file inside it can be
    // created.
    host_port_ini().path = (blocked / "ostrand-port.ini").string();

    answer({2, 1, 0});   // Original proportions, then OK on the failure box
    menu_run_display_settings();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Display settings", "Image fit", "Brackwater", "Display settings"}));
    EXPECT_EQ(s_boxes[2].text, MENU_SAVE_FAILED_TEXT);
    EXPECT_EQ(in_memory("aspect"), "native");
    EXPECT_EQ(env("PS1_OSTRAND_OUTPUT_ASPECT"), "native");   // shown already, stored later

    s_boxes.clear();
    answer({4, 2, 1, 0});   // VSync On: its success box names the save
    menu_run_display_settings();
    // Index 3, not 2, because Picture quality adds a box on the way: Display settings, Picture
    // quality, VSync, then the result.
    EXPECT_EQ(s_boxes[3].text, MENU_SAVE_FAILED_TEXT);

    // Puts a real folder where the file stood, so the unchanged ini path becomes writable.
    fs::remove(blocked);
    fs::create_directory(blocked);
    s_boxes.clear();
    answer({3, 1, 0});   // 60 Hz
    menu_run_display_settings();
    EXPECT_EQ(s_boxes[2].text, k_saved_text);
    // Reads the file into a fresh object. Comparing the live map instead would pass even if the
    // file had missed the earlier changes.
    PortIniSettings stored;
    host_read_port_ini(&stored, host_port_ini().path);
    // The one good write carries all three choices: aspect and fill from Original proportions,
    // vsync from the second failed save, and refresh with fullscreen 2 from the 60 Hz choice.
    EXPECT_EQ(stored.entries, (std::map<std::string, std::string>{
                                  {"aspect", "native"}, {"fill", "0"}, {"fullscreen", "2"}, {"refresh", "60"},
                                  {"vsync", "1"}}));
}

// The host's own box never opens where nobody could close it: on the dummy
// video driver it gives -1 at once, like a closed box.
TEST_F(MenuBoxes, TheHostBoxRefusesWithoutAScreen) {
    // Removes the recording box, so the first call below goes to the host's own box. The second
    // calls that box directly, with no parent and no buttons, and must be refused in the same way.
    menu_install_box(nullptr);
    EXPECT_EQ(menu_show_choice("Brackwater", "nobody sees this", {"OK"}), -1);
    EXPECT_EQ(menu_box_show_sdl(nullptr, "Brackwater", "nor this", nullptr, 0), -1);
}
