// Precedence of the configuration hand-over: game.toml, then the values
// present in settings.toml, then the mod-owned clamps, then the environment.
#include "app/options/config_handover.h"
#include "app/options/paths.h"
#include "app/options/run_options.h"
#include "app/startup/startup_env.h"
#include "config/game_config.h"
#include "config/settings.h"
#include "core/abi/cpu_context.h"
#include "core/time/clock_scale.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/ws_sites/ws_sites.h"
#include "platform/switches.h"
#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Binary mode keeps the line ends as stored, so callers compare the exact bytes.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A name listed twice keeps its last value.
StartupEnv env_of(std::initializer_list<std::pair<const char*, const char*>> values) {
    StartupEnv env;
    for (const auto& v : values) env.values[v.first] = v.second;
    return env;
}

struct Outputs {
    std::string out, err;
};

// The game.toml the hand-over names (the GTE reads its [video] fov_scale).
std::string g_game_toml_text = "[game]\n";
// The file is rewritten on each call, so a test changes what the next hand-over reads by setting
// g_game_toml_text first. The path itself is fixed by the first call. The unnamed stream closes at
// the end of its statement, so the text is on disk before the path is returned.
fs::path game_toml_path() {
    static const fs::path path = fs::path(test_temp_dir("config_handover")) / "game.toml";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << g_game_toml_text;
    return path;
}

// The whole hand-over as start-up runs it, with the printed lines.
Outputs hand_over(RunOptions* o, const GameConfig* g, const UserSettings& u, const StartupEnv& env,
                  HandoverCli cli = HandoverCli()) {
    // The file has to exist before the game configuration is taken, because the path is passed
    // along with it.
    const fs::path game_toml = game_toml_path();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    if (g)
        host_take_game_config(o, *g, game_toml, env);
    else
        host_take_no_game_config(o);
    // Each step may overwrite the one before, so the order is the precedence. If the clamps ran
    // last, PSX_FRAME_INTERPOLATION_FPS=120 would end as 0 instead of 120. A null g also reaches
    // this call, which therefore has to work without a game configuration.
    host_take_user_settings(o, u, g, env, cli);
    host_clamp_mod_owned(o);
    host_take_env_overrides(o, env);
    Outputs r;
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}
}  // namespace

// Some fields are set only in the game configuration, some only in the settings, and renderer and
// scanline strength in both with different values, so each result shows which layer it came from.
TEST(ConfigHandover, SettingsOverGameConfigOverDefaults) {
    GameConfig g;
    g.name = "Test Game";
    g.id = "SLUS-00001";
    g.runtime.renderer = 0;
    g.runtime.supersampling = 3;
    g.runtime.internal_resolution = 1080;
    g.runtime.scanline_strength = 0.25;
    g.runtime.vsync = 0;
    g.runtime.texture_filtering = 1;
    g.runtime.audio_buffer_ms = 90;

    UserSettings u;
    // The flag, not the value, marks a setting as present. Without it a player's choice of
    // renderer 0 could not be told from no choice at all.
    u.renderer = 1, u.renderer_set = true;
    u.scanline_strength = 0.75, u.scanline_strength_set = true;
    u.frequency = 48000, u.frequency_set = true;
    u.fullscreen = 2, u.fullscreen_set = true;

    RunOptions o;
    Outputs r = hand_over(&o, &g, u, StartupEnv());
    EXPECT_TRUE(contains(r.out, "corvane: loaded game config " + game_toml_path().string() + " (Test Game, SLUS-00001)\n"))
        << r.out;
    EXPECT_EQ(o.renderer, 1);              // settings
    EXPECT_EQ(o.scanline_strength, 0.75);  // settings
    EXPECT_EQ(o.audio_frequency, 48000);   // settings only
    EXPECT_EQ(o.fullscreen, 2);
    EXPECT_EQ(o.requested_scale, 3);       // game configuration
    EXPECT_EQ(o.internal_resolution, 1080);
    EXPECT_EQ(o.vsync, 0);
    EXPECT_EQ(o.texture_filter, 1);
    EXPECT_EQ(o.audio_buffer_ms, 90);
    EXPECT_EQ(o.window_width, 0);          // the game's 0 means "not configured"

    // The player's own supersampling drops the resolution the game configured.
    u.supersampling = 2, u.supersampling_set = true;
    // A fresh record for each run keeps a value left by the previous hand-over from passing as a
    // result.
    RunOptions o2;
    hand_over(&o2, &g, u, StartupEnv());
    EXPECT_EQ(o2.requested_scale, 2);
    EXPECT_EQ(o2.internal_resolution, 0);
    // A resolution the player sets is not dropped along with the game's: the -1 comes through,
    // neither 1080 nor the 0 of the run before.
    u.internal_resolution = -1, u.internal_resolution_set = true;
    RunOptions o3;
    hand_over(&o3, &g, u, StartupEnv());
    EXPECT_EQ(o3.internal_resolution, -1);

    // Without a game configuration: the record's own defaults.
    RunOptions o4;
    // The null configuration takes the other branch of hand_over(), so the "loaded game config"
    // line must be absent as well.
    r = hand_over(&o4, nullptr, UserSettings(), StartupEnv());
    EXPECT_EQ(o4.global_deadzone, -1);
    EXPECT_EQ(o4.pad_deadzone[0], 3277);
    EXPECT_EQ(o4.audio_buffer_ms, 180);
    EXPECT_EQ(o4.display_name, "Corvane");
    EXPECT_FALSE(contains(r.out, "loaded game config"));
}

TEST(ConfigHandover, VulkanOnlyWhenTheGameOffersIt) {
    UserSettings u;
    u.renderer = 2, u.renderer_set = true;
    // offer_vulkan is left at its default, which must be off: the requested 2 then becomes 1 and a
    // line says so.
    GameConfig g;
    RunOptions o;
    Outputs r = hand_over(&o, &g, u, StartupEnv());
    EXPECT_EQ(o.renderer, 1);
    EXPECT_TRUE(contains(r.out, "corvane: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                                "using OpenGL.\n"));
    g.runtime.offer_vulkan = true;
    RunOptions o2;
    r = hand_over(&o2, &g, u, StartupEnv());
    EXPECT_EQ(o2.renderer, 2);   // the renderer choice turns it into OpenGL later, with its own line
    EXPECT_FALSE(contains(r.out, "settings requested Vulkan"));
}

// A refused value does not reset the scale; whatever the layer below gave stays. "2.5x" over a
// setting of 1.25 leaves 1.25, while an empty variable with no setting leaves the default 1.0.
TEST(ConfigHandover, FieldOfViewScale) {
    struct Case {
        const char* what;
        bool settings_set;
        double settings;
        const char* env;   // null: unset
        double want;
        // Searched for as a part of the output, so a row may give just the start of the line.
        const char* message;   // on standard error, or null
    };
    // The range excludes 0 and includes 8: 0 and 9 are refused, 8 is taken. After the number a
    // blank is accepted but a letter is not, and 1e999, beyond the range of a double, is refused.
    const Case cases[] = {
        {"settings 0", true, 0.0, nullptr, 1.0, "corvane: settings.toml [video] fov_scale 0 ignored (must be > 0 and <= 8)\n"},
        {"settings 9", true, 9.0, nullptr, 1.0, "corvane: settings.toml [video] fov_scale 9 ignored"},
        {"settings 8", true, 8.0, nullptr, 8.0, nullptr},
        {"settings 1.25", true, 1.25, nullptr, 1.25, nullptr},
        {"env 2.5x", true, 1.25, "2.5x", 1.25, "corvane: PSX_GTE_FOV_SCALE=\"2.5x\" ignored (must be a number > 0 and <= 8)\n"},
        {"env 2.5 blank", true, 1.25, "2.5 ", 2.5, nullptr},
        {"env over game", false, 0.0, "3", 3.0, nullptr},
        {"env empty", false, 0.0, "", 1.0, "PSX_GTE_FOV_SCALE=\"\" ignored"},
        {"env 0", false, 0.0, "0", 1.0, "PSX_GTE_FOV_SCALE=\"0\" ignored"},
        {"env 1e999", false, 0.0, "1e999", 1.0, "PSX_GTE_FOV_SCALE=\"1e999\" ignored"},
    };
    for (const Case& c : cases) {
        UserSettings u;
        u.fov_scale = c.settings;
        u.fov_scale_set = c.settings_set;
        StartupEnv env;
        // A null leaves the variable out altogether. That differs from an empty text, which counts
        // as a bad value and brings a message.
        if (c.env) env.values["PSX_GTE_FOV_SCALE"] = c.env;
        GameConfig g;
        RunOptions o;
        Outputs r = hand_over(&o, &g, u, env);
        EXPECT_EQ(o.fov_scale, c.want) << c.what;
        // Rows without a message check that neither source complained: the settings line spells
        // the name in small letters, the environment line in capitals.
        if (c.message)
            EXPECT_TRUE(contains(r.err, c.message)) << c.what << ": " << r.err;
        else
            EXPECT_FALSE(contains(r.err, "fov_scale") || contains(r.err, "FOV_SCALE")) << c.what << ": " << r.err;
    }
    // The game configuration's own scale, under the settings'.
    g_game_toml_text = "[video]\nfov_scale = 2\n";
    UserSettings u;
    GameConfig g;
    RunOptions o;
    Outputs r = hand_over(&o, &g, u, StartupEnv());
    // Neither g nor u holds a scale here, so the 2 can come only from the file that hand_over()
    // has just rewritten.
    EXPECT_EQ(o.fov_scale, 2.0) << r.err;
    u.fov_scale = 1.25, u.fov_scale_set = true;
    RunOptions o2;
    hand_over(&o2, &g, u, StartupEnv());
    EXPECT_EQ(o2.fov_scale, 1.25);
    // The text is shared by all hand-overs in this process; left as it was, the scale of 2 would
    // leak into later tests.
    g_game_toml_text = "[game]\n";
}

TEST(ConfigHandover, ModOwnedFeaturesAndTheEnvironmentAfterThem) {
    UserSettings u;
    u.frame_interpolation = true, u.frame_interpolation_set = true;
    u.frame_interpolation_fps = 120, u.frame_interpolation_fps_set = true;
    u.auto_skip_fmv = true, u.auto_skip_fmv_set = true;
    // One flag covers both halves of the ratio.
    u.aspect_w = 16, u.aspect_h = 9, u.aspect_ratio_set = true;
    GameConfig g;
    RunOptions o;
    Outputs r = hand_over(&o, &g, u, StartupEnv());
    EXPECT_FALSE(o.frame_interpolation);
    EXPECT_EQ(o.frame_interpolation_fps, 0);
    EXPECT_FALSE(o.auto_skip_fmv);
    EXPECT_EQ(o.aspect_w, 4);
    EXPECT_EQ(o.aspect_h, 3);
    EXPECT_TRUE(contains(r.out, "corvane: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n"));
    EXPECT_TRUE(contains(r.out, "corvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"));
    EXPECT_TRUE(contains(r.out, "corvane: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"));

    struct Case { const char* fps; i32 want; };
    // 90 is the lowest rate taken here: 89 and 60 give 0. The settings ask for 120, but the clamp
    // has already put that to 0 when the environment is read, so a refused rate leaves 0 and not
    // 120.
    for (const Case& c : {Case{"60", 0}, Case{"0", 0}, Case{"120", 120}, Case{"90", 90}, Case{"89", 0}}) {
        RunOptions e;
        hand_over(&e, &g, u, env_of({{"PSX_FRAME_INTERPOLATION_FPS", c.fps}, {"PSX_FRAME_INTERPOLATION", "1"}}));
        EXPECT_EQ(e.frame_interpolation_fps, c.want) << c.fps;
        EXPECT_TRUE(e.frame_interpolation) << c.fps;   // the environment acts after the clamp
    }

    RunOptions e;
    // Starting from empty settings takes the clamped features out of play. What follows sets plain
    // options one way in the settings and the other way in the environment.
    u = UserSettings();
    u.low_latency_input = true, u.low_latency_input_set = true;
    u.vsync = 1, u.vsync_set = true;
    // The switch counts as on for "2", not just for "1", and the vsync value keeps its sign.
    hand_over(&e, &g, u, env_of({{"PSX_LOW_LATENCY_INPUT", "0"}, {"PSX_VSYNC", "-1"}, {"PSX_SMOOTH_60FPS", "2"}}));
    EXPECT_FALSE(e.low_latency_input);
    EXPECT_EQ(e.vsync, -1);
    EXPECT_TRUE(e.smooth_60fps);
}

TEST(ConfigHandover, HotkeyCodes) {
    struct Case { i32 code; i32 want; };
    // The rows sit on the edges of the accepted codes: 26 is taken and 27 refused, 100 and 111 are
    // taken while 99 and 112 are refused. A chord is 1000 plus a mask of button bits, so 1000
    // itself would be a chord without a button and is refused, while 1001 is the first real one.
    const Case cases[] = {{50, 1272}, {0, 0}, {1, 1}, {26, 26}, {27, 1272}, {99, 1272},
                          {100, 100}, {111, 111}, {112, 1272}, {1000, 1272}, {1001, 1001}, {2040, 2040}};
    GameConfig g;
    for (const Case& c : cases) {
        UserSettings u;
        u.rewind_pad = c.code, u.rewind_pad_set = true;
        u.fast_forward_toggle_pad = c.code, u.fast_forward_toggle_pad_set = true;
        RunOptions o;
        hand_over(&o, &g, u, StartupEnv());
        EXPECT_EQ(o.hotkey_rewind, c.want) << c.code;
        // Both hotkeys get the same code but fall back differently: a refused 27 gives 1272 for
        // rewind and 0 for the toggle. Reading a wanted 1272 as "refused" works only while no row
        // uses 1272 as its code.
        EXPECT_EQ(o.hotkey_fast_forward_toggle, c.want == 1272 ? 0 : c.want) << c.code;
        // These two have no setting in u, so they must keep their own defaults whatever code the
        // row gives.
        EXPECT_EQ(o.hotkey_save_state_menu, 2040);
        EXPECT_EQ(o.hotkey_fast_forward, 1528);
    }
    // A direct shortcut of the game configuration: a one-button chord.
    g.runtime.direct_shortcut = "fast_forward";
    g.runtime.direct_shortcut_button = "leftshoulder";
    RunOptions o;
    Outputs r = hand_over(&o, &g, UserSettings(), StartupEnv());
    // The left shoulder is bit 9, so the code is 1000 + 512 = 1512, in place of the default 1528.
    EXPECT_EQ(o.hotkey_fast_forward, 1000 + (1 << 9));
    g.runtime.direct_shortcut = "pause";
    // The record is used again here because only the message is examined.
    r = hand_over(&o, &g, UserSettings(), StartupEnv());
    EXPECT_TRUE(contains(r.err, "corvane: [controller] direct_shortcut 'pause' / button 'leftshoulder' not recognised; "
                                "ignored\n"))
        << r.err;
}

TEST(ConfigHandover, PathsBesideTheExecutable) {
    const fs::path base = fs::path(test_temp_dir("handover")) / "base dir";
    fs::create_directories(base);
    // Relative paths in the settings are resolved against this folder. The blank in its name
    // checks that such a path survives whole.
    host_override_executable_dir(base);
    UserSettings u;
    u.bios_path = "bios/mine.bin", u.bios_path_set = true;
    u.disc_path = "/abs/disc.cue", u.disc_path_set = true;
    u.memcard_dir = "cards", u.memcard_dir_set = true;
    u.memcard_card1 = "cards/one.mcd", u.memcard_card1_set = true;

    RunOptions o;
    // The record starts with the built-in path and no BIOS marked as given, so the hand-over has
    // to replace the path and also raise bios_given.
    o.bios_path = "bios/OpenBIOS.BIN";
    hand_over(&o, nullptr, u, StartupEnv());
    EXPECT_EQ(o.bios_path, (base / "bios/mine.bin").string());
    EXPECT_TRUE(o.bios_given);
    EXPECT_EQ(o.configured_disc, "/abs/disc.cue");   // a path starting with '/' is absolute
    // The memory card folder of the settings ends up in state_dir, while a single card's file has
    // its own entry in card_path.
    EXPECT_EQ(o.state_dir, (base / "cards").string());
    EXPECT_EQ(o.card_path[0], (base / "cards/one.mcd").string());

    // The command line's choices stay.
    RunOptions c;
    c.bios_path = "/cli/bios.bin";
    c.bios_given = true;
    HandoverCli cli;
    cli.bios_given = cli.disc_given = true;
    hand_over(&c, nullptr, u, StartupEnv(), cli);
    EXPECT_EQ(c.bios_path, "/cli/bios.bin");
    // The settings do name a disc, but disc_given keeps it out of the record, so the field stays
    // empty.
    EXPECT_EQ(c.configured_disc, "");

    // A selected disc of a two-disc list picks the configured path.
    GameConfig g;
    g.discs = {base / "SLUS_A.cue", base / "SLUS_B.cue"};
    u = UserSettings();
    // The selection counts from one: 2 picks the second entry of the list.
    u.disc_selected = 2, u.disc_selected_set = true;
    RunOptions d;
    hand_over(&d, &g, u, StartupEnv());
    EXPECT_EQ(d.configured_disc, (base / "SLUS_B.cue").string());
    EXPECT_EQ(d.disc_number, 2);
    // With one listed disc the number does not choose the path.
    g.discs = {base / "ONLY.cue"};
    // 3 lies beyond the one-entry list, and disc_selected_set is still true from above. The single
    // disc is used all the same, and the number in the record becomes 1.
    u.disc_selected = 3;
    RunOptions one;
    hand_over(&one, &g, u, StartupEnv());
    EXPECT_EQ(one.configured_disc, (base / "ONLY.cue").string());
    EXPECT_EQ(one.disc_number, 1);

    // The override outlives this test, so it is replaced by an empty path before the folder it
    // named is deleted.
    host_override_executable_dir(fs::path());
    fs::remove_all(base.parent_path());
}

TEST(ConfigHandover, ControllerModesAndTheLock) {
    GameConfig g;
    g.runtime.pad_modes_set = true;
    g.runtime.p1_pad_mode = 2;
    g.runtime.p2_pad_mode = 2;
    UserSettings u;
    // Modes are settled for each player separately. Player 1 has a mode in the settings, 1, which
    // beats the game's 2; player 2 has only a device there and so keeps the game's 2.
    u.pad_mode[0] = 1, u.pad_mode_set[0] = true;
    u.pad_device[1] = "keyboard", u.pad_device_set[1] = true;
    u.deadzone = 1000, u.deadzone_set = true;
    RunOptions o;
    hand_over(&o, &g, u, StartupEnv());
    EXPECT_EQ(o.pad_mode[0], 1);
    EXPECT_EQ(o.pad_mode[1], 2);
    EXPECT_EQ(o.pad_device[1], "keyboard");
    EXPECT_EQ(o.global_deadzone, 1000);
    EXPECT_TRUE(o.multitap_analog);

    g.runtime.lock_mode = true;
    // The settings are unchanged, yet player 1 goes back to the game's mode 2: under the lock a
    // player's choice of mode no longer counts. The lock also turns multitap_analog off.
    RunOptions locked;
    hand_over(&locked, &g, u, StartupEnv());
    EXPECT_EQ(locked.pad_mode[0], 2);
    EXPECT_EQ(locked.pad_mode[1], 2);
    EXPECT_FALSE(locked.multitap_analog);
}

TEST(ConfigHandover, RuntimeValuesOfTheGameConfiguration) {
    GameConfig g;
    // The region floor defaults to the end of the text without the top address bit: 0x80020000 +
    // 0x10000 = 0x80030000, which becomes 0x30000. In the same way text_image_lo becomes 0x20000,
    // and a floor of 0x80040000 from the environment becomes 0x40000.
    g.load_address = 0x80020000;
    g.text_size = 0x10000;
    g.runtime.idle_skip = true;
    g.runtime.guest_cycle_scale = 2;
    struct Case {
        const char* what;
        StartupEnv env;
        u32 floor, lo;
        bool idle;
        u32 divisor;
        const char* line;
    };
    // A refused floor or scale leaves the game's value: 0xFFFF keeps 0x30000 and a scale of 0
    // keeps 2. PSX_IDLE_SKIP takes over as soon as it is present: "yes" switches the feature off,
    // and "1", though it agrees with the game, still changes the printed line to name the
    // environment.
    const Case cases[] = {
        {"game only", StartupEnv(), 0x30000, 0x20000, true, 2, "corvane: idle_skip enabled\n"},
        {"environment", env_of({{"PSX_OVERLAY_REGION_FLOOR", "0x80040000"}, {"PSX_IDLE_SKIP", "yes"},
                                {"PSX_GUEST_CYCLE_SCALE", "3"}}),
         0x40000, 0x20000, false, 3, "corvane: idle_skip disabled (environment override)\n"},
        {"refused values", env_of({{"PSX_OVERLAY_REGION_FLOOR", "0xFFFF"}, {"PSX_IDLE_SKIP", "1"},
                                   {"PSX_GUEST_CYCLE_SCALE", "0"}}),
         0x30000, 0x20000, true, 2, "corvane: idle_skip enabled (environment override)\n"},
    };
    for (const Case& c : cases) {
        RunOptions o;
        Outputs r = hand_over(&o, &g, UserSettings(), c.env);
        EXPECT_EQ(o.overlay_region_floor, c.floor) << c.what;
        EXPECT_EQ(o.text_image_lo, c.lo) << c.what;
        EXPECT_EQ(o.idle_skip, c.idle) << c.what;
        // The scale is kept by the clock and not in the record, so it is read back from there.
        EXPECT_EQ(clock_get_divisor(), c.divisor) << c.what;
        EXPECT_TRUE(contains(r.out, c.line)) << c.what << ": " << r.out;
        char divisor_line[64];
        std::snprintf(divisor_line, sizeof divisor_line, "[timing] guest_cycle_scale %u (instructions", c.divisor);
        // The cycle-scale line is a warning-like note: standard error only.
        EXPECT_TRUE(contains(r.err, divisor_line)) << c.what << ": " << r.err;
        EXPECT_FALSE(contains(r.out, divisor_line)) << c.what << ": " << r.out;
    }
    // The divisor belongs to the whole process; later tests would otherwise run with the last
    // row's 2.
    clock_set_divisor(1);
}

// The precise-slice switch (PSX_PRECISE_SLICE, read into the switch record
// at start) arms the check translated game blocks make at their entry: the
// hand-over of the game configuration reads it, so the switch reaches the
// blocks without anyone else reading it.
TEST(ConfigHandover, PreciseSliceSwitchArmsTheBlockCheck) {
    const bool saved = runtime_switches.precise_slice;
    const GameConfig g;
    for (const bool on : {true, false}) {
        runtime_switches.precise_slice = on;
        // Set to the opposite of the expected value first, so the check passes only if the
        // hand-over writes the flag in both directions.
        precise_slice_armed = on ? 0 : 1;
        RunOptions o;
        hand_over(&o, &g, UserSettings(), StartupEnv());
        EXPECT_EQ(precise_slice_armed, on ? 1 : 0) << "switch " << on;
    }
    runtime_switches.precise_slice = saved;
    precise_slice_armed = 0;
}

// A settings.toml with a syntax error is moved aside, replacing an older
// copy, and the run goes on with the defaults.
// The widescreen patch-site lists reach the site tables; an over-long plain
// list is cut at 256 with one notice.
TEST(ConfigHandover, WidescreenSiteListsReachTheTables) {
    GameConfig g;
    // 300 addresses, four bytes apart. With the cap at 256, entry 255 is the last to become a site
    // and entry 256 the first left out.
    for (u32 i = 0; i < 300; ++i) g.cull_bias.push_back(0x80020000 + 4 * i);
    g.cull_bltz = {0x80030000};
    // Given in the uncached mirror 0xA0030010 and looked up below as 0x80030010. Both name the
    // same physical address, so the table has to match them without the top bits.
    g.cull_clip_edge_x_load = {0xA0030010};
    g.cull_clip_edge_width = 256;
    g.cull_keep = {CullKeepSite{0x80030020, 0x0109482A, 1}};
    g.cull_masked_reject = {CullMaskedRejectSite{0x80030024, 0x15000004, 0xFF}};
    g.signed_x_bounds = {SignedXBoundSite{0x80030028, 0x3C090140}};
    g.cull_w_imms = {256};
    g.backdrop_x = {0x80030030};
    g.local_viewport_width_sites = {0x80030034};
    g.cull_auto_screen_x = true;
    g.aspect_cone.sites = {AspectConeSite{0x80030040, 0x29020200, 512, 16, 8, 9, 10, true}};
    RunOptions o;
    const Outputs r = hand_over(&o, &g, UserSettings(), env_of({}));
    const std::string line = "[widescreen] bias_sites: 300 sites exceed the interpreter cap of 256; sites past the "
                             "cap stay vanilla in interpreted code\n";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    // The first and the last occurrence are at the same place only if the line was printed once.
    // The check before this one rules out that both searches failed.
    EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << "once";
    // The record o is not examined: the lists go to tables outside it, which the ws_ functions
    // read.
    EXPECT_TRUE(ws_is_bias_site(0x80020000 + 4 * 255));
    EXPECT_FALSE(ws_is_bias_site(0x80020000 + 4 * 256));
    EXPECT_TRUE(ws_is_bltz_site(0x80030000));
    EXPECT_TRUE(ws_is_clip_edge_x_load_site(0x80030010));
    EXPECT_EQ(ws_get_clip_edge_width(), 256);
    i32 out = 0;
    EXPECT_TRUE(ws_eval_keep_site(0x80030020, 0x0109482A, 0, &out));
    EXPECT_EQ(ws_eval_masked_reject(0x80030024, 0x15000004, 0x100, 1), 1) << "a site, unwidened: value != 0";
    EXPECT_EQ(ws_eval_masked_reject(0x80030024, 0x15000004, 0, 1), 0);
    EXPECT_TRUE(ws_is_signed_x_bound_site(0x80030028, 0x3C090140));
    EXPECT_TRUE(ws_is_screen_w_imm(256));
    // 320 is not in the list, which shows that widths other than those handed over are not
    // recognised.
    EXPECT_FALSE(ws_is_screen_w_imm(320));
    EXPECT_TRUE(ws_is_backdrop_x_site(0x80030030));
    EXPECT_TRUE(ws_is_local_viewport_width_site(0x80030034));
    EXPECT_TRUE(ws_is_auto_screen_x());
    // Zeroed, so that whatever the evaluation reads from the context is defined.
    CpuContext ctx{};
    EXPECT_TRUE(ws_eval_aspect_cone_site(&ctx, 0x80030040, 0x29020200, 1, &out)) << "an aspect-cone site";
    EXPECT_EQ(out, 1) << "unwidened: the plain result";
    // The address is right but the word differs in its last bit. A site applies only where the
    // expected instruction is found, so other code loaded at that address is left alone.
    EXPECT_FALSE(ws_eval_aspect_cone_site(&ctx, 0x80030040, 0x29020201, 1, &out)) << "another word";
    EXPECT_NE(ws_interp_rules_armed, 0u);
}

TEST(ConfigHandover, BrokenSettingsFileIsMovedAside) {
    const fs::path dir = fs::path(test_temp_dir("settings")) / "settings dir";
    fs::create_directories(dir);
    const fs::path path = dir / "settings.toml";
    // The missing bracket makes the whole file unreadable. The renderer line is well formed by
    // itself, and must still not be taken.
    std::ofstream(path) << "[video\nrenderer = \"software\"\n";
    // With an older copy already in place the move has to replace it; the text read back below
    // tells the two apart.
    std::ofstream(dir / "settings.toml.bad") << "an older broken copy\n";

    testing::internal::CaptureStderr();
    UserSettings u = host_load_user_settings(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(u.renderer_set);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read_text(dir / "settings.toml.bad"), "[video\nrenderer = \"software\"\n");
    EXPECT_EQ(err, "Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were ignored this "
                   "run (renderer, BIOS/disc paths, everything).\n\nThe broken file was preserved as:\n" +
                       (dir / "settings.toml.bad").string() +
                       "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a "
                       "fresh settings.toml will be written).\n");

    // A section name bound to a value instead of a table: ignored, kept.
    std::ofstream(path) << "video = 3\n";
    testing::internal::CaptureStderr();
    u = host_load_user_settings(path);
    EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(), "corvane: settings.toml ignored: "));
    // This file is valid TOML of the wrong shape, so it stays where it is, unlike the one with the
    // syntax error.
    EXPECT_TRUE(fs::exists(path));

    // A good file is read; a missing one gives the defaults quietly.
    std::ofstream(path) << "[video]\nrenderer = \"software\"\n";
    // One capture spans both loads below, so the empty text at the end covers the good file and
    // the missing one.
    testing::internal::CaptureStderr();
    u = host_load_user_settings(path);
    EXPECT_TRUE(u.renderer_set);
    EXPECT_EQ(u.renderer, 0);
    u = host_load_user_settings(dir / "none.toml");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(u.renderer_set);
    fs::remove_all(dir.parent_path());
}

// The [widescreen] and split-view values reach the widescreen engine.
TEST(ConfigHandover, WidescreenValuesReachTheEngine) {
    GameConfig g;
    g.sprite_anchor_addr = 0x80012340;
    g.full_2d = true;
    g.gte_game_mode = true;
    g.auto_ui_anchor_in_place = true;
    g.nw_left_hud_packet_lo = 0x80020000, g.nw_left_hud_packet_hi = 0x80020100;
    g.nw_textured_edges = true, g.nw_textured_edge_scale = 150;
    g.clear_reveal = true;
    g.cull_guard_pixels = 12, g.cull_activation_guard_pixels = 3;
    g.local_viewport = "vertical_split";
    RunOptions o;
    hand_over(&o, &g, UserSettings(), StartupEnv());
    const WsSettings& s = ws_settings();
    // The anchor address keeps its top bit, whereas the two packet bounds below lose theirs:
    // 0x80020000 is stored as 0x00020000. Code that compares addresses with these fields has to
    // use the matching form.
    EXPECT_EQ(o.sprite_anchor_addr, 0x80012340u);
    EXPECT_TRUE(s.full_2d && s.gte_game_mode && s.auto_ui_in_place && s.clear_reveal);
    // g leaves these three alone; they would catch a value that landed in the wrong field.
    EXPECT_FALSE(s.auto_ui_squash || s.precise_nclip || s.nw_backdrop);
    EXPECT_EQ(s.nw_left_hud_packet_lo, 0x00020000u);
    EXPECT_EQ(s.nw_left_hud_packet_hi, 0x00020100u);
    EXPECT_TRUE(s.nw_textured_edges);
    EXPECT_EQ(s.nw_textured_edge_scale, 150);
    EXPECT_EQ(s.guard_pixels, 12);
    EXPECT_EQ(s.activation_guard_pixels, 3);
    EXPECT_TRUE(s.split_native_wide) << "vertical split, not projection";
    // The split stays vertical and only the renderer changes, which is enough to turn
    // split_native_wide off again. The second hand-over must therefore write the false value and
    // not just skip it.
    g.local_viewport_renderer = "projection";
    hand_over(&o, &g, UserSettings(), StartupEnv());
    EXPECT_FALSE(ws_settings().split_native_wide);
}
