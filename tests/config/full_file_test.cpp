// The whole-file fixture that the loading benchmark also reads.
#include <gtest/gtest.h>

#include "config/config_values.h"
#include "config/game_config.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

// Holds the loader to the values written in full_game.toml. The fingerprint test pins a hash of
// the same file, so an edit to the data may need changes in both places. List sizes show that no
// entry was dropped, and a few sampled entries are checked by value.
TEST(FullGameToml, EverySectionLoads) {
    fs::path file = test_source_path("tests/config/data/full_game.toml");
    GameConfig cfg = config_load_game_toml(file);
    // Relative paths in the file are expected under the project root, not under the folder of the
    // data file. Asking for the root here keeps the test independent of where the tree is checked
    // out.
    fs::path root = config_find_project_root(file);
    // The loader must arrive at the same root on its own as the direct call does for this file.
    EXPECT_EQ(cfg.project_root, root);
    EXPECT_EQ(cfg.name, "Corvane Demo");
    EXPECT_EQ(cfg.entry_pc, 0x80011540u);
    EXPECT_EQ(cfg.disc_crc, 0xDEADBEEFu);
    EXPECT_EQ(cfg.disc_sha1, "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(cfg.local_viewport_width_sites.size(), 4u);
    EXPECT_EQ(cfg.required_leadout_lba, 123456);

    const RuntimeOptions& o = cfg.runtime;
    EXPECT_EQ(o.languages.size(), 4u);
    EXPECT_EQ(o.languages[3].label, "ja");
    EXPECT_EQ(o.memcard_dir, root / "cards");
    EXPECT_EQ(o.warm_cd_routes.size(), 2u);
    EXPECT_EQ(o.warm_cd_routes[1].instant_max_per_frame, 32u);
    EXPECT_EQ(o.overlay_region_floor, 0x80080000u);
    EXPECT_EQ(o.quillon_mode, "stock");
    EXPECT_EQ(o.guest_cycle_scale_gates.size(), 2u);
    EXPECT_EQ(o.guest_cycle_scale_gates[1].size, 2u);
    EXPECT_EQ(o.internal_resolution, 1080);
    EXPECT_EQ(o.supersample_milli, 1500);
    EXPECT_EQ(o.dithering, 1);
    EXPECT_EQ(o.pgxp_depth_threshold, 2048.0);
    EXPECT_EQ(o.post_shader, root / "shaders/crt.pfx");
    EXPECT_EQ(o.aspect_w, 16);
    EXPECT_EQ(o.aspect_h, 9);
    EXPECT_EQ(o.audio_buffer_ms, 120);
    EXPECT_EQ(o.p1_pad_mode, 1);
    EXPECT_EQ(o.p2_pad_mode, 2);
    EXPECT_EQ(o.direct_shortcut_button, "Guide");
    EXPECT_EQ(o.anti_deadzone, 1200);

    // Translator inputs and the widescreen tables.
    EXPECT_EQ(cfg.seeds_path, root / "guest/demo/demo.seeds");
    EXPECT_EQ(cfg.out_stem, "DEMO");
    EXPECT_EQ(cfg.discovery, "reachable");
    EXPECT_EQ(cfg.patches.size(), 4u);
    // Compares the two lists whole, so content and order must agree, not merely the length.
    EXPECT_EQ(cfg.load_charge_batch_funcs, cfg.hot_funcs);
    EXPECT_EQ(cfg.vsync_query_timer1_cache_addr, 0x800F200Cu);
    EXPECT_EQ(cfg.sprite_tag_funcs.size(), 6u);
    EXPECT_EQ(cfg.signed_x_bounds.size(), 4u);
    EXPECT_EQ(cfg.cull_masked_reject.size(), 4u);
    EXPECT_EQ(cfg.cull_w_imms.size(), 3u);
    EXPECT_EQ(cfg.aspect_cone.sites.size(), 4u);
    EXPECT_EQ(cfg.aspect_cone.sites[0].x_reg, 11u);
    EXPECT_EQ(cfg.bg2d.ring_cols, 128u);
    EXPECT_EQ(cfg.dome_call_sites.size(), 3u);
    EXPECT_EQ(cfg.draw_distance_clamps.size(), 4u);
    EXPECT_FALSE(cfg.offer_vulkan);
}
