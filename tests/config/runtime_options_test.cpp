/*
 * Checks how the runtime sections of game.toml become a RuntimeOptions record: the defaults, the
 * accepted spellings and limits, and the exact text of refusals. A test writes its TOML inline,
 * passes it to the fixture's load and inspects the runtime member, or passes it to error_of and
 * compares the message. Tables of refusals go through EXPECT_REFUSED, which binds error_of to the
 * running fixture and lets expect_refusals walk the rows. Where the TOML library raises the error
 * itself, the test catches the exception type and leaves its wording open. Every load starts from
 * its own text, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <toml/exception.hpp>

#include "tests/config/config_fixture.h"

namespace fs = std::filesystem;

using RuntimeSections = ConfigDir;

namespace {

// body is the TOML that follows the common section prefix, and want is the complete message, not a
// part of it.
struct Refusal {
    std::string body;
    std::string want;
};

// Uses EXPECT, so one wrong row does not hide the rest, and prints the full TOML of a failing row.
// section may be empty when the rows bring their own table headers.
void expect_refusals(const ConfigDir& fixture, const std::string& section, const std::vector<Refusal>& cases,
                     const std::function<std::string(const std::string&)>& error_of) {
    for (const Refusal& c : cases) EXPECT_EQ(error_of(section + c.body), c.want) << section << c.body;
}

}  // namespace

// The rows are taken as __VA_ARGS__ because the preprocessor splits a braced list at its commas.
// The lambda captures this, so the macro works just inside a test body or another member of the
// fixture.
#define EXPECT_REFUSED(section, ...) \
    expect_refusals(*this, section, __VA_ARGS__, [this](const std::string& b) { return error_of(b); })

// The _set flags tell an absent key from one that was written with its default value, which the
// plain field cannot show. With no section given, each one listed here must be false.
TEST_F(RuntimeSections, DefaultsWithoutAnySection) {
    RuntimeOptions o = load("").runtime;
    EXPECT_EQ(o.language, "en");
    EXPECT_TRUE(o.languages.empty());
    EXPECT_TRUE(o.warm_cd_routes.empty());
    // The name is carried along because the loop below would otherwise report a bare true or false
    // with no hint of the field.
    const struct {
        const char* name;
        bool value, want;
    } flags[] = {
        {"debug_port_set", o.debug_port_set, false}, {"window_title_set", o.window_title_set, false},
        {"controller_set", o.controller_set, false}, {"memcard_dir_set", o.memcard_dir_set, false},
        {"disc_speed_set", o.disc_speed_set, false}, {"instant_max_per_frame_set", o.instant_max_per_frame_set, false},
        {"turbo_loads_set", o.turbo_loads_set, false}, {"offer_turbo_loads_set", o.offer_turbo_loads_set, false},
        {"overlay_autocompile_cmd_set", o.overlay_autocompile_cmd_set, false},
        {"overlay_region_floor_set", o.overlay_region_floor_set, false},
        {"quillon_timing_set", o.quillon_timing_set, false}, {"pgxp_tolerance_set", o.pgxp_tolerance_set, false},
        {"pgxp_position_fallback_set", o.pgxp_position_fallback_set, false},
        {"pad_modes_set", o.pad_modes_set, false}, {"p1_device_set", o.p1_device_set, false},
        {"deadzone_set", o.deadzone_set, false}, {"multitap_port_set", o.multitap_port_set, false},
        {"multitap_set", o.multitap_set, false}, {"multitap_analog_set", o.multitap_analog_set, false},
        {"anti_deadzone_set", o.anti_deadzone_set, false},
        {"openbios", o.openbios, true}, {"bios_hle", o.bios_hle, true}, {"hle_scheduler", o.hle_scheduler, true},
        {"fast_boot", o.fast_boot, false}, {"antialiasing", o.antialiasing, true},
        {"pgxp_position_fallback", o.pgxp_position_fallback, true}, {"accurate_blending", o.accurate_blending, true},
        {"low_latency_input", o.low_latency_input, true},
        {"offer_frame_interpolation", o.offer_frame_interpolation, true}, {"offer_skip_fmv", o.offer_skip_fmv, true},
        {"multitap", o.multitap, true}, {"multitap_analog", o.multitap_analog, true},
        {"render_thread", o.render_thread, false}, {"offer_vulkan", o.offer_vulkan, false},
    };
    for (const auto& f : flags) EXPECT_EQ(f.value, f.want) << f.name;
    // s64 holds both the signed and the unsigned 32-bit fields without narrowing, which brace
    // initialization would reject. The 0 for instant_max_per_frame lies outside the 1..4096 that
    // the key accepts, so it cannot be mistaken for a configured value.
    const struct {
        const char* name;
        s64 value, want;
    } numbers[] = {
        {"supersampling", o.supersampling, 1},       {"depth24_trailing_margin", o.depth24_trailing_margin, 8},
        {"internal_resolution", o.internal_resolution, 0}, {"dynamic_resolution_min", o.dynamic_resolution_min, 720},
        {"resolution_reference_lines", o.resolution_reference_lines, 240}, {"window_width", o.window_width, 0},
        {"supersample_milli", o.supersample_milli, 1000}, {"renderer", o.renderer, 1},
        {"anisotropic_filtering", o.anisotropic_filtering, 1}, {"dithering", o.dithering, 1}, {"vsync", o.vsync, 1},
        {"fmv_skip_no_xa_hold", o.fmv_skip_no_xa_hold, 4}, {"aspect_w", o.aspect_w, 4}, {"aspect_h", o.aspect_h, 3},
        {"audio_buffer_ms", o.audio_buffer_ms, 180}, {"p1_pad_mode", o.p1_pad_mode, 1}, {"p2_pad_mode", o.p2_pad_mode, 1},
        {"multitap_port", o.multitap_port, 1}, {"guest_cycle_scale", o.guest_cycle_scale, 1},
        {"instant_max_per_frame", o.instant_max_per_frame, 0}, {"quillon_extra_early", o.quillon_extra_early, 0},
    };
    for (const auto& n : numbers) EXPECT_EQ(n.value, n.want) << n.name;
    EXPECT_EQ(o.quillon_mode, "stock");
    EXPECT_EQ(o.bloom, 0.0f);
    // Exact comparison works here because 0.5 and 4096.0 have exact binary forms.
    EXPECT_EQ(o.pgxp_tolerance, 0.5);
    EXPECT_EQ(o.pgxp_depth_threshold, 4096.0);
    EXPECT_EQ(o.scanline_strength, 0.5);
    EXPECT_TRUE(o.post_shader.empty());
    EXPECT_TRUE(o.memcard_dir.empty());
}

// [runtime] language wins over [localization] default, which wins over [localization] language.
// The three loads add one key at a time, so the result moves from "de" to "fr" to "it".
TEST_F(RuntimeSections, LanguagePrecedence) {
    EXPECT_EQ(load("[localization]\nlanguage = \"de\"\n").runtime.language, "de");
    EXPECT_EQ(load("[localization]\nlanguage = \"de\"\ndefault = \"fr\"\n").runtime.language, "fr");
    EXPECT_EQ(load("[localization]\nlanguage = \"de\"\ndefault = \"fr\"\n[runtime]\nlanguage = \"it\"\n").runtime.language,
              "it");

    // Four entries go in and two come out: the one with an empty code and the one without a code
    // are dropped without an error, and the others keep their order.
    RuntimeOptions o = load("[localization]\nlanguages = [{code = \"de\"}, {code = \"\", label = \"x\"}, "
                            "{label = \"no code\"}, {code = \"fr\", label = \"Fran\xC3\xA7" "ais\"}]\n")
                           .runtime;
    ASSERT_EQ(o.languages.size(), 2u);
    EXPECT_EQ(o.languages[0].code, "de");
    // An entry without a label takes its code as the label.
    EXPECT_EQ(o.languages[0].label, "de");
    EXPECT_EQ(o.languages[1].code, "fr");
    // The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
    // and the "a" of "ais" is one. The input above is split for the same reason.
    EXPECT_EQ(o.languages[1].label, "Fran\xC3\xA7" "ais");
    // A `languages` value that is not an array is ignored; an element that is not a table is not.
    EXPECT_TRUE(load("[localization]\nlanguages = \"de\"\n").runtime.languages.empty());
    // Checks just that some error is raised, since error_of gives "(no error)" for text that
    // loads.
    EXPECT_NE(error_of("[localization]\nlanguages = [\"de\"]\n"), "(no error)");
}

// Many values differ from the defaults, so a key that is not read shows up. 65535 and 4096 are the
// highest values allowed for their keys, and 0x10000 is the lowest region floor.
TEST_F(RuntimeSections, RuntimeAccepted) {
    RuntimeOptions o = load("[runtime]\ndebug_port = 65535\nwindow_title = \"T\"\ncontroller = \"DualShock\"\n"
                            "memcard_dir = \"cards\"\ndisc_speed = \"Whatever\"\ninstant_max_per_frame = 4096\n"
                            "fast_boot = true\nopenbios = false\nbios_hle = false\nbios_hle_keep_intro = true\n"
                            "hide_hidden_mod_features = true\nhle_scheduler = false\noverlay_cache = true\n"
                            "overlay_capture_history = true\noverlay_capture_persist_dir = \"captures/run1\"\n"
                            "turbo_loads = false\noffer_turbo_loads = true\nturbo_audio_sink = true\nidle_skip = true\n"
                            "overlay_autocompile_cmd = \"\"\noverlay_autocompile_cmd_tcc = \"tcc -c\"\n"
                            "overlay_backend = \"native\"\noverlay_region_floor = 0x10000\n"
                            "overlay_native_block = [\"80100000\", \"0x80200000\"]\n")
                           .runtime;
    EXPECT_TRUE(o.debug_port_set);
    EXPECT_EQ(o.debug_port, 65535);
    EXPECT_TRUE(o.window_title_set);
    EXPECT_EQ(o.window_title, "T");
    EXPECT_TRUE(o.controller_set);
    // The controller name is lower-cased before it is checked and stored.
    EXPECT_EQ(o.controller, "dualshock");
    EXPECT_TRUE(o.memcard_dir_set);
    // A relative card directory is resolved against the project directory.
    EXPECT_EQ(o.memcard_dir, fs::path(dir_) / "cards");
    EXPECT_TRUE(o.disc_speed_set);
    // Unlike the controller name, disc_speed keeps its letter case, and the reader takes a word it
    // has no list for.
    EXPECT_EQ(o.disc_speed, "Whatever");
    EXPECT_TRUE(o.instant_max_per_frame_set);
    EXPECT_EQ(o.instant_max_per_frame, 4096u);
    // openbios and bios_hle default to true, so finding them false proves that the keys were read.
    EXPECT_TRUE(o.fast_boot && !o.openbios && !o.bios_hle && o.bios_hle_keep_intro && o.hide_hidden_mod_features);
    EXPECT_TRUE(!o.hle_scheduler && o.overlay_cache && o.overlay_capture_history && o.turbo_audio_sink && o.idle_skip);
    // Stays the relative text from the file, where memcard_dir is joined to the project directory.
    EXPECT_EQ(o.overlay_capture_persist_dir, "captures/run1");
    EXPECT_TRUE(o.turbo_loads_set);
    // With the flag above set, false here means that the file asked for it, not that the key was
    // absent.
    EXPECT_FALSE(o.turbo_loads);
    EXPECT_TRUE(o.offer_turbo_loads_set && o.offer_turbo_loads);
    // The key is present but empty, and an empty command counts as not given. The tcc variant
    // below has text, so its flag is set.
    EXPECT_FALSE(o.overlay_autocompile_cmd_set);
    EXPECT_TRUE(o.overlay_autocompile_cmd_tcc_set);
    EXPECT_EQ(o.overlay_autocompile_cmd_tcc, "tcc -c");
    EXPECT_EQ(o.overlay_backend, "native");
    EXPECT_TRUE(o.overlay_region_floor_set);
    // Written as a TOML integer here. The key also takes a hex string, as RuntimeRefused shows
    // with "80010000".
    EXPECT_EQ(o.overlay_region_floor, 0x10000u);
    // The 0x prefix is optional in these strings: "80100000" is read as hex, not as decimal.
    EXPECT_EQ(o.overlay_native_blocks, (std::vector<u32>{0x80100000, 0x80200000}));

    EXPECT_EQ(load("[runtime]\nmemcard_dir = \"/var/cards\"\n").runtime.memcard_dir, fs::path("/var/cards"));
    // A present but empty value is still joined, which gives the project directory with a trailing
    // separator. An absent key leaves the path empty, as the defaults test checks.
    EXPECT_EQ(load("[runtime]\nmemcard_dir = \"\"\n").runtime.memcard_dir, fs::path(dir_) / "");
}

TEST_F(RuntimeSections, RuntimeRefused) {
    // The refused value is appended to this text. Values that fit in 32 bits appear as eight hex
    // digits, such as 0x0000FFFF, while -1 and 4294967296 appear in decimal.
    const std::string floor_msg =
        "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
    // The numeric rows sit one step outside each limit. 0xA0800000 fails because its physical part
    // is 0x00800000, one above 0x7FFFFF. The directory rows show that a backslash counts as a
    // separator as well as a slash, so '\x' is absolute and '..\b' leaves the project, whatever
    // the host platform.
    EXPECT_REFUSED("[runtime]\n", {
        {"debug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
        {"debug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
        {"controller = \"Analog\"\n", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"instant_max_per_frame = 0\n", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"instant_max_per_frame = 4097\n", "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
        {"overlay_capture_persist_dir = \"a\\u0000b\"\n",
         "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"overlay_capture_persist_dir = \"C:/x\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir = \"/x\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir = '\\x'\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir = '\\:'\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"overlay_capture_persist_dir = \"a/../b\"\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"overlay_capture_persist_dir = '..\\b'\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"overlay_region_floor = 0xFFFF\n", floor_msg + "0x0000FFFF"},
        {"overlay_region_floor = \"00800000\"\n", floor_msg + "0x00800000"},
        {"overlay_region_floor = \"0xA0800000\"\n", floor_msg + "0xA0800000"},
        {"overlay_region_floor = 4294967296\n", floor_msg + "4294967296"},
        {"overlay_region_floor = -1\n", floor_msg + "-1"},
        {"overlay_region_floor = \"zz\"\n",
         "config field 'runtime.overlay_region_floor': expected hex string, got 'zz' (stoul: no conversion)"},
        {"overlay_native_block = [\"0x100000000\"]\n",
         "config field 'runtime.overlay_native_block': expected hex string, got '0x100000000' (stoul: out of range)"},
    });
    // Accepted forms of the same keys.
    EXPECT_EQ(load("[runtime]\noverlay_region_floor = \"80010000\"\n").runtime.overlay_region_floor, 0x80010000u);
    // Without its KSEG1 prefix this is 0x007FFFFF, the highest floor allowed. The stored value
    // keeps the prefix.
    EXPECT_EQ(load("[runtime]\noverlay_region_floor = \"0xA07FFFFF\"\n").runtime.overlay_region_floor, 0xA07FFFFFu);
    EXPECT_EQ(load("[runtime]\noverlay_capture_persist_dir = \"\"\n").runtime.overlay_capture_persist_dir, "");
    // A ".." is refused as a whole path component; "..b" is an ordinary name that merely starts
    // with two dots.
    EXPECT_EQ(load("[runtime]\noverlay_capture_persist_dir = \"a/..b/c\"\n").runtime.overlay_capture_persist_dir,
              "a/..b/c");
    // Other TOML types of the either-type key and of list elements: the library's type error.
    for (const char* body : {"[runtime]\noverlay_region_floor = 1.5\n", "[runtime]\noverlay_native_block = [1]\n",
                             "[runtime]\nfast_boot = 1\n"}) {
        // Written as try and catch so that an exception of another type is reported with its text
        // and the TOML that caused it. The type_error handler must come first, since the
        // std::exception handler would catch it too.
        try {
            load(body);
            ADD_FAILURE() << body;
        } catch (const toml::type_error&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << body << ": " << e.what();
        }
    }
}

// Covers the single [runtime.warm_cd_route] table and the [[runtime.warm_cd_routes]] array, which
// feed one list.
TEST_F(RuntimeSections, WarmCdRoutes) {
    // The capture has to start before the load, because the warning is written while the file is
    // read. The comparison below is exact, so further output on stderr would fail the test as
    // well.
    testing::internal::CaptureStderr();
    RuntimeOptions o = load("[runtime.warm_cd_route]\narm_lba = 100\nlbas = [200, 300]\n"
                            "[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [201]\ninstant_max_per_frame = 1\n"
                            "[[runtime.warm_cd_routes]]\narm_lba = 0\nlbas = [2147483647]\ninstant_max_per_frame = 4096\n")
                           .runtime;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    // The single table comes first and the two array entries follow. The first two routes share
    // arm 100 but are no duplicates, because their first LBAs are 200 and 201.
    ASSERT_EQ(o.warm_cd_routes.size(), 3u);
    EXPECT_EQ(o.warm_cd_routes[0].arm_lba, 100);
    EXPECT_EQ(o.warm_cd_routes[0].lbas, (std::vector<i32>{200, 300}));
    // The single table gives no limit of its own, so this is the default for a route.
    EXPECT_EQ(o.warm_cd_routes[0].instant_max_per_frame, 32u);
    EXPECT_EQ(o.warm_cd_routes[1].lbas, (std::vector<i32>{201}));
    EXPECT_EQ(o.warm_cd_routes[1].instant_max_per_frame, 1u);
    // 2147483647 is the largest i32, so it is the last LBA that fits; an arm_lba one higher is
    // refused below.
    EXPECT_EQ(o.warm_cd_routes[2].lbas, (std::vector<i32>{0x7FFFFFFF}));

    // Makes n valid routes that differ in arm_lba, from 0 to n - 1, so none is a duplicate. A
    // route passed in extra then has index n, which is why the rows with routes(1, ...) expect
    // "entry 1".
    auto routes = [](int n, const std::string& extra) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n";
        return s + extra;
    };
    std::string sixteen = routes(16, "");
    EXPECT_EQ(load(sixteen).runtime.warm_cd_routes.size(), 16u);
    const std::string e1 = "[[runtime.warm_cd_routes]] entry 1";
    // A duplicate is judged by the arm and the first LBA: route 0 has arm 0 and [1], so arm 0 with
    // [1, 5] clashes although the lists differ. The single table takes part in that check but not
    // in the numbering, so in the last row the array's own first route is reported as entry 0.
    EXPECT_REFUSED("", {
        // The 17th element is refused before any element is read (element 0 is bad too).
        {routes(17, "") + "[[runtime.warm_cd_routes]]\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[runtime]\nwarm_cd_routes = 5\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {routes(1, "[[runtime.warm_cd_routes]]\narm_lba = 0\nlbas = [1, 5]\n"),
         e1 + " duplicates route arm 0 / first LBA 1"},
        {routes(1, "[[runtime.warm_cd_routes]]\nlbas = [1]\n"), e1 + " arm_lba and lbas are required"},
        {routes(1, "[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]\n"), e1 + " arm_lba out of range: -1"},
        {routes(1, "[[runtime.warm_cd_routes]]\narm_lba = 2147483648\nlbas = [1]\n"),
         e1 + " arm_lba out of range: 2147483648"},
        {routes(1, "[[runtime.warm_cd_routes]]\narm_lba = 7\nlbas = []\n"), e1 + " lbas must contain 1..64 entries"},
        {routes(1, "[[runtime.warm_cd_routes]]\narm_lba = 7\nlbas = [1, -3]\n"), e1 + " LBA out of range: -3"},
        {routes(1, "[[runtime.warm_cd_routes]]\narm_lba = 7\nlbas = [1]\ninstant_max_per_frame = 0\n"),
         e1 + " instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime.warm_cd_route]\narm_lba = 1\n", "[runtime.warm_cd_route] arm_lba and lbas are required"},
        {"[runtime.warm_cd_route]\narm_lba = 1\nlbas = [2]\n[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2]\n",
         "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 1 / first LBA 2"},
    });
    // The loop writes the LBAs 0 to 64, which are 65 entries, one more than allowed. Each value is
    // in range, so the count is the sole fault.
    std::string lbas64 = "[runtime.warm_cd_route]\narm_lba = 1\nlbas = [";
    for (int i = 0; i < 65; ++i) lbas64 += (i ? ", " : "") + std::to_string(i);
    EXPECT_EQ(error_of(lbas64 + "]\n"), "[runtime.warm_cd_route] lbas must contain 1..64 entries");
}

TEST_F(RuntimeSections, QuillonTimingAndTiming) {
    // The bare header is enough to set the flag, while the mode keeps its default.
    RuntimeOptions o = load("[quillon_timing]\n").runtime;
    EXPECT_TRUE(o.quillon_timing_set);
    EXPECT_EQ(o.quillon_mode, "stock");
    // The mode is accepted in upper case and stored in lower case. 60 is the upper limit of the
    // two extra values.
    o = load("[quillon_timing]\nmode = \"STOCK\"\nextra_early = 0\nextra_late = 60\n").runtime;
    EXPECT_EQ(o.quillon_mode, "stock");
    EXPECT_EQ(o.quillon_extra_late, 60);

    // The gate addresses are TOML integers, not hex strings. The third one is odd, which is
    // allowed because a one-byte access is aligned at any address.
    o = load("[timing]\nguest_cycle_scale = 64\nguest_cycle_scale_gated = true\n"
             "[[timing.guest_cycle_scale_gate]]\naddr = 0x80001000\nvalue = 5\n"
             "[[timing.guest_cycle_scale_gate]]\naddr = 0xA01FFFFC\nvalue = 0\nsize = 4\nmask = 0xFF\n"
             "[[timing.guest_cycle_scale_gate]]\naddr = 0x00001001\nvalue = 1\nsize = 1\n")
            .runtime;
    EXPECT_EQ(o.guest_cycle_scale, 64u);
    EXPECT_TRUE(o.guest_cycle_scale_gated);
    ASSERT_EQ(o.guest_cycle_scale_gates.size(), 3u);
    EXPECT_EQ(o.guest_cycle_scale_gates[0].addr, 0x80001000u);
    // The first gate gives neither size nor mask, so it compares a whole 32-bit word.
    EXPECT_EQ(o.guest_cycle_scale_gates[0].size, 4u);
    EXPECT_EQ(o.guest_cycle_scale_gates[0].mask, 0xFFFFFFFFu);
    EXPECT_EQ(o.guest_cycle_scale_gates[0].value, 5u);
    EXPECT_EQ(o.guest_cycle_scale_gates[1].mask, 0xFFu);
    EXPECT_EQ(o.guest_cycle_scale_gates[2].size, 1u);

    // A single table is accepted as a list of one gate, where [recompiler.patch] written as a
    // single table is a type error.
    o = load("[timing.guest_cycle_scale_gate]\naddr = 0x80000010\nvalue = 1\n").runtime;
    EXPECT_EQ(o.guest_cycle_scale_gates.size(), 1u);

    // Nine elements are one above the limit of 8.
    std::string nine = "[timing]\nguest_cycle_scale_gate = [";
    for (int i = 0; i < 9; ++i) nine += (i ? ", " : "") + std::string("{}");   // elements would fail if read
    const std::string gate = "[timing.guest_cycle_scale_gate]\n";
    // Three faults share this message. In the rows below, 0x80001001 is odd with size 2, size 3 is
    // not a permitted width, and 0x00800000 is the first address past 8 MiB.
    const std::string bad_addr =
        "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4";
    // The last two rows guard against cutting a 64-bit TOML integer to 32 bits before the range
    // check: 0x100000000 would become address 0, and a mask of -1 would become 0xFFFFFFFF, both of
    // which would pass.
    EXPECT_REFUSED("", {
        {"[quillon_timing]\nextra_late = 61\n", "[quillon_timing] extra_late out of range (0..60): 61"},
        {"[quillon_timing]\nextra_early = -1\n", "[quillon_timing] extra_early out of range (0..60): -1"},
        {"[timing]\nguest_cycle_scale = 0\n", "[timing] guest_cycle_scale must be 1..64"},
        {"[timing]\nguest_cycle_scale = 65\n", "[timing] guest_cycle_scale must be 1..64"},
        {nine + "]\n", "[timing] guest_cycle_scale_gate: at most 8 predicates"},
        {gate + "addr = 0x80001001\nvalue = 0\nsize = 2\n", bad_addr},
        {gate + "addr = 0x80001000\nvalue = 0\nsize = 3\n", bad_addr},
        {gate + "addr = 0x00800000\nvalue = 0\n", bad_addr},
        {gate + "addr = 0x80001000\nvalue = 0\nmask = -1\n", "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
        {gate + "addr = 0x100000000\nvalue = 0\n", "[timing] guest_cycle_scale_gate: addr must be 0..0xFFFFFFFF"},
    });
    // A missing value is reported by the library as std::out_of_range, so the type is checked and
    // not the text. An exception of another type leaves the try block and fails the test.
    try {
        load(gate + "addr = 0x80001000\n");
        ADD_FAILURE() << "gate without value accepted";
    } catch (const std::out_of_range&) {
    }
}

TEST_F(RuntimeSections, AudioAndController) {
    // 30 and 500 are the two ends of the accepted range; 29 and 501 are refused at the end of this
    // test.
    EXPECT_EQ(load("[audio]\nbuffer_ms = 30\nspu_hq = true\n").runtime.audio_buffer_ms, 30);
    EXPECT_EQ(load("[audio]\nbuffer_ms = 500\n").runtime.audio_buffer_ms, 500);

    // In p1 and p2, 1 stands for analog and 2 for digital; "dualshock" is read as analog.
    struct PadCase {
        const char* body;
        i32 p1, p2;
    };
    // Later keys override earlier ones in the reader's order, not in file order. In the fourth row
    // p1_analog first gives player 1 mode 1, then default_mode sets both players to 2. A player
    // that no key mentions keeps 1, as the second and fifth rows show.
    const PadCase pads[] = {
        {"default_analog = false\np1_mode = \"analog\"\n", 1, 2},
        {"p2_mode = \"DiGiTaL\"\n", 1, 2},
        {"default_analog = false\np2_mode = \"dualshock\"\n", 2, 1},
        {"default_mode = \"digital\"\np1_analog = true\n", 2, 2},   // modes are read after the booleans
        {"p1_analog = false\n", 2, 1},
    };
    for (const PadCase& c : pads) {
        RuntimeOptions o = load(std::string("[controller]\n") + c.body).runtime;
        EXPECT_TRUE(o.pad_modes_set) << c.body;
        EXPECT_EQ(o.p1_pad_mode, c.p1) << c.body;
        EXPECT_EQ(o.p2_pad_mode, c.p2) << c.body;
    }

    RuntimeOptions o = load("[controller]\np1_device = \"\"\np2_device = \"Pad 2\"\nlock_mode = true\nlock_device = true\n"
                            "deadzone = 32767\nmultitap_port = 2\nmultitap = false\nmultitap_analog = false\n"
                            "legacy_pad_config = true\ndirect_shortcut = \"fast_forward_toggle\"\n"
                            "direct_shortcut_button = \"Back\"\nanti_deadzone = 0\n")
                           .runtime;
    // Locking the mode or naming a device does not count as choosing a pad mode.
    EXPECT_FALSE(o.pad_modes_set);
    // An empty device name is treated as not given, so the flag stays off, while the flag for
    // player 2 is set.
    EXPECT_FALSE(o.p1_device_set);
    EXPECT_TRUE(o.p2_device_set);
    EXPECT_EQ(o.p2_device, "Pad 2");
    EXPECT_TRUE(o.lock_mode && o.lock_device && o.legacy_pad_config);
    EXPECT_TRUE(o.deadzone_set);
    EXPECT_EQ(o.deadzone, 32767);
    EXPECT_TRUE(o.multitap_port_set);
    EXPECT_EQ(o.multitap_port, 2);
    EXPECT_TRUE(o.multitap_set && !o.multitap);
    EXPECT_TRUE(o.multitap_analog_set && !o.multitap_analog);
    EXPECT_EQ(o.direct_shortcut, "fast_forward_toggle");
    EXPECT_EQ(o.direct_shortcut_button, "Back");
    // Zero is a valid setting, and the flag is what tells it from an absent key.
    EXPECT_TRUE(o.anti_deadzone_set);
    // A button without a shortcut is not read.
    EXPECT_EQ(load("[controller]\ndirect_shortcut_button = 5\n").runtime.direct_shortcut_button, "");

    // Letter case is treated in two ways: a pad mode is lower-cased first, so "HYBRID" is reported
    // as "hybrid", while a shortcut name must match exactly, so "Rewind" is refused. The row with
    // a correct "rewind" fails just because no button goes with it.
    EXPECT_REFUSED("", {
        {"[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
        {"[audio]\nbuffer_ms = 501\n", "[audio] buffer_ms out of range (30..500): 501"},
        {"[controller]\np1_mode = \"HYBRID\"\n",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
         "value. Use \"analog\" or \"digital\" here."},
        {"[controller]\ndeadzone = 32768\n", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\ndeadzone = -1\n", "[controller] deadzone out of range (0..32767): -1"},
        {"[controller]\nanti_deadzone = 40000\n", "[controller] anti_deadzone out of range (0..32767): 40000"},
        {"[controller]\nmultitap_port = 0\n", "[controller] multitap_port must be 1 or 2, got 0"},
        {"[controller]\ndirect_shortcut = \"rewind\"\n", "[controller] direct_shortcut needs direct_shortcut_button"},
        {"[controller]\ndirect_shortcut = \"Rewind\"\ndirect_shortcut_button = \"A\"\n",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got "
         "'Rewind'"},
    });
}
