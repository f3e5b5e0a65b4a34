// settings.toml: the lenient reader (one row per key rule), the canonical
// writer and its round trip through Python's tomllib, the [controller]
// flag editor and the relative paths the writer stores.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <toml/exception.hpp>

#include "config/relative_path.h"
#include "config/settings.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Fixture that runs the reader, writer and flag editor on real files in a scratch folder of their
// own for each test. SetUp makes the folder, named after the running test, and TearDown removes it
// with all it holds. Reader tests hand TOML text to load(), which goes through a file on disk;
// writer and editor tests build targets with path() and compare the bytes that read() returns.
class Settings : public ::testing::Test {
protected:
    // dir_ is empty until this runs, so path() and the helpers built on it are of use only from
    // here on.
    void SetUp() override { dir_ = test_temp_dir(std::string("settings-") + name()); }
    // The removal is recursive because tests also leave folders behind, such as folder.toml, sub
    // and taken.
    void TearDown() override { fs::remove_all(dir_); }
    // current_test_info() is null when no test is running, so this may be called only between
    // SetUp and TearDown.
    static std::string name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // rel must be relative: joining an absolute path with "/" would discard dir_ and point outside
    // the scratch folder.
    fs::path path(const std::string& rel) const { return fs::path(dir_) / rel; }
    // The stream is a temporary that dies at the end of its statement, so the text is flushed and
    // closed before the path is returned. Binary mode keeps "\r\n" as given, which the carriage
    // return case of the flag editor needs. An existing file is replaced.
    fs::path write(const std::string& rel, const std::string& text) const {
        std::ofstream(path(rel), std::ios::binary) << text;
        return path(rel);
    }
    // Returns the exact bytes, so comparisons also cover blank lines and the final line feed. A
    // file that cannot be opened gives an empty string, not an error; that is why callers assert
    // that the write succeeded first.
    std::string read(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Every call overwrites the same settings.toml, so a row never sees keys left by the row
    // before it.
    UserSettings load(const std::string& text) const { return config_load_settings_toml(write("settings.toml", text)); }

    std::string dir_;
};

// One reader case: a complete TOML document and the expectations on the record it yields. The
// checks are lambdas taking auto&, which std::function calls with a const record.
struct Row {
    const char* text;
    std::function<void(const UserSettings&)> check;
};

// Loads each row and runs its check. The loader comes in as a callable because Settings::load is
// protected: the lambda in RUN_ROWS is created inside a test body, where the member can be
// reached, while this free function could not call it.
void run_rows(const Settings& fixture, const std::vector<Row>& rows,
              const std::function<UserSettings(const std::string&)>& load) {
    for (const Row& r : rows) {
        // Adds the row's TOML to the message of any expectation that fails below, including those
        // inside the check lambda; without it a failure would not tell which row it came from.
        SCOPED_TRACE(r.text);
        UserSettings s = load(r.text);
        // Holds for rows with refused values too: a bad value costs its own key, and only a
        // document that cannot be parsed sets parse_failed. Broken documents therefore cannot be
        // tested as rows.
        EXPECT_FALSE(s.parse_failed);
        r.check(s);
    }
}

// Variadic because the preprocessor splits the braced row list at its commas; __VA_ARGS__ puts the
// pieces back together as one initializer for the vector. It uses this, so it works only inside a
// TEST_F body.
#define RUN_ROWS(...) run_rows(*this, __VA_ARGS__, [this](const std::string& t) { return load(t); })

}  // namespace

// Separates three outcomes: no file is normal and gives plain defaults, an unreadable or malformed
// file gives defaults plus parse_failed, and a section name bound to a plain value throws.
TEST_F(Settings, MissingBrokenAndOddFiles) {
    for (const fs::path& p : {fs::path(), path("none.toml")}) {
        UserSettings s = config_load_settings_toml(p);
        EXPECT_FALSE(s.parse_failed) << p;
        // A clear flag means the value is a default and was not chosen by the user. The writer
        // relies on this, since it leaves out keys whose flag is clear.
        EXPECT_FALSE(s.renderer_set || s.frequency_set || s.pad_device_set[0] || s.language_set) << p;
        EXPECT_EQ(s.renderer, 1);
        EXPECT_EQ(s.window_width, 1280);
        EXPECT_EQ(s.pad_device[0], "keyboard");
        EXPECT_EQ(s.pad_device[4], "none");
        EXPECT_EQ(s.pad_deadzone[2], 3277);
        EXPECT_EQ(s.quillon_mode, "stock");
    }
    // A syntax error, or a folder: defaults and parse_failed; the run goes on.
    UserSettings broken = load("[video\nrenderer = \"vulkan\"\n");
    // The header lacks its closing bracket. The renderer line after it would be valid alone, but
    // nothing is salvaged from a document that fails to parse, so renderer_set stays false.
    EXPECT_TRUE(broken.parse_failed);
    EXPECT_FALSE(broken.renderer_set);
    fs::create_directories(path("folder.toml"));
    // A folder exists but cannot be read as a file, so it counts as a failure, unlike the missing
    // none.toml above.
    EXPECT_TRUE(config_load_settings_toml(path("folder.toml")).parse_failed);
    EXPECT_TRUE(load("[video]\nrenderer = '\xFF'\n").parse_failed);   // not UTF-8
    // The one failure that escapes: a section bound to a value.
    EXPECT_THROW(load("video = 1\n"), toml::type_error);
    // Both documents are valid TOML, so the parse succeeds and the error arises only when the
    // value is used as a table. It is not turned into parse_failed, so a caller that must survive
    // such a file has to catch it.
    EXPECT_THROW(load("controller = \"x\"\n"), toml::type_error);
}

// A refused value normally leaves the default in place and its flag clear. Supersampling takes 32
// but refuses 0 and 33, and window_width takes 640 but refuses 639 and 7681. Most names here are
// matched by exact case ("OpenGL", "Bilinear" and "On" are refused), yet "4K" is accepted.
// scanline_strength is clamped to 0.0 to 1.0 instead of refused, so 3 becomes 1.0 with the flag
// set.
TEST_F(Settings, VideoKeys) {
    // Two keys depart from the usual pattern. fullscreen accepts any integer: it is cut to 32 bits
    // first, so 4294967298 (2^32 + 2) gives 2, and results such as 7 or -1 become 0 with the flag
    // set. frame_interpolation_fps stores the number even when it leaves the flag clear, as -5
    // shows, so code that reads this field must look at the flag as well.
    RUN_ROWS({
        {"[video]\nrenderer = \"vulkan\"\n", [](auto& s) { EXPECT_TRUE(s.renderer_set && s.renderer == 2); }},
        {"[video]\nrenderer = \"OpenGL\"\n", [](auto& s) { EXPECT_TRUE(!s.renderer_set && s.renderer == 1); }},
        {"[video]\nrenderer = 1\nsupersampling = 32\n",   // a wrong type drops that key alone
         [](auto& s) { EXPECT_TRUE(!s.renderer_set && s.supersampling_set && s.supersampling == 32); }},
        {"[video]\nsupersampling = 0\n", [](auto& s) { EXPECT_TRUE(!s.supersampling_set && s.supersampling == 1); }},
        {"[video]\nsupersampling = 33\n", [](auto& s) { EXPECT_FALSE(s.supersampling_set); }},
        {"[video]\nsupersampling = \"4\"\n", [](auto& s) { EXPECT_FALSE(s.supersampling_set); }},
        {"[video]\ninternal_resolution = \"4K\"\n",
         [](auto& s) { EXPECT_TRUE(s.internal_resolution_set && s.internal_resolution == 2160); }},
        {"[video]\ninternal_resolution = 1\n", [](auto& s) { EXPECT_FALSE(s.internal_resolution_set); }},
        {"[video]\ninternal_resolution = \"native\"\n",
         [](auto& s) { EXPECT_TRUE(s.internal_resolution_set && s.internal_resolution == 1); }},
        {"[video]\ninternal_resolution = 8640\n", [](auto& s) { EXPECT_EQ(s.internal_resolution, 8640); }},
        {"[video]\ninternal_resolution = 8641\n", [](auto& s) { EXPECT_FALSE(s.internal_resolution_set); }},
        {"[video]\ndynamic_resolution = true\ndynamic_resolution_min = \"display\"\n",
         [](auto& s) {
             // "display" is stored as the code -1 and not as a pixel count, so arithmetic on this
             // field has to handle -1 first.
             EXPECT_TRUE(s.dynamic_resolution_set && s.dynamic_resolution);
             EXPECT_TRUE(s.dynamic_resolution_min_set && s.dynamic_resolution_min == -1);
         }},
        {"[video]\nwindow_width = 640\n", [](auto& s) { EXPECT_TRUE(s.window_width_set && s.window_width == 640); }},
        {"[video]\nwindow_width = 639\n", [](auto& s) { EXPECT_FALSE(s.window_width_set); }},
        {"[video]\nwindow_width = 7681\n", [](auto& s) { EXPECT_FALSE(s.window_width_set); }},
        {"[video]\ntexture_filtering = \"xbr\"\nfmv_filter = \"sharp\"\ncrt_filter = \"trinitron\"\n",
         [](auto& s) {
             // Names are turned into integer codes here, and the writer turns them back: it writes
             // texture_filtering 3 as "xbr" again. Changing a code means changing both directions.
             EXPECT_EQ(s.texture_filtering, 3);
             EXPECT_EQ(s.fmv_filter, 2);
             EXPECT_EQ(s.crt_filter, 3);
             EXPECT_TRUE(s.texture_filtering_set && s.fmv_filter_set && s.crt_filter_set);
         }},
        {"[video]\ntexture_filtering = \"Bilinear\"\n", [](auto& s) { EXPECT_FALSE(s.texture_filtering_set); }},
        {"[video]\nscanline_strength = 3\n",
         [](auto& s) { EXPECT_TRUE(s.scanline_strength_set && s.scanline_strength == 1.0); }},
        {"[video]\nscanline_strength = -0.5\n", [](auto& s) { EXPECT_EQ(s.scanline_strength, 0.0); }},
        {"[video]\nscanline_strength = 0.3\n", [](auto& s) { EXPECT_EQ(s.scanline_strength, 0.3); }},
        {"[video]\nscanline_strength = \"x\"\n",
         [](auto& s) { EXPECT_TRUE(!s.scanline_strength_set && s.scanline_strength == 0.5); }},
        {"[video]\nfov_scale = 2\n", [](auto& s) { EXPECT_TRUE(s.fov_scale_set && s.fov_scale == 2.0); }},
        {"[video]\nfov_scale = 9.5\n", [](auto& s) { EXPECT_EQ(s.fov_scale, 9.5); }},
        {"[video]\nfullscreen = true\n", [](auto& s) { EXPECT_TRUE(s.fullscreen_set && s.fullscreen == 1); }},
        {"[video]\nfullscreen = 2\n", [](auto& s) { EXPECT_EQ(s.fullscreen, 2); }},
        {"[video]\nfullscreen = 7\n", [](auto& s) { EXPECT_TRUE(s.fullscreen_set && s.fullscreen == 0); }},
        {"[video]\nfullscreen = -1\n", [](auto& s) { EXPECT_TRUE(s.fullscreen_set && s.fullscreen == 0); }},
        {"[video]\nfullscreen = 4294967298\n", [](auto& s) { EXPECT_EQ(s.fullscreen, 2); }},   // low 32 bits
        {"[video]\nfullscreen = \"1\"\n", [](auto& s) { EXPECT_FALSE(s.fullscreen_set); }},
        {"[video]\nvsync = \"vsync\"\n", [](auto& s) { EXPECT_TRUE(s.vsync_set && s.vsync == 1); }},
        {"[video]\nvsync = \"adaptive\"\n", [](auto& s) { EXPECT_EQ(s.vsync, -1); }},
        {"[video]\nvsync = \"off\"\n", [](auto& s) { EXPECT_TRUE(s.vsync_set && s.vsync == 0); }},
        {"[video]\nvsync = \"vrr\"\n", [](auto& s) { EXPECT_EQ(s.vsync, 2); }},
        {"[video]\nvsync = \"On\"\n", [](auto& s) { EXPECT_FALSE(s.vsync_set); }},
        {"[video]\nframe_interpolation_fps = 60\n",
         [](auto& s) { EXPECT_TRUE(!s.frame_interpolation_fps_set && s.frame_interpolation_fps == 60); }},
        {"[video]\nframe_interpolation_fps = 0\n", [](auto& s) { EXPECT_TRUE(s.frame_interpolation_fps_set); }},
        {"[video]\nframe_interpolation_fps = 120\n",
         [](auto& s) { EXPECT_TRUE(s.frame_interpolation_fps_set && s.frame_interpolation_fps == 120); }},
        {"[video]\nframe_interpolation_fps = -5\n",
         [](auto& s) { EXPECT_TRUE(!s.frame_interpolation_fps_set && s.frame_interpolation_fps == -5); }},
        {"[video]\naspect_ratio = \"16:9\"\n",
         [](auto& s) { EXPECT_TRUE(s.aspect_ratio_set && s.aspect_w == 16 && s.aspect_h == 9); }},
        {"[video]\naspect_ratio = \"3:4\"\n",
         [](auto& s) { EXPECT_TRUE(!s.aspect_ratio_set && s.aspect_w == 4 && s.aspect_h == 3); }},
        {"[video]\nantialiasing = false\nlow_latency_input = false\nturbo_loads = true\nrewind = true\n",
         [](auto& s) {
             // The flag is what tells an explicit false from an absent key. Only TOML booleans
             // count: the next row gives antialiasing = 1, which is ignored and leaves the default
             // true.
             EXPECT_TRUE(s.antialiasing_set && !s.antialiasing);
             EXPECT_TRUE(s.low_latency_input_set && !s.low_latency_input);
             EXPECT_TRUE(s.turbo_loads_set && s.turbo_loads);
             EXPECT_TRUE(s.rewind_set && s.rewind);
         }},
        {"[video]\nantialiasing = 1\n", [](auto& s) { EXPECT_TRUE(!s.antialiasing_set && s.antialiasing); }},
    });
}

// These two keys move a number to the nearest allowed step instead of refusing it. A tie goes to
// the lower step: 75 lies midway between 50 and 100 and gives 50, while 76 gives 100; 6 lies
// midway between 4 and 8 and gives 4. Numbers beyond the ends take the end step, so -100 gives 50
// and 99 gives 15.
TEST_F(Settings, SnappingRules) {
    const struct {
        const char* key;
        // 64 bits wide, like a TOML integer, while the record's field and the expected result are
        // 32 bits.
        s64 given;
        i32 want;
    } cases[] = {
        {"rewind_depth", 75, 50},     {"rewind_depth", 76, 100},  {"rewind_depth", 1000, 200},
        {"rewind_depth", 125, 100},   {"rewind_depth", -100, 50}, {"rewind_depth", 150, 150},
        {"rewind_interval", 10, 8},   {"rewind_interval", 14, 15}, {"rewind_interval", 2, 1},
        {"rewind_interval", 6, 4},    {"rewind_interval", 0, 1},  {"rewind_interval", 99, 15},
    };
    for (const auto& c : cases) {
        UserSettings s = load("[video]\n" + std::string(c.key) + " = " + std::to_string(c.given) + "\n");
        // Chooses which pair of fields to check. Any key other than rewind_depth is checked
        // against rewind_interval, so a row for a third key would need this choice extended.
        const bool depth = std::string(c.key) == "rewind_depth";
        EXPECT_EQ(depth ? s.rewind_depth : s.rewind_interval, c.want) << c.key << " " << c.given;
        // The flag is set even when the number was moved, because a snapped value still counts as
        // the user's choice.
        EXPECT_TRUE(depth ? s.rewind_depth_set : s.rewind_interval_set) << c.key << " " << c.given;
    }
}

// The audio rows show the narrowing again: 4295015296 is 2^32 + 48000, so the low 32 bits give an
// accepted 48000. 22050 is refused and leaves 44100, whereas 32040 is taken. Empty strings count
// as absent for names, paths, the language and pad devices.
TEST_F(Settings, OtherSections) {
    RUN_ROWS({
        {"[audio]\nfrequency = 22050\n", [](auto& s) { EXPECT_TRUE(!s.frequency_set && s.frequency == 44100); }},
        {"[audio]\nfrequency = 32040\nspu_hq = true\n",
         [](auto& s) { EXPECT_TRUE(s.frequency_set && s.frequency == 32040 && s.spu_hq_set && s.spu_hq); }},
        {"[audio]\nfrequency = 4295015296\n", [](auto& s) { EXPECT_EQ(s.frequency, 48000); }},   // low 32 bits
        {"[hotkeys]\nrewind_pad = 2098151\nsave_state_menu_pad = 2098152\nfast_forward_pad = -1\n"
         "fast_forward_toggle_pad = 0\n",
         [](auto& s) {
             // The bounds are inclusive: 0 and 2098151 are accepted, while -1 and 2098152 leave
             // the defaults 1528 and 2040. Zero still sets the flag, so test the flag and not the
             // number to see whether a binding was given.
             EXPECT_TRUE(s.rewind_pad_set && s.rewind_pad == 2098151);
             EXPECT_TRUE(!s.save_state_menu_pad_set && s.save_state_menu_pad == 2040);
             EXPECT_TRUE(!s.fast_forward_pad_set && s.fast_forward_pad == 1528);
             EXPECT_TRUE(s.fast_forward_toggle_pad_set && s.fast_forward_toggle_pad == 0);
         }},
        {"[launcher]\nskip_launcher = true\n", [](auto& s) { EXPECT_TRUE(s.skip_launcher_set && s.skip_launcher); }},
        {"[netplay]\nplayer_name = \"\"\nlobby_url = \"https://lobby.example\"\n",
         [](auto& s) {
             EXPECT_FALSE(s.player_name_set);
             EXPECT_TRUE(s.lobby_url_set && s.lobby_url == "https://lobby.example");
         }},
        {"[bios]\npath = \"bios/x.bin\"\n[disc]\npath = \"\"\nselected = -4\n",
         [](auto& s) {
             // Paths are kept as spelt in the file. The reader does not join them to the settings
             // folder, so a relative path stays relative in the record.
             EXPECT_TRUE(s.bios_path_set && s.bios_path == fs::path("bios/x.bin"));   // not resolved
             EXPECT_FALSE(s.disc_path_set);
             // A number below the range becomes 1 with the flag set, unlike the video keys that
             // refuse such input. Code that sees the flag cannot tell that the file held -4.
             EXPECT_TRUE(s.disc_selected_set && s.disc_selected == 1);
         }},
        {"[disc]\nselected = 3\n", [](auto& s) { EXPECT_EQ(s.disc_selected, 3); }},
        {"[memcard]\ndir = \"cards\"\ncard1 = \"/abs/a.mcd\"\ncard2 = 5\nenable1 = false\n",
         [](auto& s) {
             // The wrong type of card2 drops that key alone: enable1, which comes after it, is
             // still read. enable2 is absent and keeps its default of true with the flag clear.
             EXPECT_EQ(s.memcard_dir, fs::path("cards"));
             EXPECT_EQ(s.memcard_card1, fs::path("/abs/a.mcd"));
             EXPECT_FALSE(s.memcard_card2_set);
             EXPECT_TRUE(s.memcard_enable1_set && !s.memcard_enable1);
             EXPECT_TRUE(!s.memcard_enable2_set && s.memcard_enable2);
         }},
        {"[localization]\nlanguage = \"\"\n", [](auto& s) { EXPECT_TRUE(!s.language_set && s.language == "en"); }},
        {"[localization]\nlanguage = \"fr\"\n", [](auto& s) { EXPECT_EQ(s.language, "fr"); }},
        {"[quillon_timing]\nmode = \"Medium\"\nextra_early = 60\nextra_late = 61\n",
         [](auto& s) {
             // The mode is matched without regard to case and stored in lower case, so later
             // comparisons need only one spelling. The extra values are refused past 60, not
             // clamped: 61 leaves its flag clear.
             EXPECT_TRUE(s.quillon_mode_set && s.quillon_mode == "medium");
             EXPECT_TRUE(s.quillon_extra_early_set && s.quillon_extra_early == 60);
             EXPECT_FALSE(s.quillon_extra_late_set);
         }},
        {"[quillon_timing]\nmode = \"turbo\"\n", [](auto& s) { EXPECT_TRUE(!s.quillon_mode_set && s.quillon_mode == "stock"); }},
        {"[controller]\ndeadzone = 5000\np2_deadzone = 100\n",
         [](auto& s) {
             // The general deadzone fills in each player that has no value of its own, and
             // p2_deadzone wins for player 2 at index 1. The filled-in values set the per-player
             // flags too, so a flag does not prove that the file had a line for that player.
             EXPECT_TRUE(s.deadzone_set && s.deadzone == 5000);
             const i32 want[] = {5000, 100, 5000, 5000, 5000};
             // The expectation arrays have five entries, so they must grow together with
             // SETTINGS_PLAYERS; otherwise the loop would index past their end.
             for (int p = 0; p < SETTINGS_PLAYERS; ++p) {
                 EXPECT_EQ(s.pad_deadzone[p], want[p]) << p;
                 EXPECT_TRUE(s.pad_deadzone_set[p]) << p;
             }
         }},
        {"[controller]\np1_analog = false\np1_mode = \"analog\"\np2_analog = false\np3_mode = \"turbo\"\n"
         "p4_mode = \"hybrid\"\np5_mode = \"DIGITAL\"\n",
         [](auto& s) {
             // Code 1 is analog and 2 is digital. p1_mode wins over p1_analog, so player 1 is
             // analog despite the false. Player 2 has only p2_analog = false and becomes digital.
             // The unknown names "turbo" and "hybrid" fall back to analog yet still set the flag,
             // and "DIGITAL" matches in any case.
             const i32 want[] = {1, 2, 1, 1, 2};
             for (int p = 0; p < SETTINGS_PLAYERS; ++p) {
                 EXPECT_EQ(s.pad_mode[p], want[p]) << p;
                 EXPECT_TRUE(s.pad_mode_set[p]) << p;
             }
         }},
        {"[controller]\np1_device = \"\"\np2_device = \"Pad 2\"\np4_deadzone = 32768\nmultitap = false\n"
         "multitap_analog = false\ndeadzone = -1\n",
         [](auto& s) {
             // An empty device name keeps the default "keyboard" and leaves the flag clear. Key
             // numbers start at 1 and array indexes at 0, so p2_device lands in index 1 and
             // p4_deadzone in index 3.
             EXPECT_TRUE(!s.pad_device_set[0] && s.pad_device[0] == "keyboard");
             EXPECT_TRUE(s.pad_device_set[1] && s.pad_device[1] == "Pad 2");
             EXPECT_FALSE(s.pad_deadzone_set[3]);
             EXPECT_TRUE(s.multitap_set && !s.multitap && s.multitap_analog_set && !s.multitap_analog);
             EXPECT_FALSE(s.deadzone_set);
             // A refused general deadzone is not spread to the players: -1 leaves both its own
             // flag and player 1's clear.
             EXPECT_FALSE(s.pad_deadzone_set[0]);
         }},
    });
    EXPECT_EQ(config_pad_mode_name(2), std::string("digital"));
    EXPECT_EQ(config_pad_mode_name(1), std::string("analog"));
    // An unknown code is named "analog", matching the reader's fallback for unknown mode names.
    EXPECT_EQ(config_pad_mode_name(7), std::string("analog"));
}

// Pins the rule that the writer goes by flags and not by values: a line appears only for a field
// whose flag is set, and [video] and [audio] are the only headers written unconditionally.
TEST_F(Settings, WriterLayoutOfTheLeastRecord) {
    UserSettings s;
    s.renderer = 2;
    s.renderer_set = true;
    // Only the flag is set, so the default 44100 is written. A field does not have to differ from
    // its default to get a line.
    s.frequency_set = true;
    ASSERT_TRUE(config_write_settings_toml(path("sub/settings.toml"), s));   // the folder is made
    // The spaces that align the "=" signs are part of the expected bytes, so a change in padding
    // fails here even though the TOML would mean the same.
    EXPECT_EQ(read(path("sub/settings.toml")),
              "# corvane user settings - written by the launcher. Safe to hand-edit.\n"
              "# Overrides the bundled game.toml; the command line overrides this file.\n"
              "\n"
              "[video]\n"
              "renderer          = \"vulkan\"\n"
              "\n"
              "[audio]\n"
              "frequency = 44100\n");
    // Nothing set: the two headers that are always written.
    ASSERT_TRUE(config_write_settings_toml(path("empty.toml"), UserSettings()));
    EXPECT_EQ(read(path("empty.toml")),
              "# corvane user settings - written by the launcher. Safe to hand-edit.\n"
              "# Overrides the bundled game.toml; the command line overrides this file.\n\n[video]\n\n[audio]\n");
    // A file that cannot be written.
    fs::create_directories(path("taken"));
    // The target is an existing folder, so it cannot be opened as a file. The writer reports this
    // by returning false and does not throw.
    EXPECT_FALSE(config_write_settings_toml(path("taken"), s));
}

namespace {

// Every flag set, with values that show each line form.
UserSettings full_record(const fs::path& dir) {
    // dir must be the folder that the settings file is written to, because the paths are chosen to
    // show how the writer shortens them. The BIOS path lies below dir and becomes "bios/scph.bin",
    // the disc lies elsewhere and stays absolute, card1 is already relative and stays as it is,
    // and card2 has its "cards/../cards" folded to give "cards/b.mcd".
    UserSettings s;
    // Sets the value and its flag together, since a value without its flag would be left out of
    // the file. The types are deduced separately, so an int literal or a std::string can be
    // assigned to a field of another type.
    auto set = [](auto& field, auto value, bool& flag) {
        field = value;
        flag = true;
    };
    set(s.renderer, 0, s.renderer_set);
    set(s.supersampling, 4, s.supersampling_set);
    set(s.internal_resolution, 2160, s.internal_resolution_set);
    set(s.dynamic_resolution, true, s.dynamic_resolution_set);
    set(s.dynamic_resolution_min, 900, s.dynamic_resolution_min_set);
    set(s.window_width, 1920, s.window_width_set);
    set(s.antialiasing, false, s.antialiasing_set);
    set(s.texture_filtering, 3, s.texture_filtering_set);
    set(s.fmv_filter, 3, s.fmv_filter_set);
    set(s.geometry_correction, true, s.geometry_correction_set);
    set(s.perspective_texturing, true, s.perspective_texturing_set);
    set(s.crt_filter, 2, s.crt_filter_set);
    set(s.scanlines, true, s.scanlines_set);
    set(s.scanline_strength, 0.25, s.scanline_strength_set);
    set(s.fov_scale, 1.0, s.fov_scale_set);
    set(s.auto_skip_fmv, true, s.auto_skip_fmv_set);
    set(s.turbo_loads, true, s.turbo_loads_set);   // never written
    set(s.fast_boot, true, s.fast_boot_set);
    set(s.bios_hle, true, s.bios_hle_set);
    set(s.fullscreen, 2, s.fullscreen_set);
    set(s.low_latency_input, false, s.low_latency_input_set);
    set(s.render_thread, true, s.render_thread_set);
    set(s.present_thread, true, s.present_thread_set);
    set(s.frame_generation, true, s.frame_generation_set);
    set(s.vsync, -1, s.vsync_set);
    set(s.frame_interpolation, true, s.frame_interpolation_set);
    set(s.frame_interpolation_fps, 120, s.frame_interpolation_fps_set);
    // Two fields share one flag here, which the helper above cannot express.
    s.aspect_w = 16;
    s.aspect_h = 9;
    s.aspect_ratio_set = true;
    set(s.adaptive_view, true, s.adaptive_view_set);
    set(s.rewind, true, s.rewind_set);
    set(s.rewind_depth, 150, s.rewind_depth_set);
    set(s.rewind_interval, 8, s.rewind_interval_set);
    set(s.rewind_pad, 1, s.rewind_pad_set);
    set(s.save_state_menu_pad, 2, s.save_state_menu_pad_set);
    set(s.fast_forward_pad, 3, s.fast_forward_pad_set);
    set(s.fast_forward_toggle_pad, 2098151, s.fast_forward_toggle_pad_set);
    set(s.spu_hq, true, s.spu_hq_set);
    set(s.frequency, 48000, s.frequency_set);
    set(s.skip_launcher, true, s.skip_launcher_set);
    set(s.player_name, std::string("Ann \"the\" \\ one"), s.player_name_set);
    set(s.lobby_url, std::string("https://lobby.example/x"), s.lobby_url_set);
    set(s.bios_path, dir / "bios" / "scph.bin", s.bios_path_set);
    set(s.disc_path, fs::path("/elsewhere/game.cue"), s.disc_path_set);
    set(s.disc_selected, 2, s.disc_selected_set);
    set(s.memcard_dir, dir / "cards", s.memcard_dir_set);
    set(s.memcard_card1, fs::path("cards/a.mcd"), s.memcard_card1_set);
    set(s.memcard_card2, dir / "cards" / ".." / "cards" / "b.mcd", s.memcard_card2_set);
    set(s.memcard_enable1, false, s.memcard_enable1_set);
    set(s.memcard_enable2, true, s.memcard_enable2_set);
    set(s.pad_device[0], std::string("keyboard"), s.pad_device_set[0]);
    set(s.pad_mode[0], 2, s.pad_mode_set[0]);
    set(s.pad_device[1], std::string("Pad 2"), s.pad_device_set[1]);
    set(s.pad_mode[1], 1, s.pad_mode_set[1]);
    // Gives 1000 to 5000, a different number for each player, so that a mixed-up index would show
    // in the text.
    for (int p = 0; p < SETTINGS_PLAYERS; ++p) set(s.pad_deadzone[p], 1000 * (p + 1), s.pad_deadzone_set[p]);
    set(s.multitap, false, s.multitap_set);
    set(s.multitap_analog, true, s.multitap_analog_set);
    set(s.deadzone, 5000, s.deadzone_set);   // the line holds player 1's value
    set(s.language, std::string("de"), s.language_set);
    set(s.quillon_mode, std::string("medium"), s.quillon_mode_set);
    set(s.quillon_extra_early, 3, s.quillon_extra_early_set);
    set(s.quillon_extra_late, 4, s.quillon_extra_late_set);
    return s;
}

const char k_full_layout[] =
    "# corvane user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "\n"
    "[video]\n"
    "renderer          = \"software\"\n"
    "supersampling     = 4\n"
    "internal_resolution = \"4k\"\n"
    "dynamic_resolution = true\n"
    "dynamic_resolution_min = 900\n"
    "window_width      = 1920\n"
    "antialiasing      = false\n"
    "texture_filtering = \"xbr\"\n"
    "fmv_filter        = \"bicubic\"\n"
    "geometry_correction   = true\n"
    "perspective_texturing = true\n"
    "crt_filter        = \"composite\"\n"
    "scanlines         = true\n"
    "scanline_strength = 0.25\n"
    "fov_scale         = 1\n"
    "auto_skip_fmv     = true\n"
    "fast_boot         = true\n"
    "bios_hle          = true\n"
    "fullscreen        = 2\n"
    "low_latency_input = false\n"
    "render_thread = true\n"
    "present_thread = true\n"
    "frame_generation = true\n"
    "vsync             = \"adaptive\"\n"
    "frame_interpolation = true\n"
    "frame_interpolation_fps = 120\n"
    "aspect_ratio      = \"16:9\"\n"
    "adaptive_view     = true\n"
    "rewind            = true\n"
    "rewind_depth      = 150\n"
    "rewind_interval   = 8\n"
    "\n"
    "[audio]\n"
    "frequency = 48000\n"
    "spu_hq = true\n"
    "\n"
    "[hotkeys]\n"
    "rewind_pad = 1\n"
    "save_state_menu_pad = 2\n"
    "fast_forward_pad = 3\n"
    "fast_forward_toggle_pad = 2098151\n"
    "\n"
    "[launcher]\n"
    "skip_launcher = true\n"
    "\n"
    "[netplay]\n"
    "player_name = \"Ann \\\"the\\\" \\\\ one\"\n"
    "lobby_url = \"https://lobby.example/x\"\n"
    "\n"
    "[bios]\n"
    "path = \"bios/scph.bin\"\n"
    "\n"
    "[disc]\n"
    "path = \"/elsewhere/game.cue\"\n"
    "selected = 2\n"
    "\n"
    "[memcard]\n"
    "dir     = \"cards\"\n"
    "card1   = \"cards/a.mcd\"\n"
    "card2   = \"cards/b.mcd\"\n"
    "enable1 = false\n"
    "enable2 = true\n"
    "\n"
    "[controller]\n"
    "p1_device = \"keyboard\"\n"
    "p1_mode   = \"digital\"\n"
    "p1_deadzone = 1000\n"
    "p2_device = \"Pad 2\"\n"
    "p2_mode   = \"analog\"\n"
    "p2_deadzone = 2000\n"
    "p3_deadzone = 3000\n"
    "p4_deadzone = 4000\n"
    "p5_deadzone = 5000\n"
    "multitap  = false\n"
    "multitap_analog = true\n"
    "deadzone  = 1000\n"
    "\n"
    "[localization]\n"
    "language = \"de\"\n"
    "\n"
    "[quillon_timing]\n"
    "mode = \"medium\"\n"
    "extra_early = 3\n"
    "extra_late = 4\n";

}  // namespace

// Covers the complete layout, then a second write from what was read back, then codes that have
// special spellings or no valid name.
TEST_F(Settings, WriterLayoutOfEveryLine) {
    const fs::path file = path("settings.toml");
    ASSERT_TRUE(config_write_settings_toml(file, full_record(dir_)));
    EXPECT_EQ(read(file), k_full_layout);
    // What the reader takes from it, the writer writes again unchanged.
    ASSERT_TRUE(config_write_settings_toml(path("again.toml"), config_load_settings_toml(file)));
    // The texts are compared, not the records, because a record does not survive unchanged:
    // turbo_loads is lost and the general deadzone of 5000 comes back as 1000. The paths are
    // relative after reading, and the writer leaves relative paths alone, so the second text
    // matches the first.
    EXPECT_EQ(read(path("again.toml")), k_full_layout);

    // Resolutions by name, as numbers, or not at all; enumerations' fallbacks.
    const struct {
        // Known resolutions are written as quoted names, -1 as "display", and another number in
        // range, such as 2, as a bare integer. 0, 8641 and -2 give no line even with the flag set,
        // so the reader is not handed a value it would refuse.
        i32 code;
        const char* line;   // nullptr: no line
    } resolutions[] = {{1, "\"native\""}, {720, "\"720p\""}, {1080, "\"1080p\""}, {1440, "\"1440p\""},
                       {2880, "\"5k\""}, {4320, "\"8k\""},   {-1, "\"display\""}, {2, "2"},
                       {0, nullptr},     {8641, nullptr},    {-2, nullptr}};
    for (const auto& r : resolutions) {
        UserSettings s;
        s.internal_resolution = r.code;
        s.internal_resolution_set = true;
        ASSERT_TRUE(config_write_settings_toml(file, s));
        const std::string text = read(file);
        // With no line expected, the search text is just the key and "=", so the key with any
        // value at all would be found and fail the check.
        const std::string line = std::string("internal_resolution = ") + (r.line ? r.line : "");
        // Compares two truth values, so one expectation covers both a line that must be present
        // and one that must be absent.
        EXPECT_EQ(text.find(line) != std::string::npos, r.line != nullptr) << r.code;
    }
    // Unlike a resolution out of range, an unknown code in these fields still produces a line with
    // a fallback name: renderer 7 becomes "software" and vsync 5 becomes "on". The flags have to
    // be set below, or the writer would skip the fields.
    UserSettings odd;
    odd.renderer = 7;
    odd.texture_filtering = 2;
    odd.fmv_filter = 9;
    odd.crt_filter = 9;
    odd.vsync = 5;
    odd.renderer_set = odd.texture_filtering_set = odd.fmv_filter_set = odd.crt_filter_set = odd.vsync_set = true;
    ASSERT_TRUE(config_write_settings_toml(file, odd));
    const std::string text = read(file);
    for (const char* line : {"renderer          = \"software\"", "texture_filtering = \"bilinear\"",
                             "fmv_filter        = \"bicubic\"", "crt_filter        = \"raw\"", "vsync             = \"on\""})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Python's TOML reader is an independent judge of the written file.
TEST_F(Settings, TomllibReadsWhatTheWriterWrote) {
    // A mistake shared by this reader and writer would pass the round trip above; a separate
    // parser shows that the file is valid TOML with the intended types.
    const fs::path file = path("settings.toml");
    ASSERT_TRUE(config_write_settings_toml(file, full_record(dir_)));
    // sort_keys makes the output independent of the order of lines in the file, which is why the
    // expected text starts with "audio" and not "video". tomllib.load takes a file opened in
    // binary mode, hence 'rb'.
    const char* script =
        "import json, sys, tomllib\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    print(json.dumps(tomllib.load(f), sort_keys=True))\n";
    // With -c, the first argument after the script is sys.argv[1], here the settings file. The
    // test needs a python3 at this path that includes tomllib; without that module the import
    // fails and the exit code check below reports stderr.
    ProgramRun r = run_program("/usr/bin/python3", {"-c", script, file.string()}, {"PATH=/usr/bin:/bin"}, "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The JSON also shows types: numbers and booleans carry no quotes, fov_scale arrives as the
    // integer 1, and the name holds real quotes and a single backslash once TOML's escapes are
    // undone.
    EXPECT_EQ(r.out,
              "{\"audio\": {\"frequency\": 48000, \"spu_hq\": true}, "
              "\"bios\": {\"path\": \"bios/scph.bin\"}, "
              "\"controller\": {\"deadzone\": 1000, \"multitap\": false, \"multitap_analog\": true, "
              "\"p1_deadzone\": 1000, \"p1_device\": \"keyboard\", \"p1_mode\": \"digital\", "
              "\"p2_deadzone\": 2000, \"p2_device\": \"Pad 2\", \"p2_mode\": \"analog\", \"p3_deadzone\": 3000, "
              "\"p4_deadzone\": 4000, \"p5_deadzone\": 5000}, "
              "\"disc\": {\"path\": \"/elsewhere/game.cue\", \"selected\": 2}, "
              "\"hotkeys\": {\"fast_forward_pad\": 3, \"fast_forward_toggle_pad\": 2098151, \"rewind_pad\": 1, "
              "\"save_state_menu_pad\": 2}, "
              "\"launcher\": {\"skip_launcher\": true}, "
              "\"localization\": {\"language\": \"de\"}, "
              "\"memcard\": {\"card1\": \"cards/a.mcd\", \"card2\": \"cards/b.mcd\", \"dir\": \"cards\", "
              "\"enable1\": false, \"enable2\": true}, "
              "\"netplay\": {\"lobby_url\": \"https://lobby.example/x\", \"player_name\": \"Ann \\\"the\\\" \\\\ one\"}, "
              "\"quillon_timing\": {\"extra_early\": 3, \"extra_late\": 4, \"mode\": \"medium\"}, "
              "\"video\": {\"adaptive_view\": true, \"antialiasing\": false, \"aspect_ratio\": \"16:9\", "
              "\"auto_skip_fmv\": true, \"bios_hle\": true, \"crt_filter\": \"composite\", "
              "\"dynamic_resolution\": true, \"dynamic_resolution_min\": 900, \"fast_boot\": true, "
              "\"fmv_filter\": \"bicubic\", \"fov_scale\": 1, \"frame_generation\": true, "
              "\"frame_interpolation\": true, \"frame_interpolation_fps\": 120, \"fullscreen\": 2, "
              "\"geometry_correction\": true, \"internal_resolution\": \"4k\", \"low_latency_input\": false, "
              "\"perspective_texturing\": true, \"present_thread\": true, \"render_thread\": true, "
              "\"renderer\": \"software\", \"rewind\": true, \"rewind_depth\": 150, \"rewind_interval\": 8, "
              "\"scanline_strength\": 0.25, \"scanlines\": true, \"supersampling\": 4, "
              "\"texture_filtering\": \"xbr\", \"vsync\": \"adaptive\", \"window_width\": 1920}}\n");
}

// The editor changes one line of text instead of rewriting the file through the record, so
// comments, unknown keys and other sections survive. It replaces the key's line if [controller]
// has one, otherwise it inserts after the section's last non-blank line, and it appends a new
// section if there is none. The replaced line is rewritten as "key = value", losing its
// indentation and quotes, while a header keeps its own spelling.
TEST_F(Settings, ControllerFlagEditor) {
    const struct {
        const char* what;
        const char* before;   // nullptr: no file
        const char* key;
        bool value;
        // The complete expected file. A new section is preceded by a blank line even when there
        // was no file, so that case starts with a line feed.
        const char* after;
    } cases[] = {
        {"no file", nullptr, "multitap", true, "\n[controller]\nmultitap = true\n"},
        {"no section, no final line feed", "[video]\nrenderer = \"opengl\"", "multitap", false,
         "[video]\nrenderer = \"opengl\"\n\n[controller]\nmultitap = false\n"},
        {"replaces the key, keeps the rest", "[controller]\n# note\n  multitap=false\ndeadzone = 3\n[video]\nx = 1\n",
         "multitap", true, "[controller]\n# note\nmultitap = true\ndeadzone = 3\n[video]\nx = 1\n"},
        {"a longer key is another key", "[controller]\nmultitap_analog = false\n", "multitap", true,
         "[controller]\nmultitap_analog = false\nmultitap = true\n"},
        {"inserted after the last line of the section",
         "[controller]\ndeadzone = 3\n\n[audio]\nspu_hq = true\n", "multitap", true,
         "[controller]\ndeadzone = 3\nmultitap = true\n\n[audio]\nspu_hq = true\n"},
        {"an empty section gets the line after its header", "[controller]\n[audio]\n", "p1_analog", false,
         "[controller]\np1_analog = false\n[audio]\n"},
        {"a commented key is not the key", "[controller]\n# multitap = false\n", "multitap", true,
         "[controller]\n# multitap = false\nmultitap = true\n"},
        {"carriage returns are dropped", "[controller]\r\nmultitap = false\r\n", "multitap", true,
         "[controller]\nmultitap = true\n"},
        {"no final line feed stays so", "[controller]\nmultitap = false", "multitap", true,
         "[controller]\nmultitap = true"},
        {"only the exact header", "[controllers]\nmultitap = false\n", "multitap", true,
         "[controllers]\nmultitap = false\n\n[controller]\nmultitap = true\n"},
        // Every spelling TOML reads as the same key is that key.
        {"two spaces before the '='", "[controller]\nmultitap  = false\n", "multitap", true,
         "[controller]\nmultitap = true\n"},
        {"a tab before the '='", "[controller]\nmultitap\t= false\n", "multitap", true, "[controller]\nmultitap = true\n"},
        {"a tab before the key", "[controller]\n\tmultitap = false\n", "multitap", true,
         "[controller]\nmultitap = true\n"},
        {"a basic-string key", "[controller]\n\"multitap\" = false\n", "multitap", true,
         "[controller]\nmultitap = true\n"},
        {"a literal-string key", "[controller]\n'multitap'\t=false\n", "multitap", true,
         "[controller]\nmultitap = true\n"},
        {"blanks and quotes in the header", "[ \"controller\" ]  # pads\nmultitap = false\n", "multitap", true,
         "[ \"controller\" ]  # pads\nmultitap = true\n"},
        {"a tab in the header", "[\tcontroller\t]\nmultitap = false\n", "multitap", true,
         "[\tcontroller\t]\nmultitap = true\n"},
        {"a quoted longer key is another key", "[controller]\n\"multitap_analog\" = false\n", "multitap", true,
         "[controller]\n\"multitap_analog\" = false\nmultitap = true\n"},
    };
    for (const auto& c : cases) {
        const fs::path file = path("settings.toml");
        // The cases share one file name, so the previous result must go first; otherwise the case
        // with a null before would edit a leftover file. Removing a file that is not there is no
        // error.
        fs::remove(file);
        if (c.before) write("settings.toml", c.before);
        ASSERT_TRUE(config_set_controller_flag(file, c.key, c.value)) << c.what;
        EXPECT_EQ(read(file), c.after) << c.what;
    }
    // Without a key there is no line to write, so both an empty and a null key are refused by the
    // return value.
    EXPECT_FALSE(config_set_controller_flag(path("settings.toml"), "", true));
    EXPECT_FALSE(config_set_controller_flag(path("settings.toml"), nullptr, true));
}

TEST_F(Settings, ControllerFlagEditorRefusesAnEditThatWouldNotReadBack) {
    const struct {
        const char* what;
        const char* before;
        const char* key;
    } cases[] = {
        {"the file is broken already", "[controller]\ndeadzone = \n", "multitap"},
        {"a key that is no bare key", "[controller]\n", "multi tap"},
        {"a key spelt with an escape the editor does not read", "[controller]\n\"multi\\u0074ap\" = false\n", "multitap"},
        {"the key set as a dotted key", "[controller]\nmultitap.x = 1\n", "multitap"},
        {"the key's line inside a multi-line string", "[controller]\nnote = \"\"\"\nmultitap = false\n\"\"\"\n",
         "multitap"},
        {"a second [controller] table", "[controller]\ndeadzone = 3\n[controller]\n", "multitap"},
    };
    for (const auto& c : cases) {
        // Rewritten for every case, so each starts from its own text whatever the previous call
        // did.
        write("settings.toml", c.before);
        EXPECT_FALSE(config_set_controller_flag(path("settings.toml"), c.key, true)) << c.what;
        // The bytes must be identical: a refusal may not leave a half-made edit behind, nor tidy
        // up the file.
        EXPECT_EQ(read(path("settings.toml")), c.before) << c.what << ": nothing changed";
    }
}

// These are plain path calculations with no fixture and no files created, so the expected results
// follow from the text of the paths.
TEST(SettingsPaths, RelativeOnlyInsideTheBase) {
    // A path starting with "/" is absolute on this platform.
    EXPECT_EQ(config_make_relative_path("/games/port/bios/x.bin", "/games/port"), fs::path("bios/x.bin"));
    // Both sides are normalised before the comparison: "a/.." disappears and the slash at the end
    // of the base makes no difference.
    EXPECT_EQ(config_make_relative_path("/games/port/a/../bios/x.bin", "/games/port/"), fs::path("bios/x.bin"));
    // A path outside the base comes back whole and absolute, not as a chain of "..".
    EXPECT_EQ(config_make_relative_path("/games/port/bios/x.bin", "/other"), fs::path("/games/port/bios/x.bin"));
    // The base itself gives ".", not an empty path, which the reader would take as no path at all.
    EXPECT_EQ(config_make_relative_path("/games/port", "/games/port"), fs::path("."));
    // A path that is already relative is returned as it is, without being joined to the base
    // first.
    EXPECT_EQ(config_make_relative_path("bios/x.bin", "/games/port"), fs::path("bios/x.bin"));
    // Backslashes are ordinary characters in a path on this platform, so this counts as a relative
    // name and passes through unchanged.
    EXPECT_EQ(config_make_relative_path("C:\\games\\port\\x.bin", "/games"), fs::path("C:\\games\\port\\x.bin"));
    // An empty base contains nothing, so the absolute path is kept.
    EXPECT_EQ(config_make_relative_path("/games/port/x.bin", ""), fs::path("/games/port/x.bin"));
    // Takes the settings file itself and uses its folder as the base. The result is plain text:
    // the space stays, with no quotes or escapes added.
    EXPECT_EQ(config_settings_relative_path("/games/port/settings.toml", "/games/port/cards/a b.mcd"), "cards/a b.mcd");
    EXPECT_EQ(config_settings_relative_path("/games/port/settings.toml", "/media/cd.cue"), "/media/cd.cue");
    // This function turns backslashes into "/", which config_make_relative_path above does not do,
    // so the stored text has one kind of separator.
    EXPECT_EQ(config_settings_relative_path("/games/port/settings.toml", "rel\\x.bin"), "rel/x.bin");
}
