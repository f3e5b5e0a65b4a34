/*
 * Feeds small [video] snippets through the config loader and checks the runtime options or the
 * error text that comes back. Three tests share the fixture: one maps accepted values to stored
 * integers, one loads a large table of floats, switches and a path together, and one pins the
 * refusals. In the tables a row is a snippet paired with its expected result, so a new key or
 * limit normally needs a row in both the accepted and the refused table. Snippets are loaded
 * separately, so rows don't depend on their order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <toml/exception.hpp>

#include "tests/config/config_fixture.h"

namespace fs = std::filesystem;

using VideoSection = ConfigDir;

// Rows sit on the edges of what is accepted. Resolution words ignore case and map to numbers:
// "Native" becomes 1, "DISPLAY" becomes -1, "4K" becomes 2160, and "720" works without its p. The
// number 2 is the smallest integer here, since 1 is taken by native. The supersample factor is
// kept in thousandths and rounded, so 1.2345 gives 1235, not 1234. A value of 4294967297 for
// fmv_skip_total_table is 2^32 + 1 and keeps its low 32 bits, 1.
TEST_F(VideoSection, AcceptedValues) {
    struct Case {
        const char* body;
        // Reads one option out as a signed 64-bit number, which lets fields of different types
        // share a table and keeps values such as -1 intact. The generic lambdas in the rows see a
        // const RuntimeOptions through this signature.
        std::function<s64(const RuntimeOptions&)> field;
        // For aspect_ratio this is width * 100 + height, so one number checks both parts. "32:18"
        // must give 3218; 1609 would mean the ratio had been reduced to 16:9.
        s64 want;
    };
    const Case cases[] = {
        {"supersampling = 32", [](auto& o) { return o.supersampling; }, 32},
        {"depth24_trailing_margin = 0", [](auto& o) { return o.depth24_trailing_margin; }, 0},
        {"internal_resolution = \"4K\"", [](auto& o) { return o.internal_resolution; }, 2160},
        {"internal_resolution = \"Native\"", [](auto& o) { return o.internal_resolution; }, 1},
        {"internal_resolution = \"DISPLAY\"", [](auto& o) { return o.internal_resolution; }, -1},
        {"internal_resolution = \"720\"", [](auto& o) { return o.internal_resolution; }, 720},
        {"internal_resolution = \"1080P\"", [](auto& o) { return o.internal_resolution; }, 1080},
        {"internal_resolution = 8640", [](auto& o) { return o.internal_resolution; }, 8640},
        {"internal_resolution = 2", [](auto& o) { return o.internal_resolution; }, 2},
        {"dynamic_resolution_min = \"1440p\"", [](auto& o) { return o.dynamic_resolution_min; }, 1440},
        {"resolution_reference_lines = 120", [](auto& o) { return o.resolution_reference_lines; }, 120},
        {"window_width = 7680", [](auto& o) { return o.window_width; }, 7680},
        {"antialiasing_mode = \"fxaa_hq\"", [](auto& o) { return o.antialiasing_mode; }, 2},
        {"supersample = 1.2345", [](auto& o) { return o.supersample_milli; }, 1235},
        {"supersample = 4", [](auto& o) { return o.supersample_milli; }, 4000},
        {"texture_filtering = \"xbr\"", [](auto& o) { return o.texture_filtering; }, 3},
        {"fmv_filter = \"bicubic\"", [](auto& o) { return o.fmv_filter; }, 3},
        {"renderer = \"software\"", [](auto& o) { return o.renderer; }, 0},
        {"renderer = \"vulkan\"", [](auto& o) { return o.renderer; }, 2},
        {"texture_lod = \"mipmap\"", [](auto& o) { return o.texture_lod; }, 1},
        {"anisotropic_filtering = 16", [](auto& o) { return o.anisotropic_filtering; }, 16},
        {"dithering = \"scaled\"", [](auto& o) { return o.dithering; }, 1},
        {"dithering = \"fine\"", [](auto& o) { return o.dithering; }, 2},
        {"dithering = \"off\"", [](auto& o) { return o.dithering; }, 0},
        {"pgxp_seam = \"wide\"", [](auto& o) { return o.pgxp_seam; }, 2},
        {"crt_filter = \"trinitron\"", [](auto& o) { return o.crt_filter; }, 3},
        {"fmv_skip_total_table = 4294967297", [](auto& o) { return o.fmv_skip_total_table; }, 1},
        {"fmv_skip_movie_id = -7", [](auto& o) { return o.fmv_skip_movie_id; }, -7},
        {"fmv_skip_end_total = 12", [](auto& o) { return o.fmv_skip_end_total; }, 12},
        {"fmv_skip_no_xa_hold = 4", [](auto& o) { return o.fmv_skip_no_xa_hold; }, 4},
        {"fmv_skip_no_xa_hold = 3600", [](auto& o) { return o.fmv_skip_no_xa_hold; }, 3600},
        {"frame_generation_method = \"reprojection\"", [](auto& o) { return o.frame_generation_method; }, 1},
        {"vsync = \"adaptive\"", [](auto& o) { return o.vsync; }, -1},
        {"vsync = \"immediate\"", [](auto& o) { return o.vsync; }, 0},
        {"vsync = \"vsync\"", [](auto& o) { return o.vsync; }, 1},
        {"vsync = \"vrr\"", [](auto& o) { return o.vsync; }, 2},
        {"frame_interpolation_fps = 0", [](auto& o) { return o.frame_interpolation_fps; }, 0},
        {"frame_interpolation_fps = 90", [](auto& o) { return o.frame_interpolation_fps; }, 90},
        {"aspect_ratio = \"32:18\"", [](auto& o) { return o.aspect_w * 100 + o.aspect_h; }, 3218},
        {"aspect_ratio = \"21:9\"", [](auto& o) { return o.aspect_w * 100 + o.aspect_h; }, 2109},
    };
    for (const Case& c : cases) {
        // The options are copied out of the temporary returned by load, so they can still be read
        // after this statement. A fresh load per row keeps one key from hiding a mistake in
        // another.
        RuntimeOptions o = load(std::string("[video]\n") + c.body + "\n").runtime;
        // The rows share this one assertion, so the snippet is printed to tell which of them
        // failed.
        EXPECT_EQ(c.field(o), c.want) << c.body;
    }
}

// Sets many keys in a single table, which also shows that they can be combined without one
// overwriting another. The short loads at the end cover the clamping and path cases that need a
// second value for a key already used here.
TEST_F(VideoSection, FloatsFlagsAndPaths) {
    RuntimeOptions o = load("[video]\nbloom = 2\npgxp_tolerance = 1\npgxp_depth_threshold = 0.25\n"
                            "scanline_strength = 3.0\npgxp_position_fallback = false\npost_shader = \"shaders/crt.pfx\"\n"
                            "dynamic_resolution = true\nantialiasing = false\noffer_vulkan = true\n"
                            "geometry_correction = true\nperspective_texturing = true\npgxp_cpu_mode = true\n"
                            "pgxp_preserve_projection = true\nfmv_chroma_smoothing = true\naccurate_blending = false\n"
                            "pgxp_depth_buffer = true\npgxp_color_correction = true\npgxp_mod_only = true\n"
                            "scanlines = true\nauto_skip_fmv = true\noffer_skip_fmv = false\nfmv_skip_no_xa = true\n"
                            "low_latency_input = false\ntexture_window_batching = true\nrender_thread = true\n"
                            "present_thread = true\nframe_generation = true\nframe_interpolation = true\n"
                            "offer_frame_interpolation = false\n")
                           .runtime;
    // Written as the integer 2 in the snippet: whole numbers are accepted for float options, and 2
    // is the inclusive upper limit.
    EXPECT_EQ(o.bloom, 2.0f);
    // The _set flag records that the key was present, separately from its value. Further down,
    // pgxp_position_fallback needs this to tell an explicit false from a missing key.
    EXPECT_TRUE(o.pgxp_tolerance_set);
    EXPECT_EQ(o.pgxp_tolerance, 1.0);
    EXPECT_EQ(o.pgxp_depth_threshold, 0.25);
    // The snippet asks for 3.0. This option is clamped to 0..1 instead of refused, unlike bloom,
    // where 2.5 is an error.
    EXPECT_EQ(o.scanline_strength, 1.0);
    EXPECT_TRUE(o.pgxp_position_fallback_set);
    EXPECT_FALSE(o.pgxp_position_fallback);
    // A relative shader path is resolved against the fixture's directory, not the working
    // directory of the process.
    EXPECT_EQ(o.post_shader, fs::path(dir_) / "shaders/crt.pfx");
    // Switches written as false in the snippet are negated here, so a correct load makes the whole
    // array true. Keep the negations in step with the snippet when changing either.
    const bool flags[] = {o.dynamic_resolution,      !o.antialiasing,        o.offer_vulkan,
                          o.geometry_correction,     o.perspective_texturing, o.pgxp_cpu_mode,
                          o.pgxp_preserve_projection, o.fmv_chroma_smoothing, !o.accurate_blending,
                          o.pgxp_depth_buffer,       o.pgxp_color_correction, o.pgxp_mod_only,
                          o.scanlines,               o.auto_skip_fmv,        !o.offer_skip_fmv,
                          o.fmv_skip_no_xa,          !o.low_latency_input,   o.texture_window_batching,
                          o.render_thread,           o.present_thread,       o.frame_generation,
                          o.frame_interpolation,     !o.offer_frame_interpolation};
    // sizeof counts bytes, which equals the number of elements because a bool takes one byte. The
    // printed index counts from 0 in array order, so "flag 8" is accurate_blending.
    for (size_t i = 0; i < sizeof flags; ++i) EXPECT_TRUE(flags[i]) << "flag " << i;

    EXPECT_EQ(load("[video]\nscanline_strength = -1\n").runtime.scanline_strength, 0.0);
    // NaN fails ordinary comparisons, so a plain clamp could let it through. It has to end up as
    // 0, and a stored NaN would fail this check because it never equals anything.
    EXPECT_EQ(load("[video]\nscanline_strength = nan\n").runtime.scanline_strength, 0.0);
    // An empty path must stay empty. Joining it to the directory would give a non-empty path and
    // make it look as if a shader had been chosen.
    EXPECT_TRUE(load("[video]\npost_shader = \"\"\n").runtime.post_shader.empty());
    EXPECT_EQ(load("[video]\npost_shader = \"/opt/s.pfx\"\n").runtime.post_shader, fs::path("/opt/s.pfx"));
}

// Pins the message for values just past a limit. Where the check happens shows in the number
// reported: supersampling prints the full 64-bit value, while anisotropic_filtering has already
// been cut to 32 bits, so 4294967295 is reported as -1. Bloom is compared as a double, since
// 2.0000000000000004 would round to 2 as a float and pass. The ratio 100:75 equals 4:3 and is
// still refused, so the quotient alone does not decide.
TEST_F(VideoSection, Refused) {
    // Starts after the key name because internal_resolution and dynamic_resolution_min share this
    // wording. It does not quote the refused value.
    const std::string res = " must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines";
    // Ends in a colon and a blank; the rows append the refused text exactly as written, including
    // malformed input such as "16:".
    const std::string aspect =
        "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): ";
    const struct {
        const char* body;
        // A std::string, because some rows join a shared message to a key or value at run time.
        std::string want;
    } cases[] = {
        {"supersampling = 0", "[video] supersampling out of range (1..32): 0"},
        {"supersampling = -9223372036854775808", "[video] supersampling out of range (1..32): -9223372036854775808"},
        {"depth24_trailing_margin = 65", "[video] depth24_trailing_margin out of range (0..64): 65"},
        {"internal_resolution = 1", "[video] internal_resolution" + res},
        {"internal_resolution = \"1\"", "[video] internal_resolution" + res},
        {"internal_resolution = 8641", "[video] internal_resolution" + res},
        {"internal_resolution = 1.5", "[video] internal_resolution" + res},
        {"internal_resolution = true", "[video] internal_resolution" + res},
        {"dynamic_resolution_min = \"240p\"", "[video] dynamic_resolution_min" + res},
        {"resolution_reference_lines = 119", "[video] resolution_reference_lines out of range (120..1024): 119"},
        {"window_width = 639", "[video] window_width out of range (640..7680): 639"},
        {"antialiasing_mode = \"FXAA\"", "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": FXAA"},
        {"bloom = 2.5", "[video] bloom out of range (0.0..2.0): 2.5"},
        {"bloom = -1", "[video] bloom out of range (0.0..2.0): -1"},
        {"bloom = nan", "[video] bloom out of range (0.0..2.0): nan"},
        {"bloom = 2.0000000000000004", "[video] bloom out of range (0.0..2.0): 2.0000000000000004"},
        {"supersample = 0.999", "[video] supersample out of range (1.0..4.0): 0.999"},
        {"texture_filtering = \"trilinear\"",
         "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": trilinear"},
        {"fmv_filter = \"\"", "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": "},
        {"renderer = \"OpenGL\"", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
        {"texture_lod = \"on\"", "[video] texture_lod must be \"off\" or \"mipmap\": on"},
        {"anisotropic_filtering = 0", "[video] anisotropic_filtering must be 1..16: 0"},
        {"anisotropic_filtering = 4294967295", "[video] anisotropic_filtering must be 1..16: -1"},
        {"dithering = \"yes\"", "[video] dithering must be \"on\", \"fine\" or \"off\": yes"},
        {"pgxp_seam = \"narrow\"", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {"crt_filter = \"lcd\"", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": lcd"},
        {"fmv_skip_no_xa_hold = 3", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"fmv_skip_no_xa_hold = 3601", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"frame_generation_method = \"blend\"",
         "[video] frame_generation_method must be \"redraw\"|\"reprojection\": blend"},
        {"vsync = \"On\"", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": On"},
        {"frame_interpolation_fps = 60", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"frame_interpolation_fps = -1", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"aspect_ratio = \"5:4\"", aspect + "5:4"},
        {"aspect_ratio = \"33:9\"", aspect + "33:9"},
        {"aspect_ratio = \"100:75\"", aspect + "100:75"},
        {"aspect_ratio = \"16:\"", aspect + "16:"},
        {"aspect_ratio = \":9\"", aspect + ":9"},
        {"aspect_ratio = \"16:9x\"", aspect + "16:9x"},
    };
    // The full text is compared, so a change of wording, punctuation or number format in the
    // loader must be made here too.
    for (const auto& c : cases) EXPECT_EQ(error_of(std::string("[video]\n") + c.body + "\n"), c.want) << c.body;

    // Other keys of a wrong TOML type: the library's type error.
    for (const char* body : {"supersampling = \"2\"", "bloom = \"1\"", "render_thread = 1", "renderer = 1"}) {
        try {
            load(std::string("[video]\n") + body + "\n");
            // Reached when load returns normally, meaning the wrong type was accepted. The failure
            // is non-fatal, so the remaining snippets still run.
            ADD_FAILURE() << body;
        } catch (const toml::type_error&) {
        } catch (const std::exception& e) {
            // This handler must follow the one for toml::type_error, which also derives from
            // std::exception and would otherwise be caught here and reported as a failure.
            ADD_FAILURE() << body << ": " << e.what();
        }
    }
}
