/*
 * Checks the text and path helpers of the configuration code one at a time, without loading a
 * whole game.toml. The table-driven tests pin accepted values and refusals alike: the resolution
 * and aspect ratio parsers return false, while the hex and pad mode parsers throw runtime_error
 * with an exact message. The project root test instead grows a folder tree step by step, so each
 * of its checks depends on the markers made before it.
 */
#include "config/config_values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

TEST(ConfigHexField, AcceptsAndRefuses) {
    struct Case {
        const char* text;
        u32 want;
        const char* failure;   // nullptr: accepted
    };
    // The result is 32 bits wide whatever the size of unsigned long: -1 wraps to 0xFFFFFFFF, while
    // 0x100000000 and its negative are out of range. At least one digit must be read before a
    // stray character ends the number.
    const Case cases[] = {
        {"80010000", 0x80010000, nullptr},
        {"0x80010000", 0x80010000, nullptr},
        {"0X1f", 0x1F, nullptr},
        {"  \t0x10", 0x10, nullptr},
        {"0x8001_0000", 0x8001, nullptr},   // parsing stops at the underscore
        {"1234zz", 0x1234, nullptr},
        {"-1", 0xFFFFFFFF, nullptr},
        {"-0x10", 0xFFFFFFF0, nullptr},
        {"+0x10", 0x10, nullptr},
        {"0x", 0, nullptr},                 // the 0 is read, the x ends the number
        {"FFFFFFFF", 0xFFFFFFFF, nullptr},
        {"00000000FFFFFFFF", 0xFFFFFFFF, nullptr},
        {"", 0, "stoul: no conversion"},
        {"zz", 0, "stoul: no conversion"},
        {"  ", 0, "stoul: no conversion"},
        {"-", 0, "stoul: no conversion"},
        {"0xg", 0, nullptr},
        {"0x100000000", 0, "stoul: out of range"},
        {"-100000000", 0, "stoul: out of range"},
        {"123456789ABCDEF0123", 0, "stoul: out of range"},
    };
    for (const Case& c : cases) {
        if (!c.failure) {
            EXPECT_EQ(config_parse_hex_field(c.text, "game.load_address"), c.want) << c.text;
            continue;
        }
        // The invalid_argument and out_of_range of std::stoul are logic errors, so one that got
        // out unwrapped would miss this catch and fail the test.
        try {
            config_parse_hex_field(c.text, "game.load_address");
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("config field 'game.load_address': expected hex string, got '") +
                                                 c.text + "' (" + c.failure + ")");
        }
    }
}

// One trailing .exe or .bin goes, in any letter case; a.exe.bin loses just its last part, and a
// name without the dot stays whole.
TEST(ConfigValues, StripImageExtension) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"SLUS_000.01", "SLUS_000.01"}, {"GAME.EXE", "GAME"}, {"main.Bin", "main"}, {".bin", ""},
                 {"exe", "exe"},                 {"a.exe.bin", "a.exe"}, {"x.bi", "x.bi"}};
    for (const auto& c : cases) EXPECT_EQ(config_strip_image_extension(c.in), c.out) << c.in;
}

// Names map to codes: native is 1, display is -1, 4K is 2160. Plain numbers pass from 2 to 8640,
// so the text 1 cannot stand in for native.
TEST(ConfigValues, ParseResolution) {
    const struct {
        const char* text;
        bool ok;
        i32 code;
    } cases[] = {
        {"native", true, 1}, {"Native", true, 1},   {"DISPLAY", true, -1}, {"720p", true, 720}, {"1080P", true, 1080},
        {"1440p", true, 1440}, {"4K", true, 2160},  {"5k", true, 2880},    {"8k", true, 4320},  {"720", true, 720},
        {"2", true, 2},        {"8640", true, 8640}, {"1", false, 0},      {"0", false, 0},     {"8641", false, 0},
        {"99999999999", false, 0}, {"240p", false, 0}, {"", false, 0},     {"-720", false, 0},  {" 720", false, 0},
    };
    for (const auto& c : cases) {
        // 12345 lies above the largest accepted code, so finding it afterwards proves that a
        // refusal wrote nothing.
        i32 out = 12345;
        EXPECT_EQ(config_parse_resolution(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.code : 12345) << c.text;
    }
    i32 out = 7;
    EXPECT_FALSE(config_parse_resolution(nullptr, &out));
    EXPECT_EQ(out, 7);
}

TEST(ConfigValues, ParseAspectRatio) {
    const struct {
        const char* text;
        bool ok;
        i32 w, h;
    } cases[] = {
        {"16:9", true, 16, 9}, {"21:9", true, 21, 9}, {"4:3", true, 4, 3}, {"32:18", true, 32, 18},
        {"32:9", true, 32, 9}, {" 16:+9", true, 16, 9},
        {"5:4", false, 0, 0},  {"33:9", false, 0, 0}, {"100:75", false, 0, 0}, {"16:", false, 0, 0},
        {":9", false, 0, 0},   {"16:9x", false, 0, 0}, {"16", false, 0, 0},    {"0:0", false, 0, 0},
        {"16:9 ", false, 0, 0}, {"-16:9", false, 0, 0}, {"99999999999999999999:9", false, 0, 0},
    };
    for (const auto& c : cases) {
        i32 w = -5, h = -5;
        EXPECT_EQ(config_parse_aspect_ratio(c.text, &w, &h), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.text;
            EXPECT_EQ(h, c.h) << c.text;
        } else {
            EXPECT_EQ(w, -5) << c.text;
        }
    }
}

// The second argument is the mode returned for an empty text; a named mode overrides it, so
// Digital gives 2 although 1 is passed.
TEST(ConfigValues, PadMode) {
    EXPECT_EQ(config_parse_pad_mode("analog", 1), 1);
    EXPECT_EQ(config_parse_pad_mode("Digital", 1), 2);
    EXPECT_EQ(config_parse_pad_mode("dualshock", 1), 1);
    EXPECT_EQ(config_parse_pad_mode("", 2), 2);
    try {
        config_parse_pad_mode("HYBRID", 1);
        ADD_FAILURE() << "hybrid accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod "
                               "policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
    }
}

TEST(ConfigValues, ProjectRootWalk) {
    fs::path base = test_temp_dir("config-root");
    auto touch = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "";
    };
    fs::path r = base / "p" / "q" / "r";
    fs::create_directories(r);
    fs::path cfg = r / "game.toml";

    // Nothing within reach below the base: the file's own folder. (The walk
    // may reach above `base`, so this case uses a deep chain of its own.)
    fs::path deep = base / "d1" / "d2" / "d3" / "d4" / "d5" / "d6" / "d7" / "d8";
    // Counting the file's own folder d8 as the first, d1 is the eighth and base the ninth.
    fs::create_directories(deep);
    fs::create_directories(base / ".git");   // 9 levels above deep/game.toml's folder: out of reach
    EXPECT_EQ(config_find_project_root(deep / "game.toml"), deep);
    // The eighth folder of the walk is still looked at.
    touch(base / "d1" / "CMakeLists.txt");
    EXPECT_EQ(config_find_project_root(deep / "game.toml"), base / "d1");

    // /p/.git marks the root.
    EXPECT_EQ(config_find_project_root(cfg), base);   // base/.git from above
    // Each marker from here on lies nearer to cfg than the last, so every check must run before
    // the next marker exists.
    fs::create_directories(base / "p" / ".git");
    EXPECT_EQ(config_find_project_root(cfg), base / "p");
    // A nearer .gitignore wins over a farther .git.
    touch(base / "p" / "q" / ".gitignore");
    EXPECT_EQ(config_find_project_root(cfg), base / "p" / "q");
    // The license file in the file's own folder wins over everything.
    touch(r / "licenses" / "corvane-LICENSE");
    EXPECT_EQ(config_find_project_root(cfg), r);

    // A relative path is made absolute first.
    fs::path saved = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before the tree is
    // removed; some systems refuse to delete a current folder.
    fs::current_path(r);
    EXPECT_EQ(config_find_project_root("game.toml"), r);
    fs::current_path(saved);
    fs::remove_all(base);
}

// An absolute second path replaces the base instead of being appended, and lower-casing leaves
// bytes outside ASCII alone.
TEST(ConfigValues, JoinPath) {
    EXPECT_EQ(config_join_path("/proj", "cards"), fs::path("/proj/cards"));
    EXPECT_EQ(config_join_path("/proj", "/abs/cards"), fs::path("/abs/cards"));
    EXPECT_EQ(config_lower_ascii("DualShock\xC3\x89"), "dualshock\xC3\x89");
}
