// Emitted C++ for small programs: the function shape, the per-instruction
// steps and the tables. The code itself is compiled and run by the build's
// translated modules and the differential tests; these tests pin the
// contract details that a run would not show.
#include <gtest/gtest.h>

#include "tests/recompiler/mips_asm.h"
#include "tools/recompiler/emit.h"

using namespace recomp;
using namespace asm_mips;

namespace {

constexpr u32 BASE = 0x80012000;

struct Module {
    CodeImage image;
    Program program;
    std::vector<OutputFile> files;
    std::vector<std::string> warnings;
};

Module build(ModuleKind kind, u32 base, const std::vector<u32>& words, const std::vector<u32>& seeds,
             bool strict = true, std::set<u32> exc_return = {}) {
    Module m;
    m.image = image_from_words(kind, base, words);
    std::string error;
    DiscoverOptions d;
    d.strict = strict;
    d.exc_return = exc_return;
    EXPECT_TRUE(discover(m.image, seeds, d, &m.program, &error)) << error;
    EmitOptions o;
    o.stem = "mod";
    EXPECT_TRUE(emit_module(m.image, m.program, o, &m.files, &m.warnings, &error)) << error;
    return m;
}

std::string fn_text(const Module& m, u32 entry) {
    const Function* f = find_function(m.program, entry);
    return f ? emit_function(m.image, m.program, *f) : std::string();
}

const std::string& tables_text(const Module& m) { return m.files.back().content; }

void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& p : parts) {
        const size_t found = text.find(p, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << p << "\n" << text;
        at = found + p.size();
    }
}

TEST(RecompEmit, GameFunctionShape) {
    const Module m = build(ModuleKind::Game, BASE,
                           {addu(s0, ra, zero), jal(BASE + 0x20), addiu(a0, zero, 5),   // 00
                            addu(v1, v0, a0), jr(s0), nop(), nop(), nop(),               // 0C
                            addiu(v0, v0, 1), jr(ra), nop()},                            // 20
                           {BASE});
    expect_in_order(fn_text(m, BASE), {
        "void f_80012000(CpuContext* ctx) {",
        "const u32 resume = tu_enter(ctx);",
        "switch (resume) {", "case 0x8001200Cu: goto L_8001200C;", "default: break;",
        "current_function_pc = 0x80012000u;",
        "L_80012000:", "if (tu_slice(ctx, 0x80012000u, 3u)) return tu_leave();",
        "tu_fetch(ctx, 0x80012000u, cyc, plain);", "tu_issue(ctx, 0x80010000u, plain, cyc);", "g16 = v; r[16] = g16;",
        "tu_issue(ctx, 0x80000000u, plain, cyc);",   // jal: ra
        "g31 = 0x8001200Cu; r[31] = g31;",
        // the slot: a settled issue step opens a run, closed before the block ends
        "tu_run_open(ctx, ci, cd);", "tu_issue_run(ctx, ci, cd, 0x00000010u, plain, cyc);", "g4 = v; r[4] = g4;",
        "tu_run_close(ctx, ci, cd);", "tu_leave_block(ctx, 0x80012020u, cyc, plain);", "return tu_leave();",
        "L_8001200C:", "if (tu_slice(ctx, 0x8001200Cu, 3u))", "tu_fetch(ctx, 0x8001200Cu, cyc, plain);",
        "tu_fetch(ctx, 0x80012010u, cyc, plain);",   // a new cache line
        "g16 = r[16];", "const u32 target = g16;",   // a new block reads the context again
        "tu_leave_block(ctx, target, cyc, plain);", "return tu_leave();",
    });
}

TEST(RecompEmit, IssueMasksLeaveOutRegistersKnownToBeZero) {
    const Module m = build(ModuleKind::Game, BASE,
                           {addiu(v0, v0, 1), addiu(v0, v0, 1), addiu(v0, v0, 1), lw(v1, 0, a0), addu(t0, v1, v1),
                            addu(t0, v1, v1), mfc0(t1, 12), addu(t2, t1, t1), jr(ra), nop()},
                           {BASE});
    expect_in_order(fn_text(m, BASE), {
        "tu_issue(ctx, 0x00000004u, plain, cyc);",           // v0
        "tu_issue(ctx, 0x00000004u, plain, cyc);",           // the first issue retired an unknown pending load
        "tu_issue_run(ctx, ci, cd, 0x00000000u, plain, cyc);",   // v0 is now known to be 0, nothing pending
        "tu_run_close(ctx, ci, cd);",                        // the load looks at the countdowns
        "cpu_tu_load32(ctx, addr, 3u, 0x00000010u)",    // the load's own mask: a0
        "tu_issue(ctx, 0x00000108u, plain, cyc);",           // t0, v1; retires the load
        "tu_issue(ctx, 0x00000008u, plain, cyc);",           // v1's countdown was set after the clear
        "const u32 c0_80012018 = ctx->cop0[12];", "tu_issue_run(ctx, ci, cd, 0x00000000u, plain, cyc);",
        "ctx->pending_load_reg = 9; ctx->load_latency = 0;",
        "tu_run_close(ctx, ci, cd);", "tu_issue(ctx, 0x00000600u, plain, cyc);",   // t1 pending, t2 new
    });
}

TEST(RecompEmit, GameCodeRunsOnIntoTheNextFunctionThroughTheIndex) {
    const Module m = build(ModuleKind::Game, BASE, {addiu(v0, v0, 1), addiu(v0, v0, 2), jr(ra), nop()},
                           {BASE, BASE + 4});
    expect_in_order(fn_text(m, BASE), {
        "tu_end_block(ctx, 0x80012004u, cyc, plain);", "if (cpu_game_entry_valid(0x80012004u)) {", "ctx->pc = 0;",
        "f_80012004(ctx);", "return tu_leave();", "ctx->pc = 0x80012004u;", "return tu_leave();",
    });
    expect_in_order(m.files[0].content, {"namespace tu_mod {", "void f_80012004(CpuContext* ctx);"});
}

TEST(RecompEmit, BranchesEndBlocksOnBothPaths) {
    const Module m = build(ModuleKind::Game, BASE,
                           {addiu(t0, zero, 3), addiu(t0, t0, -1), bne(t0, zero, off(BASE + 8, BASE + 4)),
                            addiu(v0, v0, 1), jr(ra), nop()},
                           {BASE});
    expect_in_order(fn_text(m, BASE), {
        "L_80012004:", "const bool taken = g8 != 0u;", "r[2] = g2;",   // the slot runs before the decision
        "if (taken) {", "tu_end_block(ctx, 0x80012004u, cyc, plain);", "goto L_80012004;", "}",
        "tu_end_block(ctx, 0x80012010u, cyc, plain);", "L_80012010:",
    });
}

TEST(RecompEmit, TrapsAndSystemCalls) {
    const Module game = build(ModuleKind::Game, BASE,
                              {add(v0, a0, a1), addi(v0, v0, 1), sub(v1, a0, a1), syscall(), brk(0x123)}, {BASE});
    expect_in_order(fn_text(game, BASE), {
        "if (tu_add_overflows(a, b, &v)) tu_overflow(ctx, 0x80012000u, cyc); g2 = v; r[2] = g2;",
        "if (tu_add_overflows(a, 0x00000001u, &v)) tu_overflow(ctx, 0x80012004u, cyc);",
        "if (tu_sub_overflows(a, b, &v)) tu_overflow(ctx, 0x80012008u, cyc);",
        "ctx->pc = 0x8001200Cu;", "if (exc_syscall(ctx, 0u)) return tu_leave();",
        "exc_break(ctx, 0x00123u, 0x80012010u);",
    });
    const std::string text = fn_text(game, BASE);
    EXPECT_EQ(text.find("exc_address_error"), std::string::npos) << "game code has no alignment traps";
}

TEST(RecompEmit, BiosShape) {
    // Kernel 0x500: a call with a return point, a misaligned-trapping
    // load, a system call with a0; ROM 0xBFC00100 fetches every instruction.
    const Module kernel = build(ModuleKind::Bios, 0x500,
                                {lw(v0, 0, a0), jal(0x520), nop(), syscall(), jr(ra), nop(), nop(), nop(),
                                 jr(ra), nop()},
                                {0x500});
    expect_in_order(fn_text(kernel, 0x500), {
        "current_function_pc = 0x00000500u;", "switch (resume) {", "case 0x0000050Cu: goto L_0000050C;",
        "if (addr & 3u) exc_address_error(ctx, addr, 0x00000500u);", "cpu_tu_load32(",
        "ctx->pc = 0x0000050Cu;", "g4 = r[4];", "if (exc_syscall(ctx, g4)) return tu_leave();",
    });
    EXPECT_EQ(fn_text(kernel, 0x500).find("tu_slice"), std::string::npos) << "no precise slices in the BIOS";
    expect_in_order(tables_text(kernel), {
        "void r_0000050C(CpuContext* ctx) {", "ctx->pc = 0x0000050Cu;", "f_00000500(ctx);",
        "{0x00000500u, 0u, f_00000500},", "{0x0000050Cu, 0u, r_0000050C},", "{0x00000520u, 0u, f_00000520},",
        "k_function_ranges[] = {", "{0x0500u, 0x0500u, 0x0518u},", "{0x050Cu, 0x0500u, 0x0518u},",
        "{0x0520u, 0x0520u, 0x0528u},",
        "k_patch_ranges[] = {", "{0x27B4u, 0x27E4u},",
        "0x500u, 0x4BA0u, 0x1E4D4u, 0x30000u, 0x0u, 0x80000u,", "\"OPENBIOS\", 1u,",
        "bios_loop::run(ctx, pc, stop, tu_mod::k_table, tu_mod::k_table_count);",
        "const BiosBackend cpu_builtin_bios_backend = {",
    });
    const Module rom = build(ModuleKind::Bios, 0xBFC00100, {addiu(v0, zero, 1), jr(ra), nop()}, {0xBFC00100});
    expect_in_order(fn_text(rom, 0xBFC00100), {
        "current_function_pc = 0x1FC00100u;", "tu_fetch(ctx, 0xBFC00100u, cyc, plain);", "tu_fetch(ctx, 0xBFC00104u, cyc, plain);",
        "tu_fetch(ctx, 0xBFC00108u, cyc, plain);",
    });
}

TEST(RecompEmit, BiosTableIsSortedByNormalisedKey) {
    // Shell code calls a kernel function through KSEG0; the shell is keyed
    // by its ROM address, so it sorts after the kernel and low ROM.
    CodeImage rom = image_from_words(ModuleKind::Bios, 0x80030000, {jal(0x80000500), nop(), jr(ra), nop()});
    const std::vector<std::pair<u32, std::vector<u32>>> more = {
        {0xBFC00100, {jr(ra), nop()}}, {0x500, {jr(ra), nop()}}};
    for (const auto& [at, words] : more)
        for (size_t i = 0; i < words.size(); ++i) image_set_word(rom, at + 4 * (u32)i, words[i]);
    Program program;
    std::string error;
    ASSERT_TRUE(discover(rom, {0x80030000, 0xBFC00100}, DiscoverOptions{}, &program, &error)) << error;
    std::vector<OutputFile> files;
    std::vector<std::string> warnings;
    ASSERT_TRUE(emit_module(rom, program, EmitOptions{}, &files, &warnings, &error)) << error;
    expect_in_order(files.back().content, {
        "{0x00000500u, 0u, f_00000500},", "{0x1FC00100u, 0u, f_BFC00100},", "{0x1FC0A500u, 0u, f_80030000},",
        "{0x1FC0A508u, 0u, r_80030008},",
    });
}

TEST(RecompEmit, NotStrictBiosCodeGetsMissingTargetStubs) {
    const Module bad = build(ModuleKind::Bios, 0xBFC00100, {j(0xBFC00108), nop(), 0x44000000}, {0xBFC00100}, false);
    expect_in_order(tables_text(bad), {
        "void m_BFC00108(CpuContext* ctx) { cpu_dispatch_miss(ctx, 0xBFC00108u, 0x1FC00108u); }",
        "{0x1FC00100u, 0u, f_BFC00100},", "{0x1FC00108u, 0u, m_BFC00108},",
    });
}

TEST(RecompEmit, HandlerExitsReturnToTheDelivery) {
    const Module m = build(ModuleKind::Bios, 0x500, {addiu(v0, zero, 1), jr(ra), nop()}, {0x500}, true, {0x500});
    expect_in_order(fn_text(m, 0x500), {"tu_leave_block(ctx, target, cyc, plain);", "exc_return_to_delivery();", "return tu_leave();"});
}

TEST(RecompEmit, KernelLoadDelayIsVisibleToTheNextInstruction) {
    const Module m = build(ModuleKind::Bios, 0x500, {lw(v0, 0, a0), addu(v1, v0, zero), jr(ra), nop()}, {0x500});
    expect_in_order(fn_text(m, 0x500), {"u32 dl_00000500;", "dl_00000500 = v;", "g2 = r[2];", "const u32 a = g2",
                                        "r[3] = g3;", "g2 = dl_00000500; r[2] = g2;"});
    const Module game = build(ModuleKind::Game, BASE, {lw(v0, 0, a0), addu(v1, v0, zero), jr(ra), nop()}, {BASE});
    EXPECT_EQ(fn_text(game, BASE).find("dl_"), std::string::npos) << "game RAM code loads at once";
}

// An LWL/LWR merging with the kernel's delayed load to its register keeps
// bytes of the loaded value, but its address reads the register's earlier
// value when the base is that register.
TEST(RecompEmit, MergingUnalignedLoadAddressesFromTheEarlierBase) {
    for (const u32 merge : {lwl(t0, 1, t0), lwr(t0, 2, t0)}) {
        const Module m = build(ModuleKind::Bios, 0x500, {lw(t0, 0, a0), merge, jr(ra), nop()}, {0x500});
        const std::string text = fn_text(m, 0x500);
        expect_in_order(text, {"u32 dl_00000500;", "dl_00000500 = v;", "// 0x00000504", "const u32 addr = ",
                               "(cpu_tu_load32(ctx, addr & ~3u, 8u, 0x00000100u), dl_00000500, addr & 3u)"});
        EXPECT_EQ(text.find("= dl_00000500;"), std::string::npos) << "the merge is the register's value\n" << text;
    }
}

TEST(RecompEmit, GameTablesIndexEntriesAndRanges) {
    const Module m = build(ModuleKind::Game, BASE,
                           {jal(BASE + 0x10), nop(), jr(ra), nop(), addiu(v0, v0, 1), jr(ra), nop()}, {BASE});
    expect_in_order(tables_text(m), {
        "extern const CodeRange k_ranges[] = {", "{0x80012000u, 16u},", "{0x80012010u, 12u},",
        "extern const GameEntry k_entries[] = {", "{0x80012000u, 0x00000000u, 0u, 1u, f_80012000},",
        "{0x80012008u, 0x80012008u, 0u, 1u, f_80012000},", "{0x80012010u, 0x00000000u, 1u, 1u, f_80012010},",
        "k_entry_pcs[] = {", "0x80012000u, 0x80012008u, 0x80012010u,",
        "static_code_present = 1;",
        "bool cpu_game_entry_valid(u32 pc) { return game_entry_valid(tu_mod::k_tables, pc, false); }",
        "int cpu_game_dispatch(CpuContext* ctx, u32 pc) { return game_dispatch(tu_mod::k_tables, ctx, pc); }",
        "const GameSourceImage* cpu_game_source_image(void) { return &tu_mod::k_tables.source; }",
    });
    // The text it was translated from, byte for byte: jal 0x80012010 is the word 0x0C004804.
    expect_in_order(tables_text(m), {"constexpr u32 k_source_length = 28u;", "k_source[k_source_length + 1] =",
                                     "\"\\4\\110\\0\\14", "{0x00012000u, k_source_length, k_source}"});
    EXPECT_TRUE(m.warnings.empty());
    const Module far = build(ModuleKind::Game, 0x80100000, {jr(ra), nop()}, {0x80100000});
    ASSERT_EQ(far.warnings.size(), 1u);
    EXPECT_NE(far.warnings[0].find("outside the game code window"), std::string::npos);
}

}  // namespace

// A block keeps the registers it computed in locals; whatever it calls may
// look at the context, so every write goes there too, and after a call out
// (here a store) the next read takes the context's value again.
TEST(RecompEmit, RegisterCopiesAreWrittenThroughAndReadAgainAfterACall) {
    const Module m = build(ModuleKind::Game, BASE,
                           {addiu(v0, v0, 1), addu(v1, v0, v0), sw(v1, 0, a0), addu(t0, v0, v1), jr(ra), nop()},
                           {BASE});
    const std::string text = fn_text(m, BASE);
    expect_in_order(text, {
        "g2 = r[2];", "const u32 a = g2, v = mips::addu(a, 0x00000001u); (void)a; g2 = v; r[2] = g2;",
        "const u32 a = g2, b = g2, v = mips::addu(a, b); (void)a; (void)b; g3 = v; r[3] = g3;",
        "tu_commit(cyc, plain);", "g4 = r[4];", "const u32 addr = g4 + 0x00000000u, v = g3;",   // v1 is current
        "ctx->write32(addr, v);", "g2 = r[2];", "g3 = r[3];", "mips::addu(a, b)",   // after the store's call
    });
}
