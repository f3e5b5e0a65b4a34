// Precision tracking under translated and interpreted code: each fixture
// program runs twice with tracking on (without and with CPU mode), once
// through its translated module and once interpreted, and every shadow cell
// and double that is current at the done mark must be the same in both
// runs. The vertex-tracking program's results must also hold the precise
// positions of its perspective transforms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "machine/machine.h"
#include "core/abi/bios_loop.h"
#include "core/boot/bare_run.h"
#include "core/boot/exe_image.h"
#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_handoff.h"
#include "devices/gte_divide.h"
#include "devices/pgxp.h"
#include "tests/recompiler/run/fixture_registry.h"
#include "tests/recompiler/run/game_switch.h"
#include "tests/support/test_paths.h"

namespace {

constexpr u32 DONE_MARK = 0xD0D0D0D0;   // guest/tests/fixture.h
// Main RAM offset 0x180000 seen through the 0x80000000 segment. The mask 0x1FFFFF in capture turns
// it into an index into ram, while the shadow entries keep the full address.
constexpr u32 RESULTS = 0x80180000;

// A current cell or double and where it lives: a guest address, or a
// register file tag in the top byte (0xF1 general, 0xF2 GTE data, 0xF3
// GTE control) with the register number.
struct Entry {
    u32 where;
    PgxpCell cell;      // generation replaced by 0
    double d;
    u32 d_value;
    bool is_double;
    // Only the half that is_double selects is compared. The flag itself takes part because one
    // register can yield both a cell and a double under the same tag.
    bool operator==(const Entry& o) const {
        return where == o.where && is_double == o.is_double &&
               (is_double ? (d == o.d && d_value == o.d_value) : std::memcmp(&cell, &o.cell, sizeof cell) == 0);
    }
};

std::string describe(const Entry& e) {
    if (e.is_double) return fmt::format("{:08X}: double {} for {:#x}", e.where, e.d, e.d_value);
    return fmt::format("{:08X}: x {:#x} y {:#x} z {} flags {:#x} value {:#010x}", e.where, (u32)e.cell.x,
                       (u32)e.cell.y, e.cell.z, e.cell.flags, e.cell.value);
}

void add_cell(std::vector<Entry>& out, u32 where, const PgxpCell* c) {
    if (!pgxp_cell_current(c)) return;
    Entry e{where, *c, 0, 0, false};
    // The two runs happen in different generations, so the raw number would make equal cells
    // compare unequal in the memcmp.
    e.cell.generation = 0;
    out.push_back(e);
}

void add_double(std::vector<Entry>& out, u32 where, const PgxpDouble* d) {
    if (d->generation != pgxp_generation()) return;
    out.push_back(Entry{where, {}, d->v, d->value, true});
}

// Every current cell: RAM, both arenas, the scratchpad, the registers.
std::vector<Entry> current_shadows(void) {
    std::vector<Entry> out;
    // Walks one word at a time in rising order. The fixed order of all entries is what lets the
    // test compare two lists index by index.
    const auto range = [&](u32 base, u32 size) {
        for (u32 a = base; a < base + size; a += 4) add_cell(out, a, pgxp_memory_cell(a));
    };
    range(0x80000000, 0x200000);
    range(0x80800000, 0x800000);
    range(0x9F000000, 0x100000);
    range(0x1F800000, 0x400);
    // The general file has 34 shadow slots, the two GTE files 32 each, hence the inner bound.
    // Register 5 gives the tags 0xF2000005, 0xF3000005 and 0xF1000005, which lie above every
    // address scanned before.
    for (u32 r = 0; r < 34; ++r) {
        if (r < 32) {
            add_cell(out, 0xF2000000 | r, pgxp_gte_data_cell(r));
            add_cell(out, 0xF3000000 | r, pgxp_gte_control_cell(r));
            add_double(out, 0xF2000000 | r, pgxp_gte_data_double(r));
            add_double(out, 0xF3000000 | r, pgxp_gte_control_double(r));
        }
        add_cell(out, 0xF1000000 | r, pgxp_register_cell(r));
        add_double(out, 0xF1000000 | r, pgxp_register_double(r));
    }
    return out;
}

struct ShadowRun {
    bool done = false;
    std::vector<Entry> shadows;
    u32 results[32] = {};
};

std::jmp_buf s_done;
ShadowRun* s_run = nullptr;

// Has to run while tracking is still on and before another run starts a new generation. Copies the
// first 32 result words, 128 bytes from RAM offset 0x180000.
void capture(ShadowRun& r) {
    r.shadows = current_shadows();
    std::memcpy(r.results, ram + (RESULTS & 0x1FFFFF), sizeof r.results);
}

// Stands in for the context's 32-bit store. The segment bits are dropped and only the upper half
// of the address is compared, so the mark counts anywhere in the 64 KB block: 0x80180000 and
// 0xA0180010 both give 0x18. The mark is never stored, and control goes straight back to the
// setjmp in run.
void watch_write32(u32 address, u32 value) {
    if (value == DONE_MARK && ((address & 0x1FFFFFFFu) >> 16) == ((RESULTS & 0x1FFFFFFF) >> 16)) {
        s_run->done = true;
        capture(*s_run);
        std::longjmp(s_done, 1);
    }
    mem_write32(address, value);
}

const TranslatedFixture* fixture(const std::string& name) {
    for (unsigned i = 0; i < k_translated_fixture_count; ++i)
        if (name == k_translated_fixtures[i].name) return &k_translated_fixtures[i];
    return nullptr;
}

ShadowRun run(const TranslatedFixture& fx, bool translated, bool cpu_mode) {
    // The context and the result are static because the result changes between setjmp and longjmp,
    // which would leave an automatic variable indeterminate. Each call starts by resetting the
    // result and hands back a copy.
    static CpuContext ctx;
    static ShadowRun result;
    result = ShadowRun{};
    static const std::string dir = test_temp_dir("recomp_shadows");
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
    std::string error;
    const ExeImage exe = exe_load_file(fx.exe_path, &error);
    EXPECT_TRUE(exe.valid) << fx.exe_path << ": " << error;
    bare_machine_reset(&ctx, nullptr);
    EXPECT_TRUE(exe_copy_into_ram(exe, &error)) << error;
    exe_set_start_registers(&ctx, exe);
    // Strips the segment bits so the address can index ram: a load address of 0x80010000 becomes
    // 0x10000.
    const u32 phys = exe_header_word(exe.header, EXE_OFF_LOAD_ADDRESS) & 0x1FFFFFFFu;
    mem_set_exe_image(phys, ram + phys, (u32)exe.payload.size());
    mem_set_overlay_region_floor(mem_get_ram_size());
    // With null tables each entry lookup fails and cpu_game_dispatch returns 0, which leaves the
    // program to the interpreter.
    game_switch_set(translated ? fx.tables : nullptr);
    ctx.write32 = watch_write32;
    pgxp_set_enabled(true);
    pgxp_set_cpu_mode(cpu_mode);
    pgxp_new_generation();   // nothing of an earlier run is current
    s_run = &result;
    // Zero is the first pass. The longjmp from watch_write32 returns 1 and skips the block, its
    // capture being already made. If bare_run returns by itself, the state is still captured but
    // done stays false, and the tests fail on that.
    if (setjmp(s_done) == 0) {
        bare_run(&ctx, BareRunLimits{});
        capture(result);
    }
    // The longjmp abandons the calls in progress, so nothing they would undo on return is undone.
    // These counters and the pending load delay are cleared by hand, or the next run would inherit
    // them.
    translated_depth = 0;
    bios_dispatch_depth = 0;
    mixed_call_depth = 0;
    cpu_clear_interp_load_delay();
    game_switch_set(nullptr);
    pgxp_set_cpu_mode(false);
    pgxp_set_enabled(false);
    return result;
}

// Fixtures whose two runs stop at the same instruction (the others trap or
// are refused on purpose: see differential_test.cpp).
bool runs_alike(const std::string& name) {
    return name != "arith" && name != "exceptions" && name != "halt_break" && name != "refused" &&
           name != "recurse_forever";
}

struct Param {
    // Index into k_translated_fixtures.
    unsigned fixture;
    bool cpu_mode;
};

class ShadowDifferential : public ::testing::TestWithParam<Param> {};

TEST_P(ShadowDifferential, TranslatedAndInterpretedShadowsAgree) {
    const TranslatedFixture& fx = k_translated_fixtures[GetParam().fixture];
    const bool cpu = GetParam().cpu_mode;
    const ShadowRun interpreted = run(fx, false, cpu);
    const ShadowRun translated = run(fx, true, cpu);
    ASSERT_TRUE(interpreted.done && translated.done) << fx.name << ": a run did not reach its done mark";
    const std::vector<Entry>& i = interpreted.shadows;
    const std::vector<Entry>& t = translated.shadows;
    // Length of the common prefix. The address is part of the comparison, so a cell current in
    // only one run stops the count there. With 3 and 4 entries and the first three equal, n is 3
    // and the shorter side prints as "none".
    size_t n = 0;
    while (n < i.size() && n < t.size() && i[n] == t[n]) ++n;
    if (n < i.size() || n < t.size()) {
        ADD_FAILURE() << fx.name << (cpu ? " (CPU mode)" : "") << ": " << i.size() << " current entries interpreted, "
                      << t.size() << " translated; the first difference:\n  interpreted "
                      << (n < i.size() ? describe(i[n]) : "none") << "\n  translated  "
                      << (n < t.size() ? describe(t[n]) : "none");
    }
    if (std::string(fx.name) == "vertex_tracking") {
        // Guards against two runs that agree only because hardly anything was tracked.
        EXPECT_GT(i.size(), 40u) << "the program tracks vertices";
    }
}

std::vector<Param> params(void) {
    std::vector<Param> out;
    for (unsigned f = 0; f < k_translated_fixture_count; ++f)
        if (runs_alike(k_translated_fixtures[f].name)) out.push_back({f, false}), out.push_back({f, true});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ShadowDifferential, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(k_translated_fixtures[info.param.fixture].name) +
                                    (info.param.cpu_mode ? "_cpu_mode" : "");
                         });

// The precise 16.16 position of a vertex projected by the program's camera
// (identity rotation, centre (160.5, 120), H 250) on the division path.
struct Position {
    i32 x, y;
    u32 word;
};
Position projected(s32 vx, s32 vy, u32 vz) {
    u32 flag = 0;
    // The quotient has 16 fraction bits. If z 1000 gives 0x4000 (0.25), the vertex (5, 7) lands at
    // x 0x14000 + 0xA08000 = 0xA1C000 and y 0x1C000 + 0x780000 = 0x79C000, so the word is
    // 0x007900A1: pixel (161, 121).
    const s64 q = gte_divide(250, vz, &flag);
    const i32 x = (i32)(vx * q + 0x00A08000), y = (i32)(vy * q + 0x00780000);
    // The u16 cast keeps a negative x from spilling its sign into the y half.
    return Position{x, y, (u32)(u16)(x >> 16) | (u32)(y >> 16) << 16};
}

TEST(VertexTracking, ResultWordsCarryThePositionsOfTheirTransforms) {
    const TranslatedFixture* fx = fixture("vertex_tracking");
    ASSERT_NE(fx, nullptr);
    const Position p0 = projected(37, -23, 300), v0 = projected(-120, 61, 450), v1 = projected(5, 7, 1000),
                   v2 = projected(48, -16, 700);
    constexpr u16 XY = PGXP_X_VALID | PGXP_Y_VALID, XYZ = XY | PGXP_Z_VALID;
    struct Want {
        const char* what;
        u32 offset;
        i32 x, y;
        s16 z;
        u16 flags;
        u32 value;
        // The position is expected only with CPU mode on; the plain result word is checked in both
        // modes.
        bool cpu_mode_only;
    };
    // A move by whole pixels adds to the upper half of each 16.16 coordinate and to both halves of
    // the word: (3, 2) adds 0x30000, 0x20000 and 0x00020003. Rows rebuilt from halves expect no z,
    // so z is 0 and its flag is clear.
    const Want wants[] = {
        {"through a register, the stack and the scratchpad", 0, p0.x, p0.y, 300, XYZ, p0.word, false},
        {"split into halves and merged", 4, p0.x, p0.y, 0, XY, p0.word, false},
        {"SWC2 of SXY0 after RTPT", 8, v0.x, v0.y, 450, XYZ, v0.word, false},
        {"SXY1 through the scratchpad and LWC2", 12, v1.x, v1.y, 1000, XYZ, v1.word, false},
        {"SXY2 through the stack and LWC2", 16, v2.x, v2.y, 700, XYZ, v2.word, false},
        {"LWL/LWR and SWL/SWR of whole words", 20, v2.x, v2.y, 700, XYZ, v2.word, false},
        {"halfwords and a 16-bit shift", 24, p0.x, p0.y, 0, XY, p0.word, true},
        {"moved by (3, 2) pixels", 28, p0.x + 0x30000, p0.y + 0x20000, 300, XYZ, p0.word + 0x00020003, true},
        {"moved by 4 pixels", 32, p0.x + 0x40000, p0.y, 300, XYZ, p0.word + 4, true},
        {"moved by (-3, -2) pixels", 36, p0.x - 0x30000, p0.y - 0x20000, 300, XYZ, p0.word - 0x00020003, true},
        {"y out to x and back", 40, 0, p0.y, 0, XY, p0.word & 0xFFFF0000, true},
    };
    for (bool cpu : {false, true}) {
        for (bool translated : {false, true}) {
            const ShadowRun r = run(*fx, translated, cpu);
            ASSERT_TRUE(r.done);
            const std::string how = fmt::format("{}{}", translated ? "translated" : "interpreted", cpu ? ", CPU mode" : "");
            for (const Want& w : wants) {
                EXPECT_EQ(r.results[w.offset / 4], w.value) << w.what << " (" << how << "): the word itself";
                // Stays null when the result word has no current cell.
                const Entry* e = nullptr;
                for (const Entry& s : r.shadows)
                    if (!s.is_double && s.where == RESULTS + w.offset) e = &s;
                if (w.cpu_mode_only && !cpu) {
                    // Without CPU mode a missing cell passes, and so does one that lacks either
                    // the x or the y flag; only a full position fails.
                    EXPECT_TRUE(!e || !(e->cell.flags & PGXP_X_VALID && e->cell.flags & PGXP_Y_VALID))
                        << w.what << " (" << how << "): a position without CPU mode";
                    continue;
                }
                ASSERT_NE(e, nullptr) << w.what << " (" << how << ")";
                EXPECT_TRUE(e->cell.x == w.x && e->cell.y == w.y && e->cell.z == w.z && e->cell.flags == w.flags &&
                            e->cell.value == w.value)
                    << w.what << " (" << how << ")\n  got  " << describe(*e) << "\n  want x " << std::hex << w.x
                    << " y " << w.y << " flags " << w.flags << " z " << std::dec << w.z;
            }
        }
    }
}

}  // namespace
