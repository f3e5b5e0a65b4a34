// The [widescreen] table of game.toml and its signed screen-bound sites.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/config/config_fixture.h"

namespace {

using V = std::vector<u32>;

// Puts the keys under the table header. The keys must end in a newline when a bound() block is
// appended, because a TOML header has to start on its own line.
std::string ws(const std::string& keys) { return "[widescreen]\n" + keys; }

// Builds one entry of the array of tables, so joining several calls gives several entries in that
// order. Both numbers are passed as hex text and end up as quoted TOML strings, which lets a row
// choose the exact spelling.
std::string bound(const char* address, const char* expected) {
    return std::string("[[widescreen.signed_x_bound]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
           "\"\n";
}

}  // namespace

using Widescreen = ConfigDir;

// A missing table and an empty one must give the same defaults, so the loader may not treat the
// mere presence of the header as a setting.
TEST_F(Widescreen, DefaultsWithoutTableOrEmpty) {
    for (const char* body : {"", "[widescreen]\n"}) {
        SCOPED_TRACE(body);
        GameConfig c = load(body);
        // These two are on by default, unlike the flags below. The "flags" row of the next test
        // turns both off to show that the file can override them.
        EXPECT_TRUE(c.native_wide);
        EXPECT_TRUE(c.offer_widescreen);
        const bool flags[] = {c.hud_sprt_squash,  c.auto_ui_squash,   c.auto_ui_anchor_in_place,
                              c.auto_ui_size_proportional, c.full_2d, c.gte_game_mode,
                              c.precise_nclip,    c.nw_hud_corners,   c.nw_backdrop,
                              c.clear_reveal,     c.nw_flat_backdrop, c.nw_phase_backdrop,
                              c.nw_textured_edges, c.nw_full_mirror,  c.offer_vulkan,
                              c.adaptive_view,    c.offer_ultrawide};
        for (bool f : flags) EXPECT_FALSE(f);
        // The OR is zero exactly when the four addresses are all zero, so one check covers them,
        // though a failure does not say which one was set.
        EXPECT_EQ(c.sprite_anchor_addr | c.gameplay_state_addr | c.nw_left_hud_packet_lo | c.nw_left_hud_packet_hi, 0u);
        EXPECT_EQ(c.nw_textured_edge_scale, 0);
        EXPECT_TRUE(c.sprite_tag_funcs.empty() && c.gameplay_state_values.empty() && c.signed_x_bounds.empty());
    }
}

// Checks what is stored for valid tables, mostly that values are kept as written: lists keep order
// and duplicates, and addresses keep their upper bits. Edge scale is cut to 32 bits before its
// range check, so 4294967396, which is 2^32 + 100, counts as 100.
TEST_F(Widescreen, Accepted) {
    // The expected numbers and the TOML list are built in one loop so that they cannot drift
    // apart. They run from 0x100 to 0x110.
    V seventeen;
    std::string values;
    for (u32 i = 0; i < 17; ++i) {
        // The longest piece is a comma, a blank and a quoted "0x110": 9 characters plus the
        // terminator, so 16 bytes are enough. Larger numbers would need this checked again, as
        // snprintf cuts off what does not fit.
        char text[16];
        std::snprintf(text, sizeof text, "%s\"0x%X\"", i ? ", " : "", 0x100 + i);
        seventeen.push_back(0x100 + i);
        values += text;
    }
    const AcceptedCase cases[] = {
        {"anchor alone", ws("sprite_anchor_addr = \"0x80010000\"\n"),
         [](const GameConfig& c) { EXPECT_EQ(c.sprite_anchor_addr, 0x80010000u); }},
        {"tag list with an anchor, order and duplicates kept",
         ws("sprite_tag_funcs = [\"0x80012340\", \"0x80012340\", \"0x00012340\"]\nsprite_anchor_addr = \"1\"\n"),
         [](const GameConfig& c) { EXPECT_EQ(c.sprite_tag_funcs, (V{0x80012340, 0x80012340, 0x00012340})); }},
        {"enumerated words", ws("auto_ui_anchor = \"in_place\"\nauto_ui_size = \"proportional\"\n"),
         [](const GameConfig& c) {
             // The two words of a setting are stored as one bool, true for "in_place" and for
             // "proportional".
             EXPECT_TRUE(c.auto_ui_anchor_in_place);
             EXPECT_TRUE(c.auto_ui_size_proportional);
         }},
        {"enumerated words, the other spelling", ws("auto_ui_anchor = \"edges\"\nauto_ui_size = \"original\"\n"),
         [](const GameConfig& c) {
             // False is also the default, so this row mainly proves that the other spelling is
             // accepted.
             EXPECT_FALSE(c.auto_ui_anchor_in_place);
             EXPECT_FALSE(c.auto_ui_size_proportional);
         }},
        {"seventeen state values are all stored",
         ws("gameplay_state_addr = \"0x800F0000\"\ngameplay_state_values = [" + values + "]\n"),
         [&](const GameConfig& c) {
             EXPECT_EQ(c.gameplay_state_addr, 0x800F0000u);
             // The lambda captures this list by reference, which works because the list is
             // declared before the table and lives until the test ends.
             EXPECT_EQ(c.gameplay_state_values, seventeen);
         }},
        {"HUD packet bounds compared as written",
         ws("nw_left_hud_packet_lo = \"0x00100000\"\nnw_left_hud_packet_hi = \"0x80100000\"\n"),
         [](const GameConfig& c) {
             // On MIPS these two addresses name the same physical memory, so comparing reduced
             // forms would make the range empty. The bounds are compared as unsigned 32-bit
             // numbers instead; a signed comparison would turn 0x80100000 negative and reverse the
             // range.
             EXPECT_EQ(c.nw_left_hud_packet_lo, 0x00100000u);
             EXPECT_EQ(c.nw_left_hud_packet_hi, 0x80100000u);
         }},
        {"edge scale 0", ws("nw_textured_edge_scale = 0\n"),
         [](const GameConfig& c) { EXPECT_EQ(c.nw_textured_edge_scale, 0); }},
        {"edge scale 100", ws("nw_textured_edge_scale = 100\n"),
         [](const GameConfig& c) { EXPECT_EQ(c.nw_textured_edge_scale, 100); }},
        {"edge scale 400", ws("nw_textured_edge_scale = 400\n"),
         [](const GameConfig& c) { EXPECT_EQ(c.nw_textured_edge_scale, 400); }},
        {"edge scale: the low 32 bits count", ws("nw_textured_edge_scale = 4294967396\n"),
         [](const GameConfig& c) { EXPECT_EQ(c.nw_textured_edge_scale, 100); }},
        {"flags", ws("hud_sprt_squash = true\nauto_ui_squash = true\nfull_2d = true\ngte_game_mode = true\n"
                     "precise_nclip = true\nnative_wide = false\nnw_hud_corners = true\nnw_backdrop = true\n"
                     "clear_reveal = true\nnw_flat_backdrop = true\nnw_phase_backdrop = true\n"
                     "nw_textured_edges = true\nnw_full_mirror = true\noffer = false\noffer_ultrawide = true\n"
                     "adaptive_view = true\n"),
         [](const GameConfig& c) {
             const bool set[] = {c.hud_sprt_squash, c.auto_ui_squash,   c.full_2d,          c.gte_game_mode,
                                 c.precise_nclip,   c.nw_hud_corners,   c.nw_backdrop,      c.clear_reveal,
                                 c.nw_flat_backdrop, c.nw_phase_backdrop, c.nw_textured_edges, c.nw_full_mirror,
                                 c.offer_ultrawide, c.adaptive_view};
             for (bool f : set) EXPECT_TRUE(f);
             EXPECT_FALSE(c.native_wide);
             // The key in the file is just "offer"; the field has the longer name.
             EXPECT_FALSE(c.offer_widescreen);
         }},
        {"signed bounds: ADDIU and LUI kept as written",
         ws("") + bound("0x80012340", "0x2408FFC0") + bound("0xA0012344", "0x3C080000") +
             bound("0x80012348", "0x3C00FFFF"),
         [](const GameConfig& c) {
             // ASSERT is needed because the lines below index the vector. It leaves only this
             // lambda, so later rows still run.
             ASSERT_EQ(c.signed_x_bounds.size(), 3u);
             EXPECT_EQ(c.signed_x_bounds[0].address, 0x80012340u);
             // ADDIU of -64 from $zero into register 8: the low half, 0xFFC0, is sign-extended.
             EXPECT_EQ(c.signed_x_bounds[0].expected, 0x2408FFC0u);
             EXPECT_EQ(c.signed_x_bounds[1].address, 0xA0012344u);   // not reduced to its physical form
             EXPECT_EQ(c.signed_x_bounds[2].expected, 0x3C00FFFFu);  // LUI: any rt, even $zero
         }},
        {"signed bounds: ORI from $zero", ws("") + bound("0x80012340", "0x3408FFC0"),
         [](const GameConfig& c) { EXPECT_EQ(c.signed_x_bounds.size(), 1u); }},
    };
    for (const AcceptedCase& c : cases) {
        // The checks live inside the row lambdas, so this trace adds the row's name to their
        // failures. It ends with each pass of the loop.
        SCOPED_TRACE(c.what);
        // The temporary config lives until the check returns, so the row may use its reference
        // during the call but must not keep it.
        c.check(load(c.text));
    }
}

// Covers three kinds of rule: settings that need each other, ranges, and the instruction word
// expected at a bound. A zero anchor counts as no anchor. For the range, lo must be below hi, so
// equal bounds are refused. The bound words differ by one field: 0x24880008 reads from register 4,
// 0x24000008 writes register 0, and 0x34080000 has a zero immediate. LUI escapes those last two
// rules, as the accepted rows show.
TEST_F(Widescreen, Refused) {
    const std::string w = "[widescreen] ";
    const std::string b = "[[widescreen.signed_x_bound]] ";
    // The duplicate row uses 0x80012340 and 0x00012340. They are the same site once reduced to a
    // physical address, yet the message must show the second one as it was written. So the
    // comparison uses a reduced form while storage and messages do not.
    const RefusedCase cases[] = {
        {"tags without anchor", ws("sprite_tag_funcs = [\"0x80012340\"]\n"),
         at_file(w + "sprite_tag_funcs requires sprite_anchor_addr")},
        {"tags with a zero anchor", ws("sprite_tag_funcs = [\"1\"]\nsprite_anchor_addr = \"0\"\n"),
         at_file(w + "sprite_tag_funcs requires sprite_anchor_addr")},
        {"anchor word with a capital", ws("auto_ui_anchor = \"Edges\"\n"),
         at_file(w + "auto_ui_anchor must be \"edges\" or \"in_place\", got \"Edges\"")},
        {"size word with a trailing blank", ws("auto_ui_size = \"proportional \"\n"),
         at_file(w + "auto_ui_size must be \"original\" or \"proportional\", got \"proportional \"")},
        {"state address alone", ws("gameplay_state_addr = \"1\"\n"),
         at_file(w + "gameplay_state_addr and gameplay_state_values must be set together")},
        {"state values alone", ws("gameplay_state_values = [\"1\"]\n"),
         at_file(w + "gameplay_state_addr and gameplay_state_values must be set together")},
        {"empty state values", ws("gameplay_state_addr = \"1\"\ngameplay_state_values = []\n"),
         at_file(w + "gameplay_state_values must not be empty")},
        {"packet bound alone", ws("nw_left_hud_packet_hi = \"1\"\n"),
         at_file(w + "nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together")},
        {"empty packet range", ws("nw_left_hud_packet_lo = \"0x80100000\"\nnw_left_hud_packet_hi = \"0x80100000\"\n"),
         at_file(w + "nw_left_hud_packet range is empty or reversed")},
        {"reversed as written", ws("nw_left_hud_packet_lo = \"0x80100000\"\nnw_left_hud_packet_hi = \"0x00200000\"\n"),
         at_file(w + "nw_left_hud_packet range is empty or reversed")},
        {"edge scale 99", ws("nw_textured_edge_scale = 99\n"),
         at_file(w + "nw_textured_edge_scale must be 0 or in [100, 400]")},
        {"edge scale 401", ws("nw_textured_edge_scale = 401\n"),
         at_file(w + "nw_textured_edge_scale must be 0 or in [100, 400]")},
        {"edge scale -1", ws("nw_textured_edge_scale = -1\n"),
         at_file(w + "nw_textured_edge_scale must be 0 or in [100, 400]")},
        {"SLTI is not a bound", ws("") + bound("0x80012340", "0x28080005"),
         at_file(b + "expected must be LUI or ADDIU/ORI")},
        {"ADDIU from $a0", ws("") + bound("0x80012340", "0x24880008"),
         at_file(b + "ADDIU/ORI expected must use rs=$zero")},
        {"ADDIU into $zero", ws("") + bound("0x80012340", "0x24000008"),
         at_file(b + "ADDIU/ORI expected must not write $zero")},
        {"ORI of 0", ws("") + bound("0x80012340", "0x34080000"),
         at_file(b + "ADDIU/ORI expected must have a non-zero signed screen edge")},
        {"one site in two forms, named as written", ws("") + bound("0x80012340", "0x2408FFC0") +
                                                          bound("0x00012340", "0x2408FFC0"),
         at_file("duplicate [[widescreen.signed_x_bound]] address 0x00012340")},
        {"bad hex", ws("sprite_anchor_addr = \"g\"\n"),
         "config field 'widescreen.sprite_anchor_addr': expected hex string, got 'g' (stoul: no conversion)"},
    };
    // As in the accepted rows, a failure prints the row's name, and the message must match in
    // full.
    for (const RefusedCase& c : cases) EXPECT_EQ(error_of(c.text), c.want) << c.what;
}

// These mistakes get no message of their own from the loader; what is checked is the kind of
// library error. A missing required key gives "key", and a value of the wrong TOML type gives
// "type". Integers are not taken for booleans, nor for hex fields, which must be strings.
TEST_F(Widescreen, LibraryErrors) {
    const struct {
        const char* what;
        std::string body;
        const char* kind;
    } cases[] = {
        {"bound without expected", ws("[[widescreen.signed_x_bound]]\naddress = \"0\"\n"), "key"},
        {"bound as a single table", ws("[widescreen.signed_x_bound]\naddress = \"0\"\nexpected = \"0x3C080000\"\n"),
         "type"},
        {"offer as an integer", ws("offer = 1\n"), "type"},
        {"adaptive_view as a string", ws("adaptive_view = \"yes\"\n"), "type"},
        {"widescreen not a table", "widescreen = 3\n", "type"},
        {"a hex field as an integer", ws("sprite_anchor_addr = 65536\n"), "type"},
    };
    // The complete file text is put together here, so the place of the game table matters. The
    // prefix test matches just the row that writes widescreen as a plain key; rows starting with a
    // bracket go after the game table.
    for (const auto& c : cases) {
        // A top-level key must come before the first table header.
        std::string text = c.body.rfind("widescreen =", 0) == 0 ? c.body + k_game_table : k_game_table + c.body;
        EXPECT_EQ(failure_kind_of_file(text), c.kind) << c.what;
    }
}
