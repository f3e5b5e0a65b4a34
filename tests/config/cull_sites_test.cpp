// [widescreen.cull]: the site lists, the masked-reject, keep, scale and
// angle tables, and the aspect cone.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/config/config_fixture.h"

namespace {

using V = std::vector<u32>;

// Plain keys must come directly after this header, before any record: TOML gives a key to the
// latest header above it. Tests that need records alone call cull("") and append them.
std::string cull(const std::string& keys) { return "[widescreen.cull]\n" + keys; }

// The double brackets make each call append one more element to the array of that name, so records
// can be joined by plain string addition. `fields` has to end with a newline, or the next header
// would land on the same line.
std::string record(const char* table, const std::string& fields) {
    return std::string("[[widescreen.cull.") + table + "]]\n" + fields;
}

// The default word 0x14400004 is a BNE of register 2 against $zero, which passes the instruction
// check. A test then spoils one argument and leaves the rest valid, so the refusal can be tied to
// that argument.
std::string masked(const char* address, const char* expected = "0x14400004", const char* mask = "0xFF") {
    return record("masked_reject", std::string("address = \"") + address + "\"\nexpected = \"" + expected +
                                       "\"\nreject_mask = \"" + mask + "\"\n");
}

// `result` is written without quotes, so it reaches the loader as a TOML integer, while the
// address and the instruction word are hex strings. The default word is an SLTI with the immediate
// 0xFFC0, which is -64.
std::string keep(const char* address, const char* expected = "0x2841FFC0", const char* result = "1") {
    return record("keep", std::string("address = \"") + address + "\"\nexpected = \"" + expected + "\"\nresult = " +
                              result + "\n");
}

// The default word 0x0082102A is a register SLT: opcode 0 and function 0x2A, with rs = 4 and rt =
// 2. `operand` says which of those two registers the record means.
std::string scale(const char* address, const char* operand = "rs", const char* half = "160",
                  const char* expected = "0x0082102A") {
    return record("scale", std::string("address = \"") + address + "\"\nexpected = \"" + expected +
                               "\"\noperand = \"" + operand + "\"\nhalf_extent = " + half + "\n");
}

// The default word 0x24080200 is ADDIU $t0, $zero, 0x200, so its immediate is 512, inside the
// accepted 1 to 1023.
std::string angle(const char* address, const char* expected = "0x24080200") {
    return record("angle", std::string("address = \"") + address + "\"\nexpected = \"" + expected + "\"\n");
}

// An aspect cone that passes every check, with `table_keys` replacing or
// adding keys (later keys of the same name are not allowed by TOML, so the
// caller passes whole replacements through `overrides`).
struct Cone {
    // The members hold raw TOML text, quotes and brackets included, not values. That lets a test
    // put in a wrong type or a wrong element count as easily as a wrong number.
    std::string forward = "\"0x800F4000\"";
    std::string type_offset = "12";
    // Whole lines rather than single values, so that a test can leave one register out and provoke
    // the missing-key error.
    std::string regs = "object_reg = 16\nx_reg = 8\nz_reg = 10\ny_reg = 9\n";
    std::string extra;   // hysteresis_pixels, queue_reserve
    std::string counts = "[\"0x800F4010\", \"0x800F4012\", \"0x800F4014\"]";
    // The smallest capacity, 16, is the bound for queue_reserve: 15 passes and 16 is refused.
    std::string caps = "[32, 64, 16]";
    std::string masks = "[\"0x1\", \"0x2\", \"0x4\"]";
    std::string sites = "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x8001E300\"\nexpected = \"0x29020200\"\n";
    // The sites must come last. Their [[...]] header ends the cone's own table, and a key written
    // after it would belong to the site instead.
    std::string text() const {
        return "[widescreen.cull.aspect_cone]\nforward_addr = " + forward + "\nobject_type_offset = " + type_offset +
               "\n" + regs + extra + "queue_count_addrs = " + counts + "\nqueue_capacities = " + caps +
               "\nqueue_type_masks = " + masks + "\n" + sites;
    }
};

// `more` holds further lines of the same site, such as a register that replaces the cone table's
// one or an explicit cosine_threshold.
std::string cone_site(const char* address, const char* expected, const std::string& more = "") {
    return std::string("[[widescreen.cull.aspect_cone.sites]]\naddress = \"") + address + "\"\nexpected = \"" +
           expected + "\"\n" + more;
}

}  // namespace

using CullSites = ConfigDir;

// A missing [widescreen], an empty one and an empty [widescreen.cull] must all give the same
// defaults. The width and height lists are the exception to the zero and empty defaults checked
// here: they start with 320 and 321, and with 224 and 241.
TEST_F(CullSites, DefaultsWithoutTable) {
    for (const char* body : {"", "[widescreen]\n", "[widescreen.cull]\n"}) {
        SCOPED_TRACE(body);
        GameConfig c = load(body);
        EXPECT_EQ(c.cull_w_imms, (V{0x140, 0x141}));
        EXPECT_EQ(c.cull_h_imms, (V{0xE0, 0xF1}));
        // Values joined with | give 0 when every one of them is 0, so a single check covers all
        // three.
        EXPECT_EQ(c.cull_clip_edge_width | c.cull_guard_pixels | c.cull_activation_guard_pixels, 0u);
        EXPECT_FALSE(c.cull_auto_screen_x || c.cull_auto_backdrop);
        EXPECT_TRUE(c.cull_bias.empty() && c.cull_bgez.empty() && c.cull_clip_edge_x_load.empty());
        EXPECT_TRUE(c.cull_keep.empty() && c.cull_scale.empty() && c.cull_angle.empty() &&
                    c.cull_masked_reject.empty());
        EXPECT_TRUE(c.aspect_cone.sites.empty());
        EXPECT_EQ(c.aspect_cone.forward_addr | c.aspect_cone.object_reg | c.aspect_cone.queue_type_masks[2], 0u);
    }
}

// All lists are loaded from one file and each gets addresses of its own, so a key stored into the
// wrong member shows up as a mismatch. A new site list needs just one more row.
TEST_F(CullSites, EverySiteListKeepsFileOrderAndDuplicates) {
    const struct {
        const char* key;
        // A pointer to member, so that one loop can reach every list of the loaded config through
        // c.*list.
        std::vector<u32> GameConfig::*list;
    } lists[] = {
        {"bias_sites", &GameConfig::cull_bias},          {"bias_lower_sites", &GameConfig::cull_bias_lower},
        {"range_sites", &GameConfig::cull_range},        {"a1_sites", &GameConfig::cull_a1},
        {"screen_x_sites", &GameConfig::cull_screen_x},  {"slti_sites", &GameConfig::cull_slti},
        {"slti_lower_sites", &GameConfig::cull_slti_lower}, {"bltz_sites", &GameConfig::cull_bltz},
        {"negsub_sites", &GameConfig::cull_negsub},      {"vxrange_sites", &GameConfig::cull_vxrange},
        {"depth_sites", &GameConfig::cull_depth},        {"plane_nx_sites", &GameConfig::cull_plane_nx},
        {"xclip_load_sites", &GameConfig::cull_xclip_load}, {"nclip_keep_sites", &GameConfig::cull_nclip_keep},
        {"nclip_exact_sites", &GameConfig::cull_nclip_exact}, {"branch_keep_sites", &GameConfig::cull_branch_keep},
        {"bgez_sites", &GameConfig::cull_bgez},          {"clip_edge_x_load_sites", &GameConfig::cull_clip_edge_x_load},
        {"screen_w_imms", &GameConfig::cull_w_imms},     {"screen_h_imms", &GameConfig::cull_h_imms},
    };
    std::string keys;
    // For i = 3 the line reads a1_sites = ["0x80010300", "80010300", "0x3"] and must load as
    // {0x80010300, 0x80010300, 3}. Sorting would move the 3 to the front, and removing duplicates
    // would leave two elements.
    for (size_t i = 0; i < std::size(lists); ++i) {
        char line[160];
        // One address twice (with and without the prefix), then a smaller one.
        std::snprintf(line, sizeof line, "%s = [\"0x8001%04X\", \"8001%04X\", \"0x%X\"]\n", lists[i].key,
                      (unsigned)(0x100 * i), (unsigned)(0x100 * i), (unsigned)i);
        keys += line;
    }
    GameConfig c = load(cull(keys));
    for (size_t i = 0; i < std::size(lists); ++i) {
        const u32 a = 0x80010000 + 0x100 * (u32)i;
        EXPECT_EQ(c.*lists[i].list, (V{a, a, (u32)i})) << lists[i].key;
    }
    // Each list reports a bad element under its own name.
    for (const auto& l : lists)
        EXPECT_EQ(error_of(cull(std::string(l.key) + " = [\"x\"]\n")),
                  std::string("config field 'widescreen.cull.") + l.key +
                      "': expected hex string, got 'x' (stoul: no conversion)");
}

// Covers the inclusive ends of the ranges and the instruction forms that each record table takes;
// RefusedScalarsAndRecords holds the values just outside.
TEST_F(CullSites, AcceptedScalarsAndRecords) {
    const AcceptedCase cases[] = {
        {"an empty width list replaces the defaults", cull("screen_w_imms = []\n"),
         [](const GameConfig& c) { EXPECT_TRUE(c.cull_w_imms.empty()); }},
        {"one width immediate", cull("screen_w_imms = [\"0x150\"]\n"),
         [](const GameConfig& c) {
             EXPECT_EQ(c.cull_w_imms, V{0x150});
             // Giving one immediate list replaces that list alone; the height defaults stay when
             // just the width is written.
             EXPECT_EQ(c.cull_h_imms, (V{0xE0, 0xF1}));
         }},
        {"scalars at their limits",
         cull("clip_edge_width = 1024\nguard_pixels = 256\nactivation_guard_pixels = 0\nauto_screen_x = true\n"
              "auto_backdrop = true\n"),
         [](const GameConfig& c) {
             EXPECT_EQ(c.cull_clip_edge_width, 1024u);
             EXPECT_EQ(c.cull_guard_pixels, 256u);
             // A written 0 is fine for the two guards, unlike for clip_edge_width, whose range
             // starts at 1 even though its default without the key is 0.
             EXPECT_EQ(c.cull_activation_guard_pixels, 0u);
             EXPECT_TRUE(c.cull_auto_screen_x && c.cull_auto_backdrop);
         }},
        {"clip width 1", cull("clip_edge_width = 1\n"),
         [](const GameConfig& c) { EXPECT_EQ(c.cull_clip_edge_width, 1u); }},
        {"256 masked-reject sites",
         [] {
             std::string t = "[widescreen.cull]\n";
             for (int i = 0; i < 256; ++i) {
                 char a[16];
                 // Steps of 4 keep every address aligned and distinct, so the count is the one
                 // limit being tested. The last site is 0x80020000 + 4 * 255 = 0x800203FC.
                 std::snprintf(a, sizeof a, "0x%08X", 0x80020000 + 4 * i);
                 t += masked(a);
             }
             return t;
         }(),
         [](const GameConfig& c) {
             // ASSERT rather than EXPECT, because the lines below index the list and must not run
             // when it is too short. It leaves this lambda only, so the remaining rows are still
             // tested.
             ASSERT_EQ(c.cull_masked_reject.size(), 256u);
             EXPECT_EQ(c.cull_masked_reject[255].address, 0x800203FCu);
             EXPECT_EQ(c.cull_masked_reject[0].expected, 0x14400004u);
             EXPECT_EQ(c.cull_masked_reject[0].reject_mask, 0xFFu);
         }},
        {"keep: SLTI, SLTU, SLTIU, unaligned addresses allowed",
         cull("") + keep("0x80012341", "0x2841FFC0", "0") + keep("0x80012345", "0x0082102B", "1") +
             keep("0x80012349", "0x2C41FFC0", "1"),
         [](const GameConfig& c) {
             ASSERT_EQ(c.cull_keep.size(), 3u);
             // The address is stored as written, odd value included: keep and scale records have
             // no alignment rule, while masked_reject and angle records do.
             EXPECT_EQ(c.cull_keep[0].address, 0x80012341u);
             EXPECT_EQ(c.cull_keep[0].result, 0u);
             EXPECT_EQ(c.cull_keep[1].expected, 0x0082102Bu);
             EXPECT_EQ(c.cull_keep[2].result, 1u);
         }},
        {"scale: rs and rt, limits of the half extent",
         cull("") + scale("0x80012343", "rs", "1") + scale("0x80012347", "rt", "1024", "0x0082102B"),
         [](const GameConfig& c) {
             ASSERT_EQ(c.cull_scale.size(), 2u);
             // The operand is stored as a number, 0 for rs and 1 for rt.
             EXPECT_EQ(c.cull_scale[0].operand, 0u);
             EXPECT_EQ(c.cull_scale[0].half_extent, 1u);
             EXPECT_EQ(c.cull_scale[1].operand, 1u);
             EXPECT_EQ(c.cull_scale[1].half_extent, 1024u);
         }},
        {"angle: ADDIU $t0, $zero, 1023 and ADDI, any rt",
         cull("") + angle("0x80012340", "0x240803FF") + angle("0x80012344", "0x201F0001"),
         [](const GameConfig& c) {
             ASSERT_EQ(c.cull_angle.size(), 2u);
             // 0x240803FF carries the immediate 0x3FF = 1023, the largest one allowed. The second
             // record, 0x201F0001, is an ADDI into register 31 with the smallest, 1.
             EXPECT_EQ(c.cull_angle[0].expected, 0x240803FFu);
             EXPECT_EQ(c.cull_angle[1].address, 0x80012344u);
         }},
    };
    // Every row rewrites the same game.toml, so rows cannot affect each other. The trace adds the
    // row's name to failures reported inside the check, which would otherwise show just the shared
    // lambda's line.
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(load(c.text));
    }
}

TEST_F(CullSites, RefusedScalarsAndRecords) {
    // The masked_reject messages carry no file path, unlike the others here, so they are compared
    // without at_file.
    const std::string m = "masked_reject needs aligned BNE reg,zero and nonzero reject_mask";
    std::string too_many = "[widescreen.cull]\n";
    // One site more than the accepted 256, with all of them valid and distinct, so that nothing
    // but the count can be refused.
    for (int i = 0; i < 257; ++i) {
        char a[16];
        std::snprintf(a, sizeof a, "0x%08X", 0x80020000 + 4 * i);
        too_many += masked(a);
    }
    // The width 4294967297 is 2^32 + 1 and would become a valid 1 if it were cut to 32 bits before
    // the range check. Duplicates are found by physical address: 0x80012340, 0xA0012340 and
    // 0x00012340 differ in their top three bits only and name one site. Where the message has an
    // address, it is the second one, as written.
    const RefusedCase cases[] = {
        {"clip width 0 written", cull("clip_edge_width = 0\n"),
         at_file("[widescreen.cull] clip_edge_width must be 1..1024")},
        {"clip width 1025", cull("clip_edge_width = 1025\n"), at_file("[widescreen.cull] clip_edge_width must be 1..1024")},
        {"clip width beyond 32 bits", cull("clip_edge_width = 4294967297\n"),
         at_file("[widescreen.cull] clip_edge_width must be 1..1024")},
        {"guard 257", cull("guard_pixels = 257\n"), at_file("[widescreen.cull] guard_pixels must be in [0, 256]")},
        {"activation guard -1", cull("activation_guard_pixels = -1\n"),
         at_file("[widescreen.cull] activation_guard_pixels must be in [0, 256]")},
        {"masked: BNE $zero, $zero", cull("") + masked("0x80012340", "0x14000004"), m},
        {"masked: zero mask", cull("") + masked("0x80012340", "0x14400004", "0"), m},
        {"masked: BEQ", cull("") + masked("0x80012340", "0x10400004"), m},
        {"masked: BNE against a register", cull("") + masked("0x80012340", "0x14450004"), m},
        {"masked: unaligned", cull("") + masked("0x80012342"), m},
        {"masked: KSEG0 and KSEG1 are one site", cull("") + masked("0x80012340") + masked("0xA0012340"),
         "duplicate masked_reject address"},
        {"masked: 257 sites", too_many, "masked_reject supports at most 256 sites"},
        {"keep: ADDIU", cull("") + keep("0x80012340", "0x24080001"),
         at_file("[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU")},
        {"keep: result 2", cull("") + keep("0x80012340", "0x2841FFC0", "2"),
         at_file("[[widescreen.cull.keep]] result must be 0 or 1")},
        {"keep: KSEG0 and KUSEG are one site", cull("") + keep("0x80012340") + keep("0x00012340"),
         at_file("duplicate [[widescreen.cull.keep]] address 0x00012340")},
        {"scale: RS", cull("") + scale("0x80012340", "RS"), at_file("[[widescreen.cull.scale]] operand must be rs or rt")},
        {"scale: half extent 0", cull("") + scale("0x80012340", "rs", "0"),
         at_file("[[widescreen.cull.scale]] half_extent must be 1..1024")},
        {"scale: half extent 1025", cull("") + scale("0x80012340", "rt", "1025"),
         at_file("[[widescreen.cull.scale]] half_extent must be 1..1024")},
        {"scale: SLTI is not a register compare", cull("") + scale("0x80012340", "rs", "5", "0x2841FFC0"),
         at_file("[[widescreen.cull.scale]] expected must be SLT/SLTU")},
        {"scale: one site twice", cull("") + scale("0x80012340") + scale("0xA0012340"),
         at_file("duplicate [[widescreen.cull.scale]] address 0xA0012340")},
        {"angle: immediate 0", cull("") + angle("0x80012340", "0x24080000"),
         at_file("[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]")},
        {"angle: immediate 1024", cull("") + angle("0x80012340", "0x24080400"),
         at_file("[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]")},
        {"angle: immediate -1", cull("") + angle("0x80012340", "0x2408FFFF"),
         at_file("[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]")},
        {"angle: from $a0", cull("") + angle("0x80012340", "0x24880005"),
         at_file("[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]")},
        {"angle: unaligned", cull("") + angle("0x80012342"),
         at_file("cull-angle address 0x80012342 is not instruction-aligned")},
        {"angle: one site twice", cull("") + angle("0x80012340") + angle("0x00012340"),
         at_file("duplicate cull-angle address 0x00012340")},
    };
    // error_of gives "(no error)" when the load succeeds, so a row that is wrongly accepted fails
    // here with a readable difference.
    for (const RefusedCase& c : cases) EXPECT_EQ(error_of(c.text), c.want) << c.what;
}

// These failures come from the TOML library, for a missing key or a wrong type, so only their kind
// is compared and not the library's wording.
TEST_F(CullSites, RecordLibraryErrors) {
    const struct {
        const char* what;
        std::string body;
        const char* kind;
    } cases[] = {
        {"keep without result", cull("") + record("keep", "address = \"0\"\nexpected = \"0x2841FFC0\"\n"), "key"},
        {"scale without operand", cull("") + record("scale", "address = \"0\"\nexpected = \"0x0082102A\"\n"), "key"},
        {"angle as a single table", cull("[widescreen.cull.angle]\naddress = \"0\"\n"), "type"},
        {"auto_backdrop as a string", cull("auto_backdrop = \"yes\"\n"), "type"},
        {"a site as an integer", cull("bias_sites = [16]\n"), "type"},
    };
    // failure_kind_of_file takes a whole file, unlike error_of, so the [game] and [recompiler]
    // tables are put in front here. Without them the load could fail for another reason.
    for (const auto& c : cases) EXPECT_EQ(failure_kind_of_file(k_game_table + c.body), c.kind) << c.what;
}

// Shows how a site is completed from its surroundings: registers it does not name come from the
// cone table, and an SLTI without a cosine_threshold takes its own immediate.
TEST_F(CullSites, AspectConeAccepted) {
    Cone full;
    full.extra = "hysteresis_pixels = 4\nqueue_reserve = 15\n";
    // Masks may have several bits as long as no bit is shared: 0x1, 0x6 and 0x18 are bit 0, bits 1
    // and 2, and bits 3 and 4.
    full.masks = "[\"0x1\", \"0x6\", \"0x18\"]";
    // The second site is an SLT, which compares two registers and has no immediate, so it has to
    // state its threshold.
    full.sites = cone_site("0x8001E300", "0x29020200") +   // SLTI 512: threshold from the immediate
                 cone_site("0x8001E304", "0x0102102A", "cosine_threshold = 1023\nx_reg = 31\nqueue_guard = false\n");
    Cone lenient;
    lenient.extra = "hysteresis_pixels = \"7\"\nqueue_reserve = 1.5\n";   // other types count as absent
    // The string "9" is passed over and the immediate 0x200 = 512 is used. The integer 1 is no
    // boolean, so queue_guard keeps its default of true.
    lenient.sites = cone_site("0x8001E300", "0x29020200", "cosine_threshold = \"9\"\nqueue_guard = 1\n");
    const AcceptedCase cases[] = {
        {"a full cone", cull("") + full.text(),
         [](const GameConfig& c) {
             const AspectConeConfig& a = c.aspect_cone;
             EXPECT_EQ(a.forward_addr, 0x800F4000u);
             EXPECT_EQ(a.object_type_offset, 12u);
             EXPECT_EQ(a.object_reg, 16u);
             EXPECT_EQ(a.x_reg, 8u);
             EXPECT_EQ(a.z_reg, 10u);
             EXPECT_EQ(a.y_reg, 9u);
             EXPECT_EQ(a.hysteresis_pixels, 4u);
             EXPECT_EQ(a.queue_reserve, 15u);
             EXPECT_EQ(a.queue_count_addrs[2], 0x800F4014u);
             EXPECT_EQ(a.queue_capacities[0], 32);
             EXPECT_EQ(a.queue_capacities[2], 16);
             EXPECT_EQ(a.queue_type_masks[1], 0x6u);
             ASSERT_EQ(a.sites.size(), 2u);
             EXPECT_EQ(a.sites[0].cosine_threshold, 512u);
             EXPECT_EQ(a.sites[0].object_reg, 16u);   // the table's registers
             EXPECT_EQ(a.sites[0].x_reg, 8u);
             EXPECT_EQ(a.sites[0].z_reg, 10u);
             EXPECT_EQ(a.sites[0].y_reg, 9u);
             EXPECT_TRUE(a.sites[0].queue_guard);
             EXPECT_EQ(a.sites[1].cosine_threshold, 1023u);
             // A site replaces registers one by one: x_reg is its own 31, while y_reg is still the
             // table's 9.
             EXPECT_EQ(a.sites[1].x_reg, 31u);
             EXPECT_EQ(a.sites[1].y_reg, 9u);
             EXPECT_FALSE(a.sites[1].queue_guard);
         }},
        {"values of other types count as absent", cull("") + lenient.text(),
         [](const GameConfig& c) {
             EXPECT_EQ(c.aspect_cone.hysteresis_pixels, 0u);
             EXPECT_EQ(c.aspect_cone.queue_reserve, 0u);
             EXPECT_EQ(c.aspect_cone.sites[0].cosine_threshold, 512u);
             EXPECT_TRUE(c.aspect_cone.sites[0].queue_guard);
         }},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(load(c.text));
    }
}

TEST_F(CullSites, AspectConeRefused) {
    const std::string t = "[widescreen.cull.aspect_cone] ";
    const std::string s = "[[widescreen.cull.aspect_cone.sites]] ";
    // Each row starts from a fresh valid Cone and changes one member, so the expected message can
    // only stem from that change. The edits capture nothing, which is what lets them convert to a
    // plain function pointer.
    auto with = [](void (*edit)(Cone&)) {
        Cone c;
        edit(c);
        return cull("") + c.text();
    };
    // A negative capacity has a message of its own, apart from the 1 to 32767 range. The two
    // overlap rows put the clash in different places: with 1, 3, 4 the first two masks share bit
    // 0, with 1, 2, 3 the third shares a bit with each of the others. In 0x0102106A the function
    // field is still SLT's 0x2A, but the shift field is 1, and that alone makes it unacceptable.
    const RefusedCase cases[] = {
        {"no sites", with([](Cone& c) { c.sites.clear(); }), at_file(t + "requires at least one [[...sites]] entry")},
        {"empty sites", with([](Cone& c) { c.sites = "sites = []\n"; }),
         at_file(t + "requires at least one [[...sites]] entry")},
        {"type offset 65536", with([](Cone& c) { c.type_offset = "65536"; }),
         at_file(t + "object_type_offset must be in [0, 65535]")},
        {"register 32", with([](Cone& c) { c.regs = "object_reg = 1\nx_reg = 2\nz_reg = 32\ny_reg = 3\n"; }),
         at_file(t + "register indices must be in [0, 31]")},
        {"hysteresis 257", with([](Cone& c) { c.extra = "hysteresis_pixels = 257\n"; }),
         at_file(t + "hysteresis_pixels and queue_reserve must be in [0, 256]")},
        {"odd forward address", with([](Cone& c) { c.forward = "\"0x800F4001\""; }),
         at_file(t + "forward_addr must be halfword-aligned")},
        {"two counter addresses", with([](Cone& c) { c.counts = "[\"0x800F4010\", \"0x800F4012\"]"; }),
         at_file(t + "queue_count_addrs must contain exactly three values")},
        {"two capacities", with([](Cone& c) { c.caps = "[32, 64]"; }),
         at_file(t + "queue_capacities must contain exactly three values")},
        {"negative capacity", with([](Cone& c) { c.caps = "[32, -1, 16]"; }),
         at_file(t + "queue_capacities values must be non-negative")},
        {"capacity 0", with([](Cone& c) { c.caps = "[32, 64, 0]"; }),
         at_file(t + "queue_capacities values must be in [1, 32767]")},
        {"capacity 32768", with([](Cone& c) { c.caps = "[32768, 64, 16]"; }),
         at_file(t + "queue_capacities values must be in [1, 32767]")},
        {"reserve equal to the smallest capacity", with([](Cone& c) { c.extra = "queue_reserve = 16\n"; }),
         at_file(t + "queue_reserve must be smaller than every queue capacity")},
        {"odd counter address", with([](Cone& c) { c.counts = "[\"0x800F4010\", \"0x800F4013\", \"0x800F4014\"]"; }),
         at_file(t + "queue_count_addrs values must be halfword-aligned")},
        {"masks 1, 3, 4 overlap", with([](Cone& c) { c.masks = "[\"0x1\", \"0x3\", \"0x4\"]"; }),
         at_file(t + "queue_type_masks must not overlap")},
        {"masks 1, 2, 3 overlap", with([](Cone& c) { c.masks = "[\"0x1\", \"0x2\", \"0x3\"]"; }),
         at_file(t + "queue_type_masks must not overlap")},
        {"SLTU site", with([](Cone& c) { c.sites = cone_site("0x8001E300", "0x0102102B"); }),
         at_file(s + "expected must be signed SLTI or SLT")},
        {"SLTIU site", with([](Cone& c) { c.sites = cone_site("0x8001E300", "0x2D020200"); }),
         at_file(s + "expected must be signed SLTI or SLT")},
        {"SLT with a shift field", with([](Cone& c) { c.sites = cone_site("0x8001E300", "0x0102106A"); }),
         at_file(s + "expected must be signed SLTI or SLT")},
        {"SLT without a threshold", with([](Cone& c) { c.sites = cone_site("0x8001E300", "0x0102102A"); }),
         at_file(s + "cosine_threshold must be in [1, 1023] (and is required for SLT)")},
        {"SLTI with immediate 0", with([](Cone& c) { c.sites = cone_site("0x8001E300", "0x29020000"); }),
         at_file(s + "cosine_threshold must be in [1, 1023] (and is required for SLT)")},
        {"SLTI with immediate 0x8000", with([](Cone& c) { c.sites = cone_site("0x8001E300", "0x29028000"); }),
         at_file(s + "cosine_threshold must be in [1, 1023] (and is required for SLT)")},
        {"site x_reg 32", with([](Cone& c) { c.sites = cone_site("0x8001E300", "0x29020200", "x_reg = 32\n"); }),
         at_file(s + "x_reg must be in [0, 31]")},
        {"unaligned site", with([](Cone& c) { c.sites = cone_site("0x8001E302", "0x29020200"); }),
         at_file("aspect-cone address 0x8001E302 is not instruction-aligned")},
        {"KSEG0 and KSEG1 forms", with([](Cone& c) {
             // Both addresses reduce to the physical address 0x0001E300, so the second counts as a
             // repeat although the texts differ.
             c.sites = cone_site("0x8001E300", "0x29020200") + cone_site("0xA001E300", "0x29020200");
         }),
         at_file("duplicate aspect-cone address 0xA001E300")},
        {"a bad mask text", with([](Cone& c) { c.masks = "[\"0x1\", \"0x2\", \"n\"]"; }),
         "config field 'widescreen.cull.aspect_cone.queue_type_masks': expected hex string, got 'n' (stoul: no "
         "conversion)"},
    };
    for (const RefusedCase& c : cases) EXPECT_EQ(error_of(c.text), c.want) << c.what;

    // Required keys missing, or of another type.
    Cone no_regs;
    // y_reg is left out. The registers of the cone table are required, so this ends in a key error
    // rather than a default.
    no_regs.regs = "object_reg = 1\nx_reg = 2\nz_reg = 3\n";
    EXPECT_EQ(failure_kind_of_file(k_game_table + cull("") + no_regs.text()), "key");
    Cone string_caps;
    // Required values are read strictly: strings in place of the capacities are a type error,
    // whereas a string for the optional hysteresis_pixels counts as absent.
    string_caps.caps = "[\"1\", \"2\", \"3\"]";
    EXPECT_EQ(failure_kind_of_file(k_game_table + cull("") + string_caps.text()), "type");
    Cone string_reg;
    // A site's register may be left out, but one that is present must be an integer. That differs
    // from cosine_threshold in the same site, where a string is passed over.
    string_reg.sites = cone_site("0x8001E300", "0x29020200", "y_reg = \"1\"\n");
    EXPECT_EQ(failure_kind_of_file(k_game_table + cull("") + string_reg.text()), "type");
}
