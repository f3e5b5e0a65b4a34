// Modified-code pages, code ranges against the executable text, the kernel
// window check and the mod arenas.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/abi/bios_backend.h"
#include "core/bus/code_validity.h"
#include "core/bus/mem_arena.h"
#include "core/bus/memory.h"
#include "platform/env.h"
#include "tests/core/bus_fixture.h"
#include "platform/switches.h"

namespace {
using CodeValidity = BusTest;

TEST_F(CodeValidity, MustInterpretByRegion) {
    mem_set_text_image_lo(0x11000);
    mem_set_overlay_region_floor(0x98000);
    struct Case { const char* what; u32 address; bool want; };
    const Case cases[] = {
        {"kernel, nothing marked", 0x80001000, false},
        {"game text", 0x80012000, false},
        {"below the text start", 0x80010800, true},
        {"overlay region", 0x80098000, true},
        {"overlay region, mirror", 0x00298000, true},
        {"beyond RAM", 0x1F800000, false},
    };
    for (const Case& c : cases) EXPECT_EQ(mem_must_interpret(c.address), c.want) << c.what;
    mem_set_text_image_lo(0x10000);
}

TEST_F(CodeValidity, KernelStoresAndMarkedPagesMustBeInterpreted) {
    u32 gen = mem_code_map_generation();
    mem_write32(0x80001004, 1);
    EXPECT_TRUE(mem_must_interpret(0x80001FFC));
    EXPECT_FALSE(mem_must_interpret(0x80002000));
    EXPECT_EQ(mem_code_map_generation(), gen + 1);
    mem_write32(0x80001008, 1);
    EXPECT_EQ(mem_code_map_generation(), gen + 1) << "only a newly set bit counts";

    mem_mark_code_dirty(0x20FFF, 2);   // straddles two pages
    EXPECT_TRUE(mem_must_interpret(0x80020000));
    EXPECT_TRUE(mem_must_interpret(0x80021000));
    EXPECT_FALSE(mem_must_interpret(0x80022000));
    mem_mark_code_dirty(0x1FF000, 0xFFFFFFFF);   // wraps: clipped to the RAM size
    EXPECT_TRUE(mem_must_interpret(0x801FF000));
    EXPECT_EQ(mem_get_dirty_code_word(0x1FF >> 5) >> 31, 1u);
    EXPECT_EQ(mem_dirty_code_word_count(), 16u);
    EXPECT_EQ(mem_get_dirty_code_word(64), 0u);

    std::vector<u32> words(16, 0);
    words[0x20 >> 5] = 1u << 5;   // page 0x25
    mem_restore_dirty_code_pages(words.data(), 99);
    EXPECT_TRUE(mem_must_interpret(0x80025000));
    EXPECT_FALSE(mem_must_interpret(0x80020000));
    EXPECT_FALSE(mem_must_interpret(0x80001000));
}

TEST_F(CodeValidity, ForceInterpSwitch) {
    struct Case { const char* value; bool kernel, game; };
    const Case cases[] = {{"1", false, true}, {"0", false, false}, {"", false, false}};
    // Re-executed children start with the switch unread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        // The switch is read once per run: ask a fresh child process.
        EXPECT_EXIT(
            {
                env_set("PSX_FORCE_INTERP", c.value);
                runtime_switches_read();
                bool ok = mem_must_interpret(0x80001000) == c.kernel && mem_must_interpret(0x80010000) == c.game;
                std::exit(ok ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "")
            << "PSX_FORCE_INTERP=" << c.value;
    }
}

class TextImageGuard : public BusTest {
protected:
    std::vector<u8> text;
    void SetUp() override {
        BusTest::SetUp();
        text.resize(0x3000);
        for (size_t i = 0; i < text.size(); ++i) text[i] = (u8)(i * 13 + 5);
        std::memcpy(mem_get_ram() + 0x11000, text.data(), text.size());
        mem_set_exe_image(0x11000, text.data(), (u32)text.size());
    }
};

TEST_F(TextImageGuard, CodeRangesAgainstTheText) {
    CodeRange ok[] = {{0x80011000, 0x100}, {0x80012F00, 0x100}};
    EXPECT_TRUE(mem_code_ranges_unchanged(ok, 2));
    CodeRange zero_len[] = {{0x80011000, 0x100}, {0x80011100, 0}, {0x80011200, 4}};
    EXPECT_FALSE(mem_code_ranges_unchanged(zero_len, 3));
    EXPECT_TRUE(mem_code_ranges_unchanged(zero_len, 1)) << "entries past the count are not read";
    CodeRange outside[] = {{0x80013F00, 0x101}};
    EXPECT_FALSE(mem_code_ranges_unchanged(outside, 1));
    EXPECT_FALSE(mem_code_ranges_unchanged(ok, 0));

    // A store of the same bytes marks nothing; different bytes make the
    // range differ until they are put back.
    mem_write32(0x80011010, mem_read32(0x80011010));
    EXPECT_TRUE(mem_code_ranges_unchanged(ok, 1));
    u32 old = mem_read32(0x80011010);
    mem_write32(0x80011010, ~old);
    EXPECT_FALSE(mem_code_ranges_unchanged(ok, 1));
    EXPECT_TRUE(mem_code_ranges_unchanged(&ok[1], 1)) << "another page";
    mem_write32(0x80011010, old);
    EXPECT_TRUE(mem_code_ranges_unchanged(ok, 1)) << "a marked page is compared, and is equal again";
}

TEST_F(TextImageGuard, TextIntactAndDiverged) {
    EXPECT_TRUE(mem_text_image_intact(0x11000));
    mem_write8(0x80011005, text[5] ^ 0xFF);
    EXPECT_FALSE(mem_text_image_intact(0x11000));
    EXPECT_EQ(mem_get_dirty_image_page_count(), 1u);
    mem_write8(0x80011005, text[5]);
    EXPECT_FALSE(mem_text_image_intact(0x11000)) << "a diverged page stays diverged";
    // The translation-patch system's own edits are taken into the image.
    u8 patch = text[5] ^ 0x0F;
    mem_write8(0x80011005, patch);
    mem_update_exe_image(0x11005, &patch, 1);
    EXPECT_EQ(mem_get_dirty_image_page_count(), 0u);
    EXPECT_TRUE(mem_text_image_intact(0x11000));
    // Rescan after a state load finds pages that differ.
    mem_get_ram()[0x12010] ^= 1;
    mem_rescan_after_state_load();
    EXPECT_FALSE(mem_text_image_intact(0x12000));
    EXPECT_TRUE(mem_text_image_intact(0x13000));
}

// Once a page is marked, stores into it need no compare; a rescan or a new
// image that clears the mark makes the next differing store count again.
TEST_F(TextImageGuard, StoresAreComparedAgainOnceAMarkIsCleared) {
    CodeRange page[] = {{0x80011000, 0x1000}};
    const u32 old = mem_read32(0x80011010);
    mem_write32(0x80011010, ~old);
    EXPECT_FALSE(mem_code_ranges_unchanged(page, 1));
    mem_write32(0x80011010, old);
    mem_write32(0x80011020, mem_read32(0x80011020));
    EXPECT_TRUE(mem_code_ranges_unchanged(page, 1));
    mem_rescan_after_state_load();   // RAM equals the text: the mark goes
    mem_write16(0x80011010, ~old);
    EXPECT_FALSE(mem_code_ranges_unchanged(page, 1)) << "after a rescan";
    mem_write16(0x80011010, old);
    mem_set_exe_image(0x11000, text.data(), (u32)text.size());
    mem_write8(0x80011FFF, ~text[0xFFF]);
    EXPECT_FALSE(mem_code_ranges_unchanged(page, 1)) << "after a new image";
    mem_write8(0x80011FFF, text[0xFFF]);
    mem_write32(0x80011010, ~old);
    mem_watch_native_code_pages(0x11000, 4);   // a native watch on a marked page
    const u32 counted = mem_sum_page_writes(0x11000, 4);
    mem_write32(0x80011100, mem_read32(0x80011100));
    EXPECT_EQ(mem_sum_page_writes(0x11000, 4), counted + 1);
}

TEST_F(TextImageGuard, BootPointClearsTheTextPages) {
    mem_set_text_image_lo(0x11000);
    mem_set_overlay_region_floor(0x14000);
    mem_mark_code_dirty(0x11000, 0x4000);
    EXPECT_TRUE(mem_must_interpret(0x80012000));
    mem_clear_text_image_dirty();
    EXPECT_FALSE(mem_must_interpret(0x80012000));
    EXPECT_TRUE(mem_must_interpret(0x80014000)) << "the overlay region stays interpreted";
    mem_write32(0x80000000, 0x1234);
    mem_clear_low_words();
    EXPECT_EQ(mem_read32(0), 0u);
    mem_set_text_image_lo(0x10000);
    mem_set_overlay_region_floor(0x98000);
}

TEST_F(CodeValidity, NativePageWatches) {
    mem_watch_native_code_pages(0x30000, 0x1001);
    EXPECT_EQ(mem_sum_page_writes(0x30000, 0x2000), 0u);
    mem_write32(0x80030004, 1);
    mem_write16(0x80031000, 1);
    mem_write8(0x80032000, 1);   // not watched
    EXPECT_EQ(mem_sum_page_writes(0x30000, 0x3000), 2u);
    EXPECT_EQ(mem_sum_page_writes(0x30000, 0), 0u);
    EXPECT_EQ(mem_sum_page_writes(0x800000, 4), 0u);
}

// The kernel window: a fake backend whose "kernel" is copied from the ROM.
class KernelWindow : public BusTest {
protected:
    static constexpr u32 LO = 0x500, HI = 0x1000, ROM_OFF = 0x2000;
    BiosBackendInfo info{};
    BiosFunctionRange ranges[3] = {{0x500, 0x500, 0x600}, {0x600, 0x600, 0x700}, {0x700, 0x700, 0x800}};
    BiosPatchRange patches[1] = {{0x620, 0x630}};
    BiosBackend be{};
    void SetUp() override {
        BusTest::SetUp();
        info.kernel_start = LO;
        info.kernel_end = HI;
        info.kernel_rom_offset = ROM_OFF;
        be.info = &info;
        be.function_ranges = ranges;
        be.function_range_count = 3;
        be.patch_ranges = patches;
        be.patch_range_count = 1;
        backend_activate(&be);
        std::memcpy(mem_get_ram() + LO, mem_get_bios_rom() + ROM_OFF, HI - LO);
    }
};

TEST_F(KernelWindow, VerifiesAndRefuses) {
    EXPECT_TRUE(mem_kernel_bless_check(0x500));
    EXPECT_FALSE(mem_kernel_bless_check(0x504)) << "not an entry";
    EXPECT_FALSE(mem_kernel_bless_check(0x1000)) << "outside the window";
    mem_get_ram()[0x625] ^= 0xFF;   // inside the patch range (host edit, no store)
    EXPECT_TRUE(mem_kernel_bless_check(0x600));
    mem_get_ram()[0x710] ^= 0xFF;
    EXPECT_FALSE(mem_kernel_bless_check(0x700));
    mem_get_ram()[0x710] ^= 0xFF;
    EXPECT_FALSE(mem_kernel_bless_check(0x700)) << "the refusal is cached";
    EXPECT_TRUE(mem_is_patch_range_end(0x630));
    EXPECT_FALSE(mem_is_patch_range_end(0x620));
    MemBlessStats st;
    mem_get_bless_stats(&st);
    EXPECT_EQ(st.function_ranges, 3u);
    EXPECT_EQ(st.verified, 2u);
    EXPECT_EQ(st.refused, 1u);
    EXPECT_EQ(st.comparisons, 3u);
    EXPECT_EQ(st.patch_skips, 1u);
}

TEST_F(KernelWindow, StoresDropOnlyTheirFunctionsAndMarksDropAll) {
    EXPECT_TRUE(mem_kernel_bless_check(0x500));
    EXPECT_TRUE(mem_kernel_bless_check(0x600));
    u32 w = mem_read32(0x80000510);
    mem_write32(0x80000510, ~w);
    EXPECT_FALSE(mem_kernel_bless_check(0x500)) << "compared again after the store";
    MemBlessStats st;
    mem_get_bless_stats(&st);
    EXPECT_EQ(st.verified, 1u) << "0x600 kept its verdict";
    EXPECT_EQ(st.refused, 1u);
    mem_write32(0x80000510, w);
    EXPECT_TRUE(mem_kernel_bless_check(0x500)) << "the store dropped the refusal too";
    mem_get_bless_stats(&st);
    u64 cmp = st.comparisons;
    mem_bless_invalidate_range(0xFF0, 0x100);
    mem_get_bless_stats(&st);
    EXPECT_EQ(st.verified + st.refused, 0u);
    EXPECT_TRUE(mem_kernel_bless_check(0x500));
    mem_get_bless_stats(&st);
    EXPECT_EQ(st.comparisons, cmp + 1);
    mem_mark_code_dirty(0x4FF, 2);
    mem_get_bless_stats(&st);
    EXPECT_EQ(st.verified, 0u);
}

TEST_F(KernelWindow, SwitchesAndOversizedWindow) {
    env_set("PSX_KERNEL_PATCH_RANGES", "0");
    runtime_switches_read();
    mem_get_ram()[0x625] ^= 0xFF;
    EXPECT_FALSE(mem_kernel_bless_check(0x600)) << "patch ranges off: the whole function is compared";
    env_unset("PSX_KERNEL_PATCH_RANGES");
    env_set("PSX_KERNEL_BLESS", "0");
    runtime_switches_read();
    mem_reset_and_load_bios(bios_path.c_str());
    EXPECT_FALSE(mem_kernel_bless_check(0x500));
    env_unset("PSX_KERNEL_BLESS");
    runtime_switches_read();
    info.kernel_rom_offset = 0x7FC00;
    mem_reset_and_load_bios(bios_path.c_str());
    EXPECT_EXIT(mem_kernel_bless_check(0x500), ::testing::ExitedWithCode(1),
                "FATAL: psx_bios_image kbless window \\[0x7FC00,\\+0xB00\\) exceeds the 524288-byte ROM");
}

// Arena fill levels live for the whole process: one test walks them.
TEST_F(CodeValidity, ModArenas) {
    ASSERT_EQ(mem_arena_state_size(), 0u);
    EXPECT_EQ(mem_arena_state_check(), 0u);
    EXPECT_EQ(mem_alloc_exp_arena(5, 0), 0x9F000000u);
    EXPECT_EQ(mem_alloc_exp_arena(16, 8), 0x9F000008u);
    EXPECT_EQ(mem_alloc_exp_arena(4, 3), 0u);
    EXPECT_EQ(mem_alloc_exp_arena(4, 8192), 0u);
    EXPECT_EQ(mem_alloc_exp_arena(0, 4), 0u);
    EXPECT_EQ(mem_alloc_exp_arena(MEM_EXP_ARENA_SIZE, 1), 0u) << "does not fit";
    EXPECT_EQ(mem_arena_state_size(), 24u + 16u);

    // The bus sees exactly the allocated bytes.
    mem_write32(0x9F000008, 0xA5A5A5A5);
    EXPECT_EQ(mem_read32(0x1F000008), 0xA5A5A5A5u);
    EXPECT_EQ(mem_read32(0x9F000016), 0xFFFFFFFFu) << "crosses the fill level: expansion region again";
    EXPECT_EQ(mem_read16(0x9F000016), 0u);

    u32 h = mem_alloc_high_arena(0x100, 16);
    EXPECT_EQ(h, 0x80800000u);
    mem_write32(0x80800010, 0x12345678);
    EXPECT_EQ(mem_read32(0x00800010), 0x12345678u);
    EXPECT_TRUE(mem_in_high_arena(0x80800000, 0x100));
    EXPECT_FALSE(mem_in_high_arena(0x80800000, 0x101));
    EXPECT_EQ(mem_phys_word_offset(0x808000FD), 0x8000FCu);
    EXPECT_EQ(mem_phys_word_offset(0x808000FE + 4), 0x100u) << "beyond the fill: RAM words";
    EXPECT_EQ(mem_dma_word_offset(0x00800010), 0x800010u);

    std::vector<u8> block(mem_arena_state_size());
    mem_arena_state_write(block.data());
    EXPECT_TRUE(mem_arena_state_validate(block.data(), (u32)block.size()));
    mem_write32(0x9F000008, 0);
    ASSERT_TRUE(mem_arena_state_read(block.data(), (u32)block.size()));
    EXPECT_EQ(mem_read32(0x9F000008), 0xA5A5A5A5u);
    EXPECT_FALSE(mem_arena_state_read(block.data(), (u32)block.size() - 1));
    u32 check = mem_arena_state_check();
    EXPECT_NE(check, 0u);

    EXPECT_EQ(mem_alloc_high_arena(MEM_HIGH_ARENA_SIZE - 0x100, 1), 0x80800100u);
    EXPECT_EQ(mem_alloc_high_arena(1, 1), 0u) << "full";
    EXPECT_FALSE(mem_arena_state_validate(block.data(), (u32)block.size())) << "other fill levels";
    EXPECT_NE(mem_arena_state_check(), check);
}
}  // namespace
