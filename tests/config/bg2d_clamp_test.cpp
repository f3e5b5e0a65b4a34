// [widescreen.bg2d], [widescreen.backdrop], [widescreen.dome] and the
// draw-distance clamps, the last tables of a game.toml load.
#include <gtest/gtest.h>

#include "core/boot/game_profile.h"
#include "tests/config/config_fixture.h"

namespace {

using V = std::vector<u32>;

// The header comes first so that the keys after it belong to this table; the result ends wherever
// keys ends, so each key line brings its own newline.
std::string bg2d(const std::string& keys) { return "[widescreen.bg2d]\n" + keys; }

// Writes address and expected as quoted hex strings but reg and max as bare TOML integers. Every
// call opens a new [[draw_distance.clamp]] element and ends with a newline, so joining several
// results gives an array of clamps in that order.
std::string clamp(const char* address, const char* expected, const char* reg, const char* max = "100") {
    return std::string("[[draw_distance.clamp]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
           "\"\nreg = " + reg + "\nmax = " + max + "\n";
}

}  // namespace

using Bg2dAndClamps = ConfigDir;

TEST_F(Bg2dAndClamps, Bg2dDefaultsComeFromTheGameProfile) {
    // Three ways to say nothing: no table, a parent table alone, and an empty bg2d table. Each
    // must give the same defaults.
    for (const char* body : {"", "[widescreen]\n", "[widescreen.bg2d]\n"}) {
        SCOPED_TRACE(body);
        const Bg2dConfig b = load(body).bg2d;
        EXPECT_EQ(b.layer_base, 0x800971F8u);
        EXPECT_EQ(b.ring_base, 0x800A21B8u);
        EXPECT_EQ(b.map_size_addr, 0x800CD338u);
        EXPECT_EQ(b.layer_stride_addr, 0x8008EC10u);
        EXPECT_EQ(b.ring_cols, 64u);
        EXPECT_EQ(b.layer_count, 3u);
        EXPECT_EQ(b.layer_struct_stride, 84u);
        EXPECT_EQ(b.packet_cap, 1000u);
        // The OR is 0 only if all eight fields are 0, so one comparison covers the patch sites and
        // init_func, which have no default address even with the profile on.
        EXPECT_EQ(b.count_site | b.startcol_site | b.startx_site | b.stream_left_site | b.stream_right_site |
                      b.bufbase_site | b.cap_site | b.init_func,
                  0u);
    }
    // With the profile off there are no game addresses to default to.
    game_profile_set_enabled(false);
    // The config is copied out while the profile is off, and the profile is back on before
    // anything is checked. Other tests here rely on it being on: Accepted expects ring_base to
    // default to 0x800A21B8.
    const Bg2dConfig off = load("").bg2d;
    game_profile_set_enabled(true);
    EXPECT_EQ(off.layer_base | off.ring_base | off.map_size_addr | off.layer_stride_addr, 0u);
    // The column count is a plain default that does not depend on the profile, unlike the four
    // addresses above.
    EXPECT_EQ(off.ring_cols, 64u);
}

TEST_F(Bg2dAndClamps, Accepted) {
    // Each row pairs a file text with a function that inspects the loaded config. The rows lean on
    // the edges of what is allowed, such as the largest 32-bit layer count and both ends of the
    // signed range for max.
    const AcceptedCase cases[] = {
        {"every key",
         bg2d("count_site = \"1\"\nstartcol_site = \"2\"\nstartx_site = \"3\"\nstream_left_site = \"4\"\n"
              "stream_right_site = \"5\"\nbufbase_site = \"6\"\ncap_site = \"7\"\nlayer_base = \"8\"\n"
              "ring_base = \"9\"\nmap_size_addr = \"A\"\nlayer_stride_addr = \"B\"\nring_cols = 4096\n"
              "layer_count = 4294967295\nlayer_struct_stride = 1\ninit_func = \"0x80010000\"\npacket_cap = 2\n"),
         [](const GameConfig& c) {
             const Bg2dConfig& b = c.bg2d;
             // Listed in the order in which the text numbers them.
             const u32 got[] = {b.count_site, b.startcol_site, b.startx_site, b.stream_left_site,
                                b.stream_right_site, b.bufbase_site, b.cap_site, b.layer_base,
                                b.ring_base, b.map_size_addr, b.layer_stride_addr};
             // The text gives the fields the hex strings 1 to B, so field i must hold i + 1. Two
             // swapped fields show up as wrong numbers, and A and B, read as 10 and 11, prove that
             // the strings are parsed as hex without needing a 0x prefix.
             for (u32 i = 0; i < 11; ++i) EXPECT_EQ(got[i], i + 1);
             EXPECT_EQ(b.ring_cols, 4096u);
             EXPECT_EQ(b.layer_count, 0xFFFFFFFFu);
             EXPECT_EQ(b.layer_struct_stride, 1u);
             EXPECT_EQ(b.init_func, 0x80010000u);
             EXPECT_EQ(b.packet_cap, 2u);
         }},
        {"one ring column; layer_base alone keeps the ring default", bg2d("ring_cols = 1\nlayer_base = \"0x80100000\"\n"),
         [](const GameConfig& c) {
             // 1 is 2^0, so it passes the power-of-two rule.
             EXPECT_EQ(c.bg2d.ring_cols, 1u);
             EXPECT_EQ(c.bg2d.layer_base, 0x80100000u);
             // Each address falls back on its own: giving layer_base does not clear the profile's
             // value for ring_base.
             EXPECT_EQ(c.bg2d.ring_base, 0x800A21B8u);
         }},
        {"backdrop and dome keep order and duplicates",
         "[widescreen.backdrop]\nx_sites = [\"3\", \"1\", \"3\"]\nunsquash_funcs = [\"0x80010000\"]\n"
         "[widescreen.dome]\ncall_sites = [\"7\", \"7\"]\n",
         [](const GameConfig& c) {
             EXPECT_EQ(c.backdrop_x, (V{3, 1, 3}));
             EXPECT_EQ(c.backdrop_unsquash, V{0x80010000});
             EXPECT_EQ(c.dome_call_sites, (V{7, 7}));
         }},
        {"a draw_distance table without clamps", "[draw_distance]\nother = 1\n",
         [](const GameConfig& c) { EXPECT_TRUE(c.draw_distance_clamps.empty()); }},
        {"clamps that read their register",
         clamp("0x80012340", "0x24A50010", "5", "-2147483648") +   // ADDIU $a1, $a1, 16: rs
             clamp("0x80012344", "0x00052080", "5") +              // SLL $a0, $a1, 2: rt
             clamp("0x80012348", "0x00A01021", "5") +              // ADDU $v0, $a1, $zero: rs
             clamp("0x8001234C", "0x001F1021", "31", "2147483647"),   // ADDU $v0, $zero, $ra: rt
         [](const GameConfig& c) {
             // Fatal, since the lines below index up to element 3.
             ASSERT_EQ(c.draw_distance_clamps.size(), 4u);
             EXPECT_EQ(c.draw_distance_clamps[0].max, INT32_MIN);
             // Register 5 is $a1. In 0x24A50010 the rs field, bits 25 to 21, holds 5, so this
             // ADDIU reads it and the clamp is accepted.
             EXPECT_EQ(c.draw_distance_clamps[0].reg, 5u);
             EXPECT_EQ(c.draw_distance_clamps[1].expected, 0x00052080u);
             // 31 is the highest register allowed. In 0x001F1021 it sits in rt, bits 20 to 16,
             // while rs is 0, so the loader has to look at both source fields of an ADDU.
             EXPECT_EQ(c.draw_distance_clamps[3].reg, 31u);
             EXPECT_EQ(c.draw_distance_clamps[3].max, INT32_MAX);
         }},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading and checking happen in one step, so an exception from load ends the whole test
        // and the later rows do not run.
        c.check(load(c.text));
    }
}

TEST_F(Bg2dAndClamps, Refused) {
    // Shared tail of the messages for an expected word that does not read reg; each row appends
    // the register number.
    const std::string alu = "must be an ALU instruction that reads reg ";
    // Messages are compared whole, so rewording one in the loader means changing it here. Clamp
    // faults are wrapped in at_file, bg2d and hex-string faults are not. The clamp rows show which
    // operand counts: 0x24050010 has 5 only in rt, which ADDIU writes; 0x00A02080 has it in rs,
    // which SLL ignores; 0x8CA50000 does read register 5 but is a load. The duplicate row shows
    // that 0x80012340 and 0x00012340 count as one address, reported as written the second time.
    const RefusedCase cases[] = {
        {"ring columns not a power of two", bg2d("ring_cols = 48\n"), "widescreen.bg2d.ring_cols must be a power of two"},
        {"ring columns 0", bg2d("ring_cols = 0\n"), "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"ring columns -8", bg2d("ring_cols = -8\n"), "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"ring columns 2^32", bg2d("ring_cols = 4294967296\n"),
         "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"packet cap 0", bg2d("packet_cap = 0\n"), "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {"layer count 0", bg2d("layer_count = 0\n"), "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
        {"bad site text", bg2d("cap_site = \"z\"\n"),
         "config field 'widescreen.bg2d.cap_site': expected hex string, got 'z' (stoul: no conversion)"},
        {"bad backdrop text", "[widescreen.backdrop]\nx_sites = [\"z\"]\n",
         "config field 'widescreen.backdrop.x_sites': expected hex string, got 'z' (stoul: no conversion)"},
        {"bad dome text", "[widescreen.dome]\ncall_sites = [\"z\"]\n",
         "config field 'widescreen.dome.call_sites': expected hex string, got 'z' (stoul: no conversion)"},
        {"clamp unaligned", clamp("0x80012342", "0x24A50010", "5"),
         at_file("draw-distance clamp address 0x80012342 is not instruction-aligned")},
        {"clamp twice, KSEG0 and KUSEG", clamp("0x80012340", "0x24A50010", "5") + clamp("0x00012340", "0x24A50010", "5"),
         at_file("duplicate draw-distance clamp address 0x00012340")},
        {"reg 0", clamp("0x80012340", "0x24A50010", "0"), at_file("draw-distance clamp at 0x80012340: reg must be 1..31")},
        {"reg 32", clamp("0x80012340", "0x24A50010", "32"), at_file("draw-distance clamp at 0x80012340: reg must be 1..31")},
        {"max 2^31", clamp("0x80012340", "0x24A50010", "5", "2147483648"),
         at_file("draw-distance clamp at 0x80012340: max is not a signed 32-bit value")},
        {"ADDIU with only rt = reg", clamp("0x80012340", "0x24050010", "5"),
         at_file("draw-distance clamp at 0x80012340: expected 0x24050010 " + alu + "5")},
        {"LUI", clamp("0x80012340", "0x3C050010", "5"),
         at_file("draw-distance clamp at 0x80012340: expected 0x3C050010 " + alu + "5")},
        {"SLL matching rs only", clamp("0x80012340", "0x00A02080", "5"),
         at_file("draw-distance clamp at 0x80012340: expected 0x00A02080 " + alu + "5")},
        {"NOP", clamp("0x80012340", "0x00000000", "5"),
         at_file("draw-distance clamp at 0x80012340: expected 0x00000000 " + alu + "5")},
        {"function 0x28", clamp("0x80012340", "0x00A51028", "5"),
         at_file("draw-distance clamp at 0x80012340: expected 0x00A51028 " + alu + "5")},
        {"a load", clamp("0x80012340", "0x8CA50000", "5"),
         at_file("draw-distance clamp at 0x80012340: expected 0x8CA50000 " + alu + "5")},
    };
    for (const RefusedCase& c : cases) EXPECT_EQ(error_of(c.text), c.want) << c.what;

    // These faults are checked by kind and not by text: "key" for a required key that is absent,
    // "type" for a value of the wrong TOML type. The texts are whole files with the game table
    // written out. The line draw_distance = 1 has to precede it, because a bare key after a table
    // header would belong to that table.
    const struct {
        const char* what;
        std::string text;
        const char* kind;
    } kinds[] = {
        {"clamp without max", k_game_table + std::string("[[draw_distance.clamp]]\naddress = \"0\"\nexpected = \"0\"\nreg = 1\n"),
         "key"},
        {"draw_distance not a table", std::string("draw_distance = 1\n") + k_game_table, "type"},
        {"bg2d address as an integer", k_game_table + bg2d("layer_base = 4\n"), "type"},
        {"bg2d count as a string", k_game_table + bg2d("layer_count = \"4\"\n"), "type"},
        {"a hex clamp address as an integer", k_game_table + std::string("[[draw_distance.clamp]]\naddress = 4\n"), "type"},
    };
    // The last row lacks expected, reg and max as well, yet must give "type": the wrong type of
    // address is met before the absent keys.
    for (const auto& k : kinds) EXPECT_EQ(failure_kind_of_file(k.text), k.kind) << k.what;
}

// The order of the load decides which message a file with several faults
// gets: the game sections first, then the runtime options, then the clamps.
TEST_F(Bg2dAndClamps, LoadOrderDecidesTheMessage) {
    // Each text carries one fault of its own: 70000 is above 65535, 5 is neither 0 nor within 100
    // to 400, and an address ending in 2 is not a multiple of 4.
    const std::string bad_runtime = "[runtime]\ndebug_port = 70000\n";
    const std::string bad_widescreen = "[widescreen]\nnw_textured_edge_scale = 5\n";
    const std::string bad_clamp = clamp("0x80012342", "0x24A50010", "5");
    // The runtime fault stands first in the file, yet the widescreen message wins, so the order
    // comes from the loader and not from the text.
    EXPECT_EQ(error_of(bad_runtime + bad_widescreen),
              at_file("[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"));
    EXPECT_EQ(error_of(bad_runtime + bad_clamp), "[runtime] debug_port out of range (0..65535): 70000");
    // The clamp alone shows that its fault is real and was hidden by the runtime one in the case
    // before.
    EXPECT_EQ(error_of(bad_clamp), at_file("draw-distance clamp address 0x80012342 is not instruction-aligned"));
}
