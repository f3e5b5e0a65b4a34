// Guest code for the widescreen pattern and site tests: instruction
// encoders, words placed straight into RAM (no code-map marks), single
// interpreter steps, and a machine in game mode with a settable frame
// clock and widening per mode and aspect.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "devices/mdec.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_state.h"
#include "machine/machine.h"

namespace wsg {

enum : u32 { ZERO = 0, AT = 1, V0 = 2, V1 = 3, A0 = 4, A1 = 5, A2 = 6, A3 = 7, T0 = 8, T1, T2, T3, T4, T5, T6, T7,
             S0 = 16, S1, S2, S3, S4, S5, S6, S7, T8 = 24, T9 = 25, RA = 31 };

constexpr u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
constexpr u32 r_type(u32 fn, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
constexpr u32 NOP = 0;
constexpr u32 addiu(u32 rt, u32 rs, i32 imm) { return i_type(0x09, rs, rt, (u32)imm); }
constexpr u32 addi(u32 rt, u32 rs, i32 imm) { return i_type(0x08, rs, rt, (u32)imm); }
constexpr u32 ori(u32 rt, u32 rs, u32 imm) { return i_type(0x0D, rs, rt, imm); }
constexpr u32 lui(u32 rt, u32 imm) { return i_type(0x0F, 0, rt, imm); }
constexpr u32 lh(u32 rt, i32 off, u32 base) { return i_type(0x21, base, rt, (u32)off); }
constexpr u32 slti(u32 rt, u32 rs, i32 imm) { return i_type(0x0A, rs, rt, (u32)imm); }
constexpr u32 sltiu(u32 rt, u32 rs, i32 imm) { return i_type(0x0B, rs, rt, (u32)imm); }
constexpr u32 beq(u32 rs, u32 rt, i32 off) { return i_type(0x04, rs, rt, (u32)off); }
constexpr u32 bne(u32 rs, u32 rt, i32 off) { return i_type(0x05, rs, rt, (u32)off); }
constexpr u32 bltz(u32 rs, i32 off) { return i_type(0x01, rs, 0, (u32)off); }
constexpr u32 bgez(u32 rs, i32 off) { return i_type(0x01, rs, 1, (u32)off); }
constexpr u32 j(u32 target) { return (0x02u << 26) | ((target >> 2) & 0x3FFFFFF); }
constexpr u32 jal(u32 target) { return (0x03u << 26) | ((target >> 2) & 0x3FFFFFF); }
constexpr u32 jr(u32 rs) { return r_type(0x08, rs, 0, 0); }
constexpr u32 addu(u32 rd, u32 rs, u32 rt) { return r_type(0x21, rs, rt, rd); }
constexpr u32 subu(u32 rd, u32 rs, u32 rt) { return r_type(0x23, rs, rt, rd); }
constexpr u32 or_(u32 rd, u32 rs, u32 rt) { return r_type(0x25, rs, rt, rd); }
constexpr u32 slt(u32 rd, u32 rs, u32 rt) { return r_type(0x2A, rs, rt, rd); }
constexpr u32 sll(u32 rd, u32 rt, u32 sa) { return r_type(0x00, 0, rt, rd, sa); }
constexpr u32 sra(u32 rd, u32 rt, u32 sa) { return r_type(0x03, 0, rt, rd, sa); }
constexpr u32 mult(u32 rs, u32 rt) { return r_type(0x18, rs, rt, 0); }
constexpr u32 mfhi(u32 rd) { return r_type(0x10, 0, 0, rd); }

// Words written into RAM as they are: no store path, so the code-map
// generation does not move.
inline void place(u32 address, const std::vector<u32>& words) {
    std::memcpy(mem_get_ram() + (address & (mem_get_ram_size() - 1)), words.data(), words.size() * 4);
}

// The frame the widescreen engine sees.
inline u32 g_frame = 1000;
inline const WsFrameSources k_frames = {
    [] { return g_frame; },
    [](GpuFrameEvidence* out) { *out = GpuFrameEvidence{WS_FRAME_NEVER, false, WS_FRAME_NEVER, 0}; },
    [](u32) { return false; },
};

// A bare machine whose every frame is a game frame (no movie), with the
// frame clock above; widen() picks mode and aspect.
class GuestCodeTest : public ::testing::Test {
protected:
    CpuContext ctx;
    void SetUp() override {
        bare_machine_reset(&ctx, nullptr);
        mdec_reset();
        g_frame = 1000;
        ws_set_frame_sources(&k_frames);
        ws_set_full_2d(true);
        ws_set_guard_pixels(0);
        widen(4, 3, 0);
        g_gpu.hres1 = 1;   // a 320-wide display
        g_gpu.h_display_x1 = g_gpu.h_display_x2 = 0;
    }
    void TearDown() override {
        widen(4, 3, 0);
        ws_set_guard_pixels(0);
        ws_set_full_2d(false);
        ws_set_frame_sources(nullptr);
    }
    static void widen(i32 w, i32 h, i32 mode) { ws_configure(w, h, 0, false, mode); }
    // One interpreter step (a branch with its delay slot): the next PC.
    u32 step(u32 pc) {
        u32 next = 0;
        const u32 r = cpu_interpret_step(&ctx, pc, mem_read32(pc), &next);
        EXPECT_FALSE(interp_abort.aborted) << interp_abort.abort_reason;
        return r ? ctx.pc : next;
    }
};

}  // namespace wsg
