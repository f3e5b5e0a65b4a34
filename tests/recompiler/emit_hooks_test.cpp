// The precision-tracking hooks in emitted code: every load, store, ALU
// result, multiply/divide and COP2 move calls its hook, behind the active
// flag (the tu_hook_* helpers test it), with the operands the interpreter
// passes. The shadow differential test (run/) shows that the calls agree
// with the interpreter's in effect; this one pins each call site.
#include <gtest/gtest.h>

#include "tests/recompiler/mips_asm.h"
#include "tools/recompiler/emit.h"

using namespace recomp;
using namespace asm_mips;

namespace {

constexpr u32 BASE = 0x80012000;

constexpr u32 word_i(u32 op, u32 rs, u32 rt, u32 imm) { return i_type(op, rs, rt, imm); }
constexpr u32 word_r(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) { return r_type(rs, rt, rd, sa, fn); }
constexpr u32 cop2(u32 rs, u32 rt, u32 rd) { return 0x12u << 26 | rs << 21 | rt << 16 | rd << 11; }

std::string emitted(const std::vector<u32>& words) {
    Program program;
    const CodeImage image = image_from_words(ModuleKind::Game, BASE, words);
    std::string error;
    EXPECT_TRUE(discover(image, {BASE}, DiscoverOptions{}, &program, &error)) << std::hex << words[0] << ": " << error;
    const Function* f = find_function(program, BASE);
    return f ? emit_function(image, program, *f) : std::string();
}

TEST(RecompEmitHooks, EveryTrackedInstructionCallsItsHook) {
    struct Case {
        u32 word;
        const char* call;   // what the instruction's body must contain
    };
    const Case cases[] = {
        {lw(t0, 4, a0), "tu_hook_load(ctx, 0x8C880004u, addr, v);"},
        {word_i(0x21, a0, t0, 2), "tu_hook_load(ctx, 0x84880002u, addr, v);"},            // lh
        {word_i(0x24, a0, t0, 1), "tu_hook_load(ctx, 0x90880001u, addr, v);"},            // lbu
        {word_i(0x22, a0, t0, 3), "tu_hook_load(ctx, 0x88880003u, addr, v);"},            // lwl: unaligned address, merged value
        {word_i(0x26, a0, t0, 0), "tu_hook_load(ctx, 0x98880000u, addr, v);"},            // lwr
        {sw(t0, 8, a0), "tu_hook_store(ctx, 0xAC880008u, addr, v);"},
        {word_i(0x29, a0, t0, 2), "tu_hook_store(ctx, 0xA4880002u, addr, v);"},           // sh
        {word_i(0x28, a0, t0, 1), "tu_hook_store(ctx, 0xA0880001u, addr, v);"},           // sb
        {word_i(0x2A, a0, t0, 3), "tu_hook_store(ctx, 0xA8880003u, addr, v);"},           // swl: the register's value
        {word_i(0x2E, a0, t0, 0), "tu_hook_store(ctx, 0xB8880000u, addr, v);"},           // swr
        {addu(t1, t0, a0), "tu_hook_alu(hooks, ctx, 0x01044821u, v, a, b);"},
        {word_r(0x24, t0, a0, t1), "tu_hook_alu(hooks, ctx, 0x01044824u, v, a, b);"},     // and
        {word_r(0x23, t0, a0, t1), "tu_hook_alu(hooks, ctx, 0x01044823u, v, a, b);"},     // subu
        {add(t1, t0, a0), "tu_hook_alu(hooks, ctx, 0x01044820u, v, a, b);"},
        {addiu(t1, t0, -3), "tu_hook_alu(hooks, ctx, 0x2509FFFDu, v, a, 0xFFFFFFFDu);"},
        {word_i(0x0C, t0, t1, 0xFFFF), "tu_hook_alu(hooks, ctx, 0x3109FFFFu, v, a, 0x0000FFFFu);"},   // andi: zero-extended
        {ori(t1, t0, 0x8000), "tu_hook_alu(hooks, ctx, 0x35098000u, v, a, 0x00008000u);"},
        {lui(t1, 0x40), "tu_hook_alu(hooks, ctx, 0x3C090040u, v, 0u, 0u);"},
        {sll(t1, t0, 16), "tu_hook_alu(hooks, ctx, 0x00084C00u, v, b, 16u);"},                      // rt, shift amount
        {word_r(0x07, a0, t0, t1), "tu_hook_alu(hooks, ctx, 0x00884807u, v, b, a & 31);"},          // srav
        {slt(t1, t0, a0), "tu_hook_alu(hooks, ctx, 0x0104482Au, v, 0u, 0u);"},
        {sltiu(t1, t0, 5), "tu_hook_alu(hooks, ctx, 0x2D090005u, v, 0u, 0u);"},
        {mfhi(t1), "tu_hook_alu(hooks, ctx, 0x00004810u, v, v, 0u);"},
        {word_r(0x13, t0, 0, 0), "tu_hook_alu(hooks, ctx, 0x01000013u, v, v, 0u);"},                // mtlo
        {mfc0(t1, 12), "tu_hook_alu(hooks, ctx, 0x40096000u, v, 0u, 0u);"},
        {mult(t0, a0), "tu_mult(ctx, 0x01040018u, g8, g4);"},
        {word_r(0x1B, t0, a0, 0), "tu_divu(ctx, 0x0104001Bu, g8, g4);"},
        {mfc2(t1, 14), "tu_hook_cop2(ctx, 0x48097000u, v, 0u);"},
        {cop2(2, t1, 31), "tu_hook_cop2(ctx, 0x4849F800u, v, 0u);"},                                // cfc2
        {cop2(4, t0, 15), "tu_hook_cop2(ctx, 0x48887800u, v, 0u);"},                                // mtc2
        {cop2(6, t0, 26), "tu_hook_cop2(ctx, 0x48C8D000u, v, 0u);"},                                // ctc2
        {word_i(0x32, a0, 14, 0), "tu_hook_cop2(ctx, 0xC88E0000u, v, addr);"},                      // lwc2
        {swc2(14, 4, a0), "tu_hook_cop2(ctx, 0xE88E0004u, v, addr);"},
    };
    for (const Case& c : cases) {
        const std::string text = emitted({c.word, jr(ra), nop()});
        EXPECT_NE(text.find(c.call), std::string::npos) << std::hex << c.word << ": missing " << c.call << "\n" << text;
    }
    // SWC2 of a screen-XY register stores its shadow position before the
    // move's hook; of any other register it does not.
    const std::string swc2_sxy = emitted({swc2(14, 4, a0), jr(ra), nop()});
    EXPECT_LT(swc2_sxy.find("tu_store_sxy(addr, 14u);"), swc2_sxy.find("tu_hook_cop2"));
    const std::string swc2_ir = emitted({swc2(9, 0, a0), jr(ra), nop()});
    EXPECT_EQ(swc2_ir.find("tu_store_sxy"), std::string::npos);
    EXPECT_NE(swc2_ir.find("tu_hook_cop2"), std::string::npos);
    // Branches, jumps and MTC0 call no hook (the NOPs in the delay slots
    // are ALU results into r0 and do).
    const std::string quiet = emitted({mtc0(t0, 12), beq(t0, zero, 1), nop(), jr(ra), nop()});
    for (const char* word : {"0x40886000u", "0x11000001u", "0x03E00008u"})
        EXPECT_EQ(quiet.find(word), std::string::npos) << word << "\n" << quiet;
}

// The ALU hook tests the block's copy of the flag, read again after every
// call out of the block (a call may switch tracking).
TEST(RecompEmitHooks, AluHooksReadTheFlagAfterCalls) {
    const std::string text = emitted({addu(t1, t0, a0), addu(t2, t1, a0), lw(s1, 0, a0), addu(t2, s1, a0), jr(ra), nop()});
    const size_t first = text.find("hooks = pgxp_hooks_active != 0;");
    ASSERT_NE(first, std::string::npos) << text;
    const size_t load = text.find("tu_hook_load");
    const size_t second = text.find("hooks = pgxp_hooks_active != 0;", first + 1);
    EXPECT_TRUE(second != std::string::npos && second > load)
        << "read once for the first two ALU instructions, again after the load's call\n" << text;
}

}  // namespace
