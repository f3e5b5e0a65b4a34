// The built-in BIOS booting in this process: what the boot sets up before
// the program runs (memory control, the kernel window, tables, vectors,
// the kernel pool, the chains, the shell), and how the boot ends when the
// program returns, is missing or is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bus/code_validity.h"
#include "core/abi/cpu_context.h"
#include "core/boot/exe_image.h"
#include "core/time/idle_skip.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "gpu/commands/gpu.h"
#include "tests/bios/bios_paths.h"
#include "tests/support/test_paths.h"
#include "tools/exe_runner/bios_boot.h"

namespace {

u32 ram32(u32 address) {
    u32 w;
    std::memcpy(&w, mem_get_ram() + (address & 0x1FFFFF), 4);
    return w;
}

u32 rom32(u32 offset) {
    u32 w;
    std::memcpy(&w, mem_get_bios_rom() + offset, 4);
    return w;
}

// A small EXE at 0x80100000 made of the given instruction words.
ExeImage make_exe(const std::vector<u32>& words) {
    ExeImage exe;
    std::memcpy(exe.header, "PS-X EXE", 8);
    const u32 fields[][2] = {{EXE_OFF_ENTRY_PC, 0x80100000u}, {EXE_OFF_LOAD_ADDRESS, 0x80100000u},
                             {EXE_OFF_TEXT_SIZE, 2048u}};
    for (const auto& f : fields) std::memcpy(exe.header + f[0], &f[1], 4);
    exe.payload.assign(2048, 0);
    std::memcpy(exe.payload.data(), words.data(), words.size() * 4);
    exe.valid = 1;
    return exe;
}

ExeImage load_fixture(const std::string& name) {
    std::string error;
    ExeImage exe = exe_load_file(bios_fixture_path(name), &error);
    EXPECT_TRUE(exe.valid) << error;
    return exe;
}

// The target of a vector stub in the form the dispatch loop recognises:
// lui reg, hi; addiu reg, reg, lo; jr reg; nop (0 when it is not one).
u32 vector_target(u32 at, u32 reg) {
    const u32 w0 = ram32(at), w1 = ram32(at + 4), w2 = ram32(at + 8), w3 = ram32(at + 12);
    if (w0 >> 16 != (0x3C00u | reg) || w1 >> 16 != (0x2400u | (reg << 5) | reg) || w2 != ((reg << 21) | 8) || w3 != 0)
        return 0;
    return (w0 << 16) + (u32)(s32)(int16_t)(w1 & 0xFFFF);
}

class BiosBoot : public ::testing::Test {
protected:
    static CpuContext ctx;
    std::string tty;
    BiosBootResult result{};

    void boot(const ExeImage& exe, bool keep_handover = true) {
        std::string error;
        ASSERT_TRUE(bios_boot_prepare(&ctx, bios_image_path(), exe, &error)) << error;
        if (!keep_handover) std::memset(mem_get_ram() + mem_get_ram_size() - 16, 0, 16);
        std::FILE* out = std::tmpfile();
        result = bios_boot_run(&ctx, 50000000, out);
        std::rewind(out);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) tty.append(buf, n);
        std::fclose(out);
    }
    void TearDown() override {
        mem_set_cop0_status_ref(nullptr);
        irq_set_cause_ref(nullptr);
    }
};
CpuContext BiosBoot::ctx;

TEST_F(BiosBoot, SetsUpTheMachineBeforeTheProgram) {
    boot(load_fixture("setjmp"));
    EXPECT_FALSE(result.cycle_limit);
    EXPECT_TRUE(result.boot_point);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(tty.rfind("OpenBIOS for corvane\n", 0), 0u) << tty;

    // Memory control and the RAM size, as the console's BIOS leaves them.
    const u32 memctrl[] = {0x1F000000, 0x1F802000, 0x0013243F, 0x00003022, 0x0013243F,
                           0x200931E1, 0x00020843, 0x00070777, 0x00031125};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(mem_read32(0x1F801000 + 4 * i), memctrl[i]) << i;
    EXPECT_EQ(mem_read32(0x1F801060), 0x0B88u);
    EXPECT_EQ(mem_get_cache_control(), 0x0001E988u);
    EXPECT_EQ(ram32(0x60), 2u);
    for (u32 a = 0; a < 0x10; a += 4) EXPECT_EQ(ram32(a), 0u) << "the boot point clears the first words";

    // The kernel window is the ROM's bytes; the kernel check verified what ran.
    EXPECT_EQ(std::memcmp(mem_get_ram() + 0x500, mem_get_bios_rom() + 0x1E4D4, 0x46A0), 0);
    MemBlessStats bless{};
    mem_get_bless_stats(&bless);
    EXPECT_GE(bless.verified, 3u) << "the dispatchers and the stop at least";
    EXPECT_EQ(bless.refused, 0u);
    EXPECT_EQ(result.bless_refusals, 0u);
    EXPECT_EQ(result.segment_events, 0u);

    // The A0/B0/C0 tables are their ROM templates; the vectors lead to the
    // dispatchers and the exception entry (C0 entry 6).
    EXPECT_EQ(std::memcmp(mem_get_ram() + 0x200, mem_get_bios_rom() + 0x22B80, 0x300), 0);
    EXPECT_EQ(std::memcmp(mem_get_ram() + 0x4BA0, mem_get_bios_rom() + 0x22E80, 0x180), 0);
    EXPECT_EQ(std::memcmp(mem_get_ram() + 0x4D20, mem_get_bios_rom() + 0x23000, 0x80), 0);
    const u32 exc_entry = ram32(0x4D20 + 6 * 4);
    EXPECT_EQ(vector_target(0x80, 26), exc_entry);
    for (u32 v : {0xA0u, 0xB0u, 0xC0u}) {
        const u32 t = vector_target(v, 8);
        EXPECT_TRUE(t >= 0x500 && t < 0x4BA0) << std::hex << v << " -> " << t;
    }
    EXPECT_EQ(rom32(0x1E4D4 + (exc_entry - 0x500)), ram32(exc_entry));

    // The table of tables and the pool: thread 0 current and in use.
    const u32 excb = ram32(0x100), pcb = ram32(0x108), tcb = ram32(0x110), evcb = ram32(0x120);
    for (u32 p : {excb, pcb, tcb, evcb}) EXPECT_TRUE(p >= 0x8000E000u && p < 0x80010000u) << std::hex << p;
    EXPECT_EQ(ram32(0x104), 32u);
    EXPECT_EQ(ram32(0x124), 16u * 28u);
    EXPECT_EQ(ram32(0x114), 0u) << "a stopped program leaves no thread to resume";
    EXPECT_EQ(ram32(pcb), tcb);
    EXPECT_EQ(ram32(tcb), 0x4000u);
    for (u32 i = 1; i < 4; ++i) EXPECT_EQ(ram32(tcb + 192 * i), 0x1000u) << i;
    EXPECT_NE(ram32(0x140), 0u);
    EXPECT_NE(ram32(0x150), 0u);

    // The chains: CD-ROM and system calls at 0, timers and VBlank at 1,
    // the default handler at 3.
    const u32 expected[4] = {2, 4, 0, 1};
    for (u32 prio = 0; prio < 4; ++prio) {
        u32 n = 0;
        for (u32 e = ram32(excb + 8 * prio); e && n < 16; e = ram32(e), ++n) {
            const u32 func1 = ram32(e + 8);
            EXPECT_TRUE(func1 >= 0x500 && func1 < 0x4BA0) << prio;
        }
        EXPECT_EQ(n, expected[prio]) << "chain " << prio;
    }

    // The shell drew its logo and turned the display on.
    EXPECT_EQ(gpu_read_status() & (1u << 23), 0u);
    EXPECT_NE(gpu_get_vram()[0x68 * 1024 + 0x80], gpu_get_vram()[0x10 * 1024 + 0x10]);
}

TEST_F(BiosBoot, ProgramThatReturnsEndsTheRun) {
    boot(make_exe({0x03E00008, 0x24020005}));   // jr ra; v0 = 5
    EXPECT_TRUE(result.boot_point);
    EXPECT_FALSE(result.cycle_limit);
    EXPECT_EQ(tty, "OpenBIOS for corvane\nBIOS: the program returned\n");
    EXPECT_EQ(result.exit_code, 0u);
}

TEST_F(BiosBoot, WithoutAProgramTheBootStops) {
    boot(make_exe({0x03E00008, 0}), false);
    EXPECT_FALSE(result.boot_point);
    EXPECT_FALSE(result.cycle_limit);
    EXPECT_EQ(tty, "OpenBIOS for corvane\nBIOS: no disc to boot\n");
    EXPECT_EQ(result.exit_code, 1u);   // a boot that cannot start counts as failed
}

TEST_F(BiosBoot, AHandOverBlockThatDoesNotHoldTogetherIsIgnored) {
    std::string error;
    ASSERT_TRUE(bios_boot_prepare(&ctx, bios_image_path(), make_exe({0, 0}), &error)) << error;
    u8* block = mem_get_ram() + mem_get_ram_size() - 16;
    block[8] ^= 1;   // the length no longer matches the check word
    std::FILE* out = std::tmpfile();
    result = bios_boot_run(&ctx, 50000000, out);
    std::rewind(out);
    char buf[256] = {};
    std::fread(buf, 1, sizeof buf - 1, out);
    std::fclose(out);
    EXPECT_STREQ(buf, "OpenBIOS for corvane\nBIOS: no disc to boot\n");
    EXPECT_FALSE(result.boot_point);
}

TEST_F(BiosBoot, ProgramStoppingAtItsEntryAfterTheBoot) {
    boot(make_exe({0x00000008, 0}));   // jr zero
    EXPECT_TRUE(result.boot_point);
    EXPECT_EQ(tty, "OpenBIOS for corvane\n");
    EXPECT_LT(result.cycles, 2000000u) << "the boot takes a few hundred thousand cycles";
}

TEST_F(BiosBoot, RefusesAnImageTheModuleWasNotTranslatedFrom) {
    const std::string dir = test_temp_dir("bios_boot");
    const std::string other = dir + "/other.bin";
    std::vector<u8> bytes(MEM_BIOS_SIZE, 0xFF);
    std::FILE* f = std::fopen(other.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::string error;
    EXPECT_FALSE(bios_boot_prepare(&ctx, other, make_exe({0, 0}), &error));
    EXPECT_NE(error.find("is not the OPENBIOS image"), std::string::npos) << error;
    EXPECT_FALSE(bios_boot_prepare(&ctx, dir + "/missing.bin", make_exe({0, 0}), &error));
    EXPECT_NE(error.find("not a readable 512 KiB BIOS image"), std::string::npos) << error;

    ExeImage huge = make_exe({0, 0});
    huge.payload.assign(0x1F0000, 0);
    EXPECT_FALSE(bios_boot_prepare(&ctx, bios_image_path(), huge, &error));
    EXPECT_EQ(error, "the EXE does not fit the RAM above the kernel");
}

// The kernel's event wait is a loop the idle skip recognises: waiting for
// VBlank events with the skip on cuts the waits short inside the kernel's
// wait, and the program prints what it prints without the skip.
TEST_F(BiosBoot, WaitsForEventsAreCutShortByTheIdleSkip) {
    clock_set_idle_skip(true);
    const IdleSkipStats before = clock_idle_skip_stats();
    boot(load_fixture("vblank"));
    const IdleSkipStats after = clock_idle_skip_stats();
    clock_set_idle_skip(false);
    EXPECT_FALSE(result.cycle_limit);
    std::ifstream in(bios_expected_path("vblank"), std::ios::binary);
    const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tty, want);
    EXPECT_GE(after.skips - before.skips, 3u) << "the program waits for at least five VBlanks";
    EXPECT_TRUE(after.last_key >= 0x500 && after.last_key < 0x4BA0)
        << "the last skip was in the kernel's wait, not at 0x" << std::hex << after.last_key;
}

}  // namespace
