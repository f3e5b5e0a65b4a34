// Function discovery on small hand-assembled programs: functions, blocks,
// return points, jump tables, fall-through, and the errors that name the
// address.
#include <gtest/gtest.h>

#include "tests/recompiler/mips_asm.h"
#include "tools/recompiler/discover.h"

using namespace recomp;
using namespace asm_mips;

namespace {

// Row comments in the programs below give the offset of the row's first word from here. The
// expected messages and the lui/offset pairs spell out full addresses, so moving BASE means
// changing those too.
constexpr u32 BASE = 0x80012000;

// A helper that returns a value cannot use ASSERT, so after a failed discovery the test goes on
// with whatever is in p. That is why callers assert the function count before they index.
Program discover_ok(const CodeImage& image, const std::vector<u32>& seeds, bool strict = true) {
    Program p;
    std::string error;
    DiscoverOptions o;
    o.strict = strict;
    EXPECT_TRUE(discover(image, seeds, o, &p, &error)) << error;
    return p;
}

// Runs with the default options, under which an undecodable word is an error. Words are loaded at
// BASE whatever the seeds are.
std::string discover_error(const std::vector<u32>& words, const std::vector<u32>& seeds) {
    Program p;
    std::string error;
    EXPECT_FALSE(discover(image_from_words(ModuleKind::Game, BASE, words), seeds, DiscoverOptions{}, &p, &error));
    return error;
}

// Reduces each block to its start address and instruction count, delay slot included: a block of
// addu, jal and the slot at BASE is {BASE, 3}.
std::vector<std::pair<u32, u32>> blocks_of(const Function& f) {
    std::vector<std::pair<u32, u32>> out;
    for (const Block& b : f.blocks) out.push_back({b.start, b.count});
    return out;
}

// Only the caller is seeded, so the callee must be found through the jal. The return point lies
// after the delay slot: jal at 04, slot at 08, return at 0C.
TEST(RecompDiscover, CallsMakeFunctionsAndReturnPoints) {
    const std::vector<u32> words = {
        addu(s0, ra, zero), jal(BASE + 0x20), addiu(a0, zero, 5),   // 00
        addu(v1, v0, a0), jr(s0), nop(), nop(), nop(),               // 0C: return point
        addiu(v0, v0, 1), jr(ra), nop(),                             // 20: callee
    };
    const Program p = discover_ok(image_from_words(ModuleKind::Game, BASE, words), {BASE});
    ASSERT_EQ(p.functions.size(), 2u);
    const Function& caller = p.functions[0];
    EXPECT_EQ(caller.entry, BASE);
    EXPECT_EQ(blocks_of(caller), (std::vector<std::pair<u32, u32>>{{BASE, 3}, {BASE + 0xC, 3}}));
    EXPECT_EQ(caller.resume_points, std::vector<u32>{BASE + 0xC});
    // The two padding nops at 18 and 1C follow the slot of jr and are never reached, so they are
    // not part of the function.
    EXPECT_EQ(caller.code, (std::vector<u32>{BASE, BASE + 4, BASE + 8, BASE + 0xC, BASE + 0x10, BASE + 0x14}));
    EXPECT_EQ(p.functions[1].entry, BASE + 0x20);
    EXPECT_TRUE(p.functions[1].resume_points.empty());
}

// The backward branch to 04 splits the straight run there, leaving a first block of one
// instruction. The block at 10 also holds one, because the seed at 14 cuts it off although no jump
// ends it.
TEST(RecompDiscover, LoopsStayInsideAndFlowStopsAtTheNextFunction) {
    const std::vector<u32> words = {
        addiu(t0, zero, 3),                                         // 00
        addiu(t0, t0, -1), bne(t0, zero, off(BASE + 8, BASE + 4)), nop(),   // 04: loop
        addiu(v0, v0, 1),                                           // 10: runs on into 14
        addiu(v0, v0, 2), jr(ra), nop(),                            // 14: seeded function
    };
    const Program p = discover_ok(image_from_words(ModuleKind::Game, BASE, words), {BASE, BASE + 0x14});
    ASSERT_EQ(p.functions.size(), 2u);
    EXPECT_EQ(blocks_of(p.functions[0]),
              (std::vector<std::pair<u32, u32>>{{BASE, 1}, {BASE + 4, 3}, {BASE + 0x10, 1}}));
    EXPECT_EQ(p.functions[0].code.back(), BASE + 0x10) << "the next function's code is not copied";
}

// The table's length comes from the sltiu bound, 3, and its address from lui and the load's
// offset: 0x80010000 + 0x2040 = BASE + 0x40. Both have to be recovered before any case can be
// reached.
TEST(RecompDiscover, JumpTableTargetsBecomeBlocks) {
    const std::vector<u32> words = {
        sltiu(v0, a0, 3),                               // 00
        beq(v0, zero, off(BASE + 4, BASE + 0x30)),      // 04
        sll(v0, a0, 2),                                 // 08
        lui(at, 0x8001),                                // 0C
        addu(at, at, v0),                               // 10
        lw(v0, 0x2040, at),                             // 14: table at BASE + 0x40
        nop(), jr(v0), nop(),                           // 18
        addiu(v1, zero, 10), jr(ra), nop(),             // 24: case 0
        jr(ra), nop(),                                  // 30: default / case 2
        j(BASE + 0x30), addiu(v1, zero, 11),            // 38: case 1
        BASE + 0x24, BASE + 0x38, BASE + 0x30,          // 40: the table
    };
    const Program p = discover_ok(image_from_words(ModuleKind::Game, BASE, words), {BASE});
    // Tables are keyed by the address of the jr, not by that of the table or the load.
    ASSERT_EQ(p.jump_tables.count(BASE + 0x1C), 1u);
    EXPECT_EQ(p.jump_tables.at(BASE + 0x1C), (std::vector<u32>{BASE + 0x24, BASE + 0x38, BASE + 0x30}));
    // Cases are blocks of the function that jumps to them, not functions of their own.
    ASSERT_EQ(p.functions.size(), 1u);
    std::vector<u32> starts;
    for (const Block& b : p.functions[0].blocks) starts.push_back(b.start);
    // Default and case 2 share 30 and give one block, while the table itself keeps its entries in
    // index order.
    EXPECT_EQ(starts, (std::vector<u32>{BASE, BASE + 0xC, BASE + 0x24, BASE + 0x30, BASE + 0x38}));
}

// Here the base is 0x80010000 + 0x2050 = BASE + 0x50, and finding it means following s2 back
// through the jump into an earlier block. A search limited to the block of the jr would miss it.
TEST(RecompDiscover, JumpTableBaseSetUpBeforeALoop) {
    // The compiler keeps the table's address in s2 from the function's
    // start; a jump separates it from the table code.
    const std::vector<u32> words = {
        lui(s2, 0x8001), addiu(s2, s2, 0x2050), j(BASE + 0x10), nop(),   // 00
        sltiu(v0, a0, 2), beq(v0, zero, off(BASE + 0x14, BASE + 0x40)),  // 10
        sll(v0, a0, 2), addu(v0, s2, v0), lw(v0, 0, v0), nop(), jr(v0), nop(),
        jr(ra), nop(), jr(ra), nop(), jr(ra), nop(), nop(), nop(),        // 30: cases, default
        BASE + 0x30, BASE + 0x38,                                         // 50: the table
    };
    const Program p = discover_ok(image_from_words(ModuleKind::Game, BASE, words), {BASE});
    ASSERT_EQ(p.jump_tables.count(BASE + 0x28), 1u);
    EXPECT_EQ(p.jump_tables.at(BASE + 0x28), (std::vector<u32>{BASE + 0x30, BASE + 0x38}));
}

TEST(RecompDiscover, WithoutABoundTheRegisterJumpIsLeftToTheDispatcher) {
    // A register jump through a loaded address is worth a warning; one
    // through a register the caller set (jr t9) is ordinary.
    const std::vector<u32> words = {lw(v0, 0, a0), nop(), jr(v0), nop(), jr(t9), nop()};
    // The jr at 08 has no known targets, so nothing leads to the jr t9 at 10 and it needs its own
    // seed. Even in strict mode an unresolved register jump does not fail discovery.
    const Program p = discover_ok(image_from_words(ModuleKind::Game, BASE, words), {BASE, BASE + 0x10});
    EXPECT_TRUE(p.jump_tables.empty());
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_NE(p.warnings[0].find("0x80012008"), std::string::npos) << p.warnings[0];
}

// A message must give the faulty address itself, not just the function's. In the call case the bad
// word is at the jal's target, 10, and the text also says where it was reached from. A delay slot
// is decoded even behind a jr, since it still executes. Two words from BASE run out at BASE + 8.
TEST(RecompDiscover, BadInputNamesTheAddress) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        std::vector<u32> seeds;
        std::vector<const char*> expect;
    } const cases[] = {
        {"seed outside the image", {jr(ra), nop()}, {0x80020000}, {"seed 0x80020000", "outside"}},
        {"undecodable word", {addiu(v0, v0, 1), 0x44000000, jr(ra), nop()}, {BASE},
         {"undecodable word 0x44000000", "at 0x80012004", "reached from 0x80012000"}},
        {"branch in a delay slot", {j(BASE + 0x10), j(BASE), nop(), nop(), jr(ra), nop()}, {BASE},
         {"j in the delay slot of the j", "at 0x80012004"}},
        {"running off the end", {addiu(v0, v0, 1), addiu(v0, v0, 1)}, {BASE},
         {"runs on past the end", "0x80012008"}},
        {"undecodable call target", {jal(BASE + 0x10), nop(), jr(ra), nop(), 0xFC000000}, {BASE},
         {"0xFC000000", "at 0x80012010", "reached from 0x80012000"}},
        {"undecodable delay slot", {jr(ra), 0xFC000000}, {BASE}, {"0xFC000000", "at 0x80012004"}},
    };
    for (const Case& c : cases) {
        const std::string error = discover_error(c.words, c.seeds);
        // Fragments are looked for separately, so the wording between them is free to change.
        for (const char* e : c.expect) EXPECT_NE(error.find(e), std::string::npos) << c.what << ": " << error;
    }
}

// The path ends before the bad word, whose address goes into bad. The block therefore counts one
// instruction, and the jr behind it is not reached.
TEST(RecompDiscover, NotStrictLeavesUndecodableCodeToTheRuntime) {
    const std::vector<u32> words = {addiu(v0, v0, 1), 0x44000000, jr(ra), nop()};
    const Program p = discover_ok(image_from_words(ModuleKind::Game, BASE, words), {BASE}, false);
    EXPECT_EQ(p.bad, std::set<u32>{BASE + 4});
    ASSERT_EQ(p.functions.size(), 1u);
    EXPECT_EQ(blocks_of(p.functions[0]), (std::vector<std::pair<u32, u32>>{{BASE, 1}}));
}

TEST(RecompDiscover, BiosAddressesBecomeTheirLinkForm) {
    // Kernel code is linked at 0x500 in RAM, its ROM copy lies at 0x1FC1E4D4.
    const CodeImage rom = image_from_words(ModuleKind::Bios, 0x500, {jal(0x510), nop(), jr(ra), nop(), jr(ra), nop()});
    // Seeding the ROM copy must give the same functions as seeding 0x500. The jal target then
    // resolves to 0x510 in the linked range.
    const Program p = discover_ok(rom, {0xBFC1E4D4});
    ASSERT_EQ(p.functions.size(), 2u);
    EXPECT_EQ(p.functions[0].entry, 0x500u);
    EXPECT_EQ(p.functions[1].entry, 0x510u);
    EXPECT_EQ(p.functions[0].resume_points, std::vector<u32>{0x508});

    // The canonical address is where code is linked, and the key is what tables sort by. They
    // differ for the shell: ROM 0xBFC0A504 is 4 bytes into its copy, so it becomes 0x80030004 with
    // key 0x1FC0A500 + 4.
    struct Case {
        u32 address, canonical, key;
    } const cases[] = {
        {0x80000500, 0x500, 0x500},              // kernel through KSEG0
        {0xBFC1E4D8, 0x504, 0x504},              // kernel's ROM copy
        {0x80030000, 0x80030000, 0x1FC0A500},    // shell in RAM, keyed by ROM
        {0xBFC0A504, 0x80030004, 0x1FC0A504},    // shell's ROM copy
        {0xBFC00100, 0xBFC00100, 0x1FC00100},    // other ROM code
        {0x9FC00180, 0xBFC00180, 0x1FC00180},
    };
    for (const Case& c : cases) {
        u32 canonical = 0;
        // A failed lookup ends the test here, since the key check needs a valid canonical address.
        ASSERT_TRUE(image_canonical(rom, c.address, &canonical)) << std::hex << c.address;
        EXPECT_EQ(canonical, c.canonical) << std::hex << c.address;
        EXPECT_EQ(image_key(rom, canonical), c.key) << std::hex << c.address;
    }
    u32 ignored;
    // RAM has a link form only where ROM code is copied to it. This address lies between kernel
    // and shell, and the next one shows that being above the shell's start is not enough.
    EXPECT_FALSE(image_canonical(rom, 0x80010000, &ignored));
    EXPECT_FALSE(image_canonical(rom, 0x80043D44, &ignored));
}

}  // namespace
