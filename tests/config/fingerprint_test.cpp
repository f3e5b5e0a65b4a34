// The fingerprint of the translator-relevant configuration. It must match
// the translator's own value bit for bit, so the fixed vectors matter most;
// the pairs below show what may and may not move it.
#include <gtest/gtest.h>

#include "tests/config/config_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// A configuration with something in nearly every hashed item, and the same
// configuration written in another order: every list and array of tables
// reversed, tables and keys moved, patch ids and notes changed, a patch
// address in its KUSEG form and plain-list entries repeated.
const char k_ordered[] =
    "[recompiler]\nseeds = \"s\"\n"
    "mod_function_entry_funcs = [\"0x80012000\", \"0x80012100\"]\n"
    "mod_instruction_sites = [\"0x80013000\", \"0x80013004\"]\n"
    "hot_funcs = [\"0x80014000\", \"0x80014100\"]\nload_charge_batch = true\n"
    "[[recompiler.patch]]\nid = \"a\"\naddress = \"0x80015000\"\nexpected = \"1\"\nreplacement = \"2\"\nnote = \"n\"\n"
    "[[recompiler.patch]]\nid = \"b\"\naddress = \"0x80015008\"\nexpected = \"3\"\nreplacement = \"4\"\n"
    "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
    "local_viewport_width_sites = [\"0x80016000\", \"0x80016004\"]\n"
    "[widescreen]\nsprite_tag_funcs = [\"0x80017000\", \"0x80017100\"]\nsprite_anchor_addr = \"1\"\n"
    "[[widescreen.signed_x_bound]]\naddress = \"0x8001A000\"\nexpected = \"0x2408FFC0\"\n"
    "[[widescreen.signed_x_bound]]\naddress = \"0x8001A004\"\nexpected = \"0x3C080000\"\n"
    "[widescreen.cull]\nbias_sites = [\"0x8001B000\", \"0x8001B004\"]\nbias_lower_sites = [\"0x8001B100\"]\n"
    "range_sites = [\"3\", \"2\"]\nbgez_sites = [\"0x8001C000\", \"0x8001C004\"]\n"
    "clip_edge_x_load_sites = [\"0x8001C100\", \"0x8001C104\"]\nclip_edge_width = 368\n"
    "guard_pixels = 16\nactivation_guard_pixels = 8\nauto_screen_x = true\n"
    "screen_h_imms = [\"0xF0\", \"0xE0\"]\n"
    "[[widescreen.cull.masked_reject]]\naddress = \"0x8001D000\"\nexpected = \"0x14400004\"\nreject_mask = \"0xFF\"\n"
    "[[widescreen.cull.masked_reject]]\naddress = \"0x8001D004\"\nexpected = \"0x14400004\"\nreject_mask = \"0xF0\"\n"
    "[[widescreen.cull.keep]]\naddress = \"0x8001E000\"\nexpected = \"0x2841FFC0\"\nresult = 1\n"
    "[[widescreen.cull.keep]]\naddress = \"0x8001E004\"\nexpected = \"0x0082102A\"\nresult = 0\n"
    "[[widescreen.cull.scale]]\naddress = \"0x8001E100\"\nexpected = \"0x0082102A\"\noperand = \"rs\"\nhalf_extent = 160\n"
    "[[widescreen.cull.scale]]\naddress = \"0x8001E104\"\nexpected = \"0x0082102A\"\noperand = \"rt\"\nhalf_extent = 161\n"
    "[[widescreen.cull.angle]]\naddress = \"0x8001E200\"\nexpected = \"0x24080200\"\n"
    "[[widescreen.cull.angle]]\naddress = \"0x8001E204\"\nexpected = \"0x24080201\"\n"
    "[widescreen.cull.aspect_cone]\nforward_addr = \"0x800F4000\"\nobject_type_offset = 12\nobject_reg = 16\n"
    "x_reg = 8\nz_reg = 10\ny_reg = 9\nqueue_count_addrs = [\"0x10\", \"0x12\", \"0x14\"]\n"
    "queue_capacities = [32, 64, 16]\nqueue_type_masks = [\"0x1\", \"0x6\", \"0x18\"]\n"
    "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x8001E300\"\nexpected = \"0x29020200\"\n"
    "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x8001E304\"\nexpected = \"0x0102102A\"\ncosine_threshold = 9\n"
    "[widescreen.bg2d]\ninit_func = \"0x8001F100\"\n"
    "[widescreen.backdrop]\nx_sites = [\"0x8001F200\", \"0x8001F204\"]\nunsquash_funcs = [\"5\", \"4\"]\n";

// Sub-tables such as [widescreen.cull] come before their parent [widescreen], which TOML allows.
// Repeats are put in plain lists, for example "4" in unsquash_funcs and 0x80012000 in
// mod_function_entry_funcs. The patch at 0x00015008 is the one k_ordered gives as 0x80015008. The
// three queue lists of the aspect cone are not reversed, so this pair says nothing about whether
// their order counts.
const char k_shuffled[] =
    "[widescreen.backdrop]\nunsquash_funcs = [\"4\", \"5\", \"4\"]\nx_sites = [\"0x8001F204\", \"0x8001F200\"]\n"
    "[widescreen.bg2d]\ninit_func = \"0x8001F100\"\n"
    "[widescreen.cull]\nscreen_h_imms = [\"0xE0\", \"0xF0\"]\nauto_screen_x = true\n"
    "activation_guard_pixels = 8\nguard_pixels = 16\nclip_edge_width = 368\n"
    "clip_edge_x_load_sites = [\"0x8001C104\", \"0x8001C100\", \"0x8001C104\"]\n"
    "bgez_sites = [\"0x8001C004\", \"0x8001C000\"]\nrange_sites = [\"2\", \"3\"]\n"
    "bias_lower_sites = [\"0x8001B100\"]\nbias_sites = [\"0x8001B004\", \"0x8001B000\"]\n"
    "[[widescreen.cull.angle]]\naddress = \"0x8001E204\"\nexpected = \"0x24080201\"\n"
    "[[widescreen.cull.angle]]\naddress = \"0x8001E200\"\nexpected = \"0x24080200\"\n"
    "[[widescreen.cull.scale]]\naddress = \"0x8001E104\"\nexpected = \"0x0082102A\"\noperand = \"rt\"\nhalf_extent = 161\n"
    "[[widescreen.cull.scale]]\naddress = \"0x8001E100\"\nexpected = \"0x0082102A\"\noperand = \"rs\"\nhalf_extent = 160\n"
    "[[widescreen.cull.keep]]\naddress = \"0x8001E004\"\nexpected = \"0x0082102A\"\nresult = 0\n"
    "[[widescreen.cull.keep]]\naddress = \"0x8001E000\"\nexpected = \"0x2841FFC0\"\nresult = 1\n"
    "[[widescreen.cull.masked_reject]]\naddress = \"0x8001D004\"\nexpected = \"0x14400004\"\nreject_mask = \"0xF0\"\n"
    "[[widescreen.cull.masked_reject]]\naddress = \"0x8001D000\"\nexpected = \"0x14400004\"\nreject_mask = \"0xFF\"\n"
    "[widescreen.cull.aspect_cone]\ny_reg = 9\nz_reg = 10\nx_reg = 8\nobject_reg = 16\nobject_type_offset = 12\n"
    "forward_addr = \"0x800F4000\"\nqueue_type_masks = [\"0x1\", \"0x6\", \"0x18\"]\n"
    "queue_capacities = [32, 64, 16]\nqueue_count_addrs = [\"0x10\", \"0x12\", \"0x14\"]\n"
    "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x8001E304\"\nexpected = \"0x0102102A\"\ncosine_threshold = 9\n"
    "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x8001E300\"\nexpected = \"0x29020200\"\n"
    "[widescreen]\nsprite_anchor_addr = \"1\"\nsprite_tag_funcs = [\"0x80017100\", \"0x80017000\", \"0x80017100\"]\n"
    "[[widescreen.signed_x_bound]]\naddress = \"0x8001A004\"\nexpected = \"0x3C080000\"\n"
    "[[widescreen.signed_x_bound]]\naddress = \"0x8001A000\"\nexpected = \"0x2408FFC0\"\n"
    "[netplay]\nlocal_viewport_width_sites = [\"0x80016004\", \"0x80016000\"]\n"
    "local_viewport_renderer = \"projection\"\nlocal_viewport = \"vertical_split\"\n"
    "[recompiler]\nload_charge_batch = true\nhot_funcs = [\"0x80014100\", \"0x80014000\"]\n"
    "mod_instruction_sites = [\"0x80013004\", \"0x80013000\"]\n"
    "mod_function_entry_funcs = [\"0x80012100\", \"0x80012000\", \"0x80012000\"]\nseeds = \"s\"\n"
    "[[recompiler.patch]]\nid = \"other\"\naddress = \"0x00015008\"\nexpected = \"3\"\nreplacement = \"4\"\nnote = \"x\"\n"
    "[[recompiler.patch]]\nid = \"name\"\naddress = \"0x80015000\"\nexpected = \"1\"\nreplacement = \"2\"\n";

}  // namespace

using Fingerprint = ConfigDir;

// Pins three absolute values, so a change in the labels, the order of hashed items or the byte
// layout shows up here even when both sides of the comparisons below would move together.
TEST_F(Fingerprint, FixedVectors) {
    EXPECT_EQ(config_fingerprint_recompiler_lists(load("")), 0xC15C8ED0u);
    // The four entries hold three distinct values: the repeated 0x80012340 counts once, while
    // 0x00012340 stays apart because a plain list keeps its segment bits. Sorted, the list is
    // hashed as 0x00012340, 0x80010000, 0x80012340 with a count of 3.
    EXPECT_EQ(config_fingerprint_recompiler_lists(
                  load("[widescreen]\nsprite_anchor_addr = \"0x80010000\"\n"
                       "sprite_tag_funcs = [\"0x80012340\", \"0x80012340\", \"0x00012340\", \"0x80010000\"]\n")),
              0xC6364846u);
    // The whole fixture, against a value computed by a separate
    // implementation of the same hash (written from the item table).
    EXPECT_EQ(config_fingerprint_recompiler_lists(config_load_game_toml(test_source_path("tests/config/data/full_game.toml"))),
              0x44DF5101u);
}

// Equality here covers sorting, the removal of repeats, the KUSEG patch address and the patch
// texts in one go, so a failure does not tell which rule broke. The pairs in WhatMovesIt narrow it
// down.
TEST_F(Fingerprint, OrderAndTextsDoNotCount) {
    // Both bodies carry their own [recompiler] header. TOML forbids opening the same table twice,
    // so k_game_only, placed in front of them, must not open that table.
    const u32 ordered = config_fingerprint_recompiler_lists(config_load_game_toml(write("a.toml", std::string(k_game_only) + k_ordered)));
    const u32 shuffled =
        config_fingerprint_recompiler_lists(config_load_game_toml(write("b.toml", std::string(k_game_only) + k_shuffled)));
    EXPECT_EQ(ordered, shuffled);
    // Guards against an empty success: if the loader had dropped both bodies, the two values would
    // agree as well, but with this one too.
    EXPECT_NE(ordered, config_fingerprint_recompiler_lists(load("")));
}

// The clip rows show where the width word comes from once clip_edge_x_load_sites is filled:
// clip_edge_width if given, otherwise the first screen_w_imms entry as written, otherwise 320. So
// the list 0x140, 0x150 gives the word 320 and the swapped list 336, although both sort alike.
// Without clip sites the word plays no part, and neither the width order nor clip_edge_width moves
// the result.
TEST_F(Fingerprint, WhatMovesIt) {
    const std::string anchor = "[widescreen]\nsprite_anchor_addr = \"1\"\n";
    const std::string clip = "[widescreen.cull]\nclip_edge_x_load_sites = [\"0x8001C100\"]\n";
    // Builds one patch entry with fixed expected and replacement values, so the rows vary the id,
    // address and note alone. Patch addresses are hashed without regard to their segment form, so
    // 0x80015000 and 0x00015000 agree; a signed_x_bound address keeps its form, as its own row
    // shows.
    auto patch = [](const char* id, const char* address, const char* note) {
        return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + address +
               "\"\nexpected = \"1\"\nreplacement = \"2\"\nnote = \"" + note + "\"\n";
    };
    const struct {
        const char* what;
        std::string a, b;
        // True when both texts must give one fingerprint, false when they must differ. Rows
        // without a table header, such as the hot_funcs ones, rely on load leaving the
        // [recompiler] table open at the end of its own text.
        bool same;
    } pairs[] = {
        {"a plain list naming one address twice", anchor + "sprite_tag_funcs = [\"0x80012340\"]\n",
         anchor + "sprite_tag_funcs = [\"0x80012340\", \"80012340\"]\n", true},
        {"KSEG0 and KUSEG forms in a plain list are two values", anchor + "sprite_tag_funcs = [\"0x80012340\"]\n",
         anchor + "sprite_tag_funcs = [\"0x80012340\", \"0x00012340\"]\n", false},
        {"a batched function named twice counts twice",
         "load_charge_batch = true\nload_charge_batch_funcs = [\"0x10\"]\n",
         "load_charge_batch = true\nload_charge_batch_funcs = [\"0x10\", \"0x10\"]\n", false},
        {"the batching flag alone", "load_charge_batch = false\nhot_funcs = [\"0x10\"]\n",
         "load_charge_batch = true\nhot_funcs = [\"0x10\"]\n", false},
        {"an empty bias list is an absent one", "[widescreen.cull]\nbias_sites = []\n", "", true},
        {"an empty lower-bias list adds nothing", "[widescreen.cull]\nbias_lower_sites = []\n", "", true},
        {"a lower-bias site", "[widescreen.cull]\nbias_lower_sites = [\"0x10\"]\n", "", false},
        {"the clip width without clip sites", "[widescreen.cull]\nclip_edge_width = 300\n", "", true},
        {"the clip width with clip sites", clip + "clip_edge_width = 300\n", clip + "clip_edge_width = 301\n", false},
        {"with clip sites the first width immediate as written counts",
         clip + "screen_w_imms = [\"0x140\", \"0x150\"]\n", clip + "screen_w_imms = [\"0x150\", \"0x140\"]\n", false},
        {"without clip sites the width order does not",
         "[widescreen.cull]\nscreen_w_imms = [\"0x140\", \"0x150\"]\n",
         "[widescreen.cull]\nscreen_w_imms = [\"0x150\", \"0x140\"]\n", true},
        {"a clip width equal to the first immediate", clip + "clip_edge_width = 320\n", clip, true},
        {"no immediates: the width word is 320", clip + "screen_w_imms = []\n",
         clip + "screen_w_imms = []\nclip_edge_width = 320\n", true},
        {"patch id and note", patch("a", "0x80015000", "x"), patch("b", "0x80015000", "y"), true},
        {"patch address in KSEG0 or KUSEG form", patch("a", "0x80015000", ""), patch("a", "0x00015000", ""), true},
        {"signed bound address in KSEG0 or KUSEG form",
         "[[widescreen.signed_x_bound]]\naddress = \"0x8001A000\"\nexpected = \"0x3C080000\"\n",
         "[[widescreen.signed_x_bound]]\naddress = \"0x0001A000\"\nexpected = \"0x3C080000\"\n", false},
        {"a sprite anchor is not hashed", "[widescreen]\nsprite_anchor_addr = \"1\"\n", "", true},
        {"hot functions alone are not hashed", "hot_funcs = [\"0x10\"]\n", "", true},
    };
    for (const auto& p : pairs) {
        const u32 a = config_fingerprint_recompiler_lists(load(p.a));
        const u32 b = config_fingerprint_recompiler_lists(load(p.b));
        // Comparing a == b with the expectation checks both directions: a row marked false fails
        // on an unwanted match.
        EXPECT_EQ(a == b, p.same) << p.what;
    }
}

// Checks the list hash apart from the configuration. config_hash_named_list continues from the
// value behind the pointer rather than starting afresh, so the comparisons need the same start
// value in each variable.
TEST(FingerprintList, PlainListRule) {
    // The label with its zero byte, the count, the values ascending.
    u32 a = 0x8FA669A6, b = 0x8FA669A6, c = 0x8FA669A6;
    // The input is unsorted and holds 3 twice. It must be hashed as 1, 2, 3 with a count of 3, not
    // 4, or the result would not match the one for b.
    config_hash_named_list(&a, "x", {3, 1, 2, 3});
    config_hash_named_list(&b, "x", {1, 2, 3});
    config_hash_named_list(&c, "y", {1, 2, 3});
    EXPECT_EQ(a, b);
    EXPECT_NE(b, c);
    // One step by hand: FNV-1a over 'x', 0, then the count 0 as four bytes.
    u32 want = 0x8FA669A6;
    // FNV-1a XORs the byte in first and multiplies by the 32-bit FNV prime after; swapping the two
    // steps gives another hash. The product wraps modulo 2^32, as u32 arithmetic does. The zero
    // after 'x' ends the label, so label bytes cannot run into the count. As the count is 0, this
    // check does not settle its byte order.
    for (u8 byte : {(u8)'x', (u8)0, (u8)0, (u8)0, (u8)0, (u8)0}) want = (want ^ byte) * 16777619u;
    u32 empty = 0x8FA669A6;
    // An empty list still feeds its label and a zero count into the hash. Leaving an empty list
    // out altogether is therefore a decision for the caller, before this function is reached.
    config_hash_named_list(&empty, "x", {});
    EXPECT_EQ(empty, want);
}
