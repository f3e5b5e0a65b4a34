// A guest cull routine run through the interpreter with its tests at
// configured patch sites: widened outcomes in mode 1 at 16:9, the plain
// ones at 4:3. The fixture program ws_sites lists its site addresses after
// its entry jump and writes one result per site from 0x80180000 on.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/boot/bare_run.h"
#include "core/boot/exe_image.h"
#include "core/bus/memory.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/ws_sites/ws_sites.h"
#include "machine/machine.h"

namespace {

constexpr u32 RESULTS = 0x180000, SITES = 0x100008, DONE = 0xD0D0D0D0;

// The order of the program's site list.
enum Site {
    BIAS, SLTI, RANGE, BLTZ, BGEZ, KEEP_BEQ, XCLIP, CLIP_LH, CLIP_LHU, DEPTH, NEGSUB, MASKED, KEEP_SLT, SCALE,
    ANGLE, SX_ADDIU, SX_ORI, SX_LUI, BACKDROP, PLANE, VXRANGE, TWO_SLTI, TWO_ADDIU, TWO_BNE, SITE_COUNT
};

std::string fixture_path() { return std::string(CORVANE_BINARY_DIR) + "/guest/tests/ws_sites.exe"; }

u32 ram_word(u32 physical) {
    const u8* r = mem_get_ram() + physical;
    return (u32)r[0] | (u32)r[1] << 8 | (u32)r[2] << 16 | (u32)r[3] << 24;
}

// The program's site addresses and the instruction words found there.
struct Sites {
    u32 at[SITE_COUNT], word[SITE_COUNT];
    std::vector<u32> of(std::initializer_list<Site> s) const {
        std::vector<u32> v;
        for (Site k : s) v.push_back(at[k]);
        return v;
    }
};

void load_tables(const Sites& s) {
    std::vector<u32> bias = s.of({BIAS, TWO_ADDIU}), slti = s.of({SLTI, TWO_SLTI}), range = s.of({RANGE});
    ws_set_cull_sites(bias.data(), (i32)bias.size(), slti.data(), (i32)slti.size(), range.data(), 1);
    std::vector<u32> one = s.of({TWO_ADDIU});
    ws_set_bias_lower_sites(one.data(), 1);
    one = s.of({DEPTH, TWO_SLTI});
    ws_set_depth_sites(one.data(), 2);
    one = s.of({NEGSUB});
    ws_set_negsub_sites(one.data(), 1);
    one = s.of({XCLIP});
    ws_set_xclip_load_sites(one.data(), 1);
    one = s.of({PLANE});
    ws_set_plane_nx_sites(one.data(), 1);
    one = s.of({VXRANGE});
    ws_set_vxrange_sites(one.data(), 1);
    std::vector<u32> bltz = s.of({BLTZ}), bgez = s.of({BGEZ}), keep = s.of({KEEP_BEQ, TWO_BNE});
    ws_set_branch_sites(bltz.data(), 1, bgez.data(), 1, keep.data(), 2);
    // The clip edges in their uncached form: the same sites.
    std::vector<u32> clip = {s.at[CLIP_LH] | 0xA0000000, s.at[CLIP_LHU] | 0xA0000000};
    ws_set_clip_edge_sites(clip.data(), 2, 0);
    const u32 masked_at[] = {s.at[MASKED], s.at[TWO_BNE]}, masked_word[] = {s.word[MASKED], s.word[TWO_BNE]},
              mask[] = {0x00FF, 0x00FF};
    ws_set_masked_reject_sites(masked_at, masked_word, mask, 2);
    const u32 keep_at[] = {s.at[KEEP_SLT]}, keep_word[] = {s.word[KEEP_SLT]}, keep_result[] = {1};
    ws_set_keep_sites(keep_at, keep_word, keep_result, 1);
    const u32 scale_at[] = {s.at[SCALE]}, scale_word[] = {s.word[SCALE]}, operand[] = {1}, extent[] = {160};
    ws_set_scale_sites(scale_at, scale_word, operand, extent, 1);
    const u32 angle_at[] = {s.at[ANGLE]}, angle_word[] = {s.word[ANGLE]};
    ws_set_angle_sites(angle_at, angle_word, 1);
    const u32 sx_at[] = {s.at[SX_ADDIU], s.at[SX_ORI], s.at[SX_LUI]},
              sx_word[] = {s.word[SX_ADDIU], s.word[SX_ORI], s.word[SX_LUI]};
    ws_set_signed_x_bounds(sx_at, sx_word, 3);
    one = s.of({BACKDROP});
    ws_set_backdrop_x_sites(one.data(), 1);
}

void clear_tables() {
    ws_set_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    ws_set_bias_lower_sites(nullptr, 0);
    ws_set_depth_sites(nullptr, 0);
    ws_set_negsub_sites(nullptr, 0);
    ws_set_xclip_load_sites(nullptr, 0);
    ws_set_plane_nx_sites(nullptr, 0);
    ws_set_vxrange_sites(nullptr, 0);
    ws_set_branch_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    ws_set_clip_edge_sites(nullptr, 0, 0);
    ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    ws_set_keep_sites(nullptr, nullptr, nullptr, 0);
    ws_set_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
    ws_set_angle_sites(nullptr, nullptr, 0);
    ws_set_signed_x_bounds(nullptr, nullptr, 0);
    ws_set_backdrop_x_sites(nullptr, 0);
}

// Loads the program, sets the tables and the aspect (mode 1), runs it
// interpreted to its final loop and returns its results.
std::vector<u32> run_program(i32 aspect_w, i32 aspect_h) {
    static CpuContext ctx;
    std::string error;
    const ExeImage exe = exe_load_file(fixture_path(), &error);
    EXPECT_TRUE(exe.valid) << error;
    bare_machine_reset(&ctx, nullptr);
    EXPECT_TRUE(exe_copy_into_ram(exe, &error)) << error;
    exe_set_start_registers(&ctx, exe);

    Sites sites;
    for (u32 i = 0; i < SITE_COUNT; ++i) {
        sites.at[i] = ram_word(SITES + 4 * i);
        sites.word[i] = ram_word(sites.at[i] & 0x1FFFFF);
    }
    EXPECT_EQ(ram_word(SITES + 4 * SITE_COUNT), 0u) << "the program lists another site";
    load_tables(sites);
    ws_set_full_2d(true);   // the program draws nothing: every frame counts as a game frame
    ws_configure(aspect_w, aspect_h, 0, false, 1);

    const BareRunResult r = bare_run(&ctx, BareRunLimits{2000000, true});
    EXPECT_EQ(r.stop, BARE_STOP_LOOP) << bare_stop_name(r.stop) << " at " << std::hex << r.pc;
    ws_configure(4, 3, 0, false, 0);
    ws_set_full_2d(false);
    clear_tables();

    std::vector<u32> out;
    for (u32 off = RESULTS; out.size() <= SITE_COUNT; off += 4) {
        const u32 w = ram_word(off);
        if (w == DONE) return out;
        out.push_back(w);
    }
    ADD_FAILURE() << "no end marker";
    return out;
}

class WsSitesProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(fixture_path())) GTEST_SKIP() << "fixtures not built (no cross compiler)";
    }
    // Results come in program order.
    void expect(const std::vector<u32>& got, const u32 (&want)[SITE_COUNT]) {
        ASSERT_EQ(got.size(), (size_t)SITE_COUNT);
        for (u32 i = 0; i < SITE_COUNT; ++i)
            EXPECT_EQ(got[i], want[i]) << "site " << i << std::hex << ": got 0x" << got[i] << ", want 0x" << want[i];
    }
};

TEST_F(WsSitesProgram, SixteenByNineTakesTheWidenedOutcomes) {
    const u32 want[SITE_COUNT] = {
        37,                  // bias: 0 - 16 + 53
        1, 1,                // slti 330 < 373, range 340 < 426
        0, 1, 0,             // bltz -30 not taken, bgez -30 taken, kept beq not taken
        0x7FFFFFFF,          // x clip plane
        (u32)-53, 373,       // clip edges 0 and 320
        2250,                // plane normal x 3000 * 36 / 48
        0,                   // depth: -6 < -7
        (u32)-63,            // negsub: -(10 + 53)
        0,                   // masked reject: 0x100 & 0xFF
        1, 1,                // keep, scaled 200 < 213
        604,                 // angle 512 widened
        (u32)-213, 213, 0x01AA0000,   // signed x bounds
        40,                  // backdrop x 0 squashed toward the centre
        1,                   // vxrange (0x10100 + 53) & 0xFFFF < 426
        0,                   // depth before slti: 7 < 7
        47,                  // bias lower before bias: 100 - 53
        1,                   // branch keep, then masked reject 0x101 & 0xFF
    };
    expect(run_program(16, 9), want);
}

TEST_F(WsSitesProgram, FourByThreeKeepsThePlainOutcomes) {
    const u32 want[SITE_COUNT] = {
        (u32)-16, 0, 0, 1, 0, 1, 320, 0, 320, 3000, 1, (u32)-10, 1, 0, 0, 512, (u32)-160, 160, 0x01400000, 0,
        1,                   // vxrange still compares the low 16 bits: 256 < 320
        0, 100, 1,
    };
    expect(run_program(4, 3), want);
}

}  // namespace
