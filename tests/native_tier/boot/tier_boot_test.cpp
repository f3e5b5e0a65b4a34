// The tier boot over a temporary cache tree: the switches it applies from
// the switch record, the native-block list, the status accessors and what
// the boot leaves on disk.
#include <cstdlib>

#include "native_tier/boot/tier_boot.h"
#include "native_tier/exec/native_exec_internal.h"
#include "native_tier/native_diag.h"
#include "native_tier/native_frame.h"
#include "native_tier/warm/warm_loader.h"
#include "platform/env.h"
#include "platform/host_clock.h"
#include "platform/switches.h"
#include "tests/native_tier/loader/native_cache_fixture.h"

namespace native_cache_test {
namespace {

// Boots the native tier on a temporary cache folder under chosen environment variables and reads
// the outcome back through the settings, the block list and the status calls. Values travel from
// the environment into the switch record by runtime_switches_read, and native_tier_boot then acts
// on that record, so boot() must set, read and start in this order. The environment and the tier's
// state belong to the process and outlast a test, which is why TearDown resets them. A variable
// that a test sets has to be in this list, or clear_vars leaves it set for the next boot.
const char* const k_vars[] = {"PSX_NATIVE_BLOCK",          "PSX_OVERLAY_IRQ_SUPPRESS", "PSX_OVERLAY_IRQ_RATELIMIT",
                              "PSX_OVERLAY_NATIVE_OFF",    "PSX_OVERLAY_IMAGE_WARM",   "PSX_RUNTIME_PERF_DIAG",
                              "PSX_OVERLAY_IRQ_BUDGET",    "PSX_OVERLAY_IRQ_NO_CDROM", "PSX_OVERLAY_IRQ_POST_PUMP",
                              "PSX_OVERLAY_DIFF",          "PSX_OVERLAY_DIFF_ADDR"};

class TierBoot : public NativeCache {
protected:
    // The base fixture's teardown runs between clearing the switches and resetting the execution
    // and warm-loading state that the boots here have changed.
    void TearDown() override {
        clear_vars();
        NativeCache::TearDown();
        native_exec_reset();
        native_warm_reset();
    }
    static void clear_vars() {
        for (const char* v : k_vars) env_unset(v);
        // The switch record is a snapshot: unsetting the variables alone would leave the old
        // values in it.
        runtime_switches_read();
    }
    // Boots on the fixture's root with exactly these variables set.
    void boot(const std::vector<std::pair<const char*, const char*>>& vars) {
        // Clearing first makes the given list complete, so a switch from an earlier boot in the
        // same test cannot leak into this one.
        clear_vars();
        for (const auto& [name, value] : vars) env_set(name, value);
        runtime_switches_read();
        native_tier_boot(root_.c_str(), "fixture", 0);
    }
};

TEST_F(TierBoot, SwitchesActAsTheBootReadsThem) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> vars;
        bool native_on, suppress;
        u32 rate;
        bool warm_disabled;
    };
    // The last four columns are native_on, suppress, rate and warm_disabled. A rate limit also
    // turns suppress on, while an explicit suppress forces the rate to 0. "0x10x" is read up to
    // the second x, giving 16. The cases share one process, so every boot must also overwrite what
    // the one before it set.
    const Case cases[] = {
        {"defaults", {}, true, false, 0, false},
        {"suppress wins over the rate limit", {{"PSX_OVERLAY_IRQ_SUPPRESS", "1"}, {"PSX_OVERLAY_IRQ_RATELIMIT", "4"}}, true, true, 0, false},
        {"rate limit 0 acts as 1", {{"PSX_OVERLAY_IRQ_RATELIMIT", "0"}}, true, true, 1, false},
        {"rate limit in hex", {{"PSX_OVERLAY_IRQ_RATELIMIT", "0x10x"}}, true, true, 16, false},
        {"suppress 0 is off", {{"PSX_OVERLAY_IRQ_SUPPRESS", "0"}}, true, false, 0, false},
        {"native off 0 leaves native on", {{"PSX_OVERLAY_NATIVE_OFF", "0"}}, true, false, 0, false},
        {"native off", {{"PSX_OVERLAY_NATIVE_OFF", "yes"}}, false, false, 0, false},
        {"warm no", {{"PSX_OVERLAY_IMAGE_WARM", "no"}}, true, false, 0, true},
        {"warm N", {{"PSX_OVERLAY_IMAGE_WARM", "N"}}, true, false, 0, true},
        {"warm 0", {{"PSX_OVERLAY_IMAGE_WARM", "0"}}, true, false, 0, true},
        {"warm yes", {{"PSX_OVERLAY_IMAGE_WARM", "yes"}}, true, false, 0, false},
        {"warm 1", {{"PSX_OVERLAY_IMAGE_WARM", "1"}}, true, false, 0, false},
        {"warm empty", {{"PSX_OVERLAY_IMAGE_WARM", ""}}, true, false, 0, false},
    };
    for (const Case& c : cases) {
        boot(c.vars);
        const NativeExecSettings& s = *native_exec_settings();
        EXPECT_EQ(s.native_on, c.native_on) << c.what;
        EXPECT_EQ(s.irq_suppress, c.suppress) << c.what;
        EXPECT_EQ(s.irq_rate, c.rate) << c.what;
        EXPECT_EQ(native_warm_disabled(), c.warm_disabled) << c.what;
    }
    boot({{"PSX_OVERLAY_IRQ_BUDGET", "500"}, {"PSX_OVERLAY_IRQ_NO_CDROM", "1"}, {"PSX_OVERLAY_IRQ_POST_PUMP", "1"},
          {"PSX_OVERLAY_DIFF", "1"}, {"PSX_OVERLAY_DIFF_ADDR", "0x80012000"}});
    const NativeExecSettings& s = *native_exec_settings();
    EXPECT_EQ(s.irq_budget, 500u);
    EXPECT_TRUE(s.irq_no_cdrom && s.irq_post_pump && s.diff_mode);
    // Of the two CD-ROM settings, PSX_OVERLAY_IRQ_NO_CDROM turns on irq_no_cdrom alone.
    EXPECT_FALSE(s.irq_defer_cdrom);
    EXPECT_EQ(s.diff_addr, 0x80012000u);
}

TEST_F(TierBoot, TheNativeBlockListHoldsDistinctPhysicalAddresses) {
    // Addresses lose their segment bits before they are compared: 0x8001E1A4 and 0x1E1A4 both
    // become 0x0001E1A4, so three entries leave one.
    boot({{"PSX_NATIVE_BLOCK", "0x8001E1A4, 0x8001E1A4 0x1E1A4"}});
    ASSERT_EQ(native_blocked_count(), 1);
    EXPECT_EQ(native_blocked_address(0), 0x0001E1A4u);

    // Decimal, octal, zero ignored, tabs and commas; then the list's cap.
    boot({{"PSX_NATIVE_BLOCK", "0\t16,,010 0xA0000010 junk 7x"}});
    // 16, 8 (octal), 0xA0000010 is 16 again, "junk" reads as 0, "7x" as 7.
    ASSERT_EQ(native_blocked_count(), 3);
    EXPECT_EQ(native_blocked_address(0), 16u);
    EXPECT_EQ(native_blocked_address(1), 8u);
    EXPECT_EQ(native_blocked_address(2), 7u);
    std::string many;
    // Gives 4, 8, 12 up to 280, which is more distinct addresses than the list can take.
    for (u32 i = 1; i <= 70; ++i) many += std::to_string(i * 4) + " ";
    boot({{"PSX_NATIVE_BLOCK", many.c_str()}});
    EXPECT_EQ(native_blocked_count(), NATIVE_BLOCK_CAP);
    // A known address is answered with the count even when the list is full; only a new one gets
    // -1.
    EXPECT_EQ(native_block_add(4), NATIVE_BLOCK_CAP);   // already there
    EXPECT_EQ(native_block_add(0x1000), -1);            // full
    // 0x100 is 256, the 64th multiple of 4 and the last one kept; 65 * 4 = 260 is the first one
    // dropped.
    EXPECT_TRUE(native_is_blocked(0x80000100));
    EXPECT_FALSE(native_is_blocked(65 * 4));
}

TEST_F(TierBoot, TheHottestFunctionIsTakenOnce) {
    boot({{"PSX_RUNTIME_PERF_DIAG", "1"}});
    // The slots are filled directly with an address and its count, so no code has to run to make a
    // function hot.
    g_nx.hot[3] = {0x80012100, 5};
    g_nx.hot[9] = {0x80012000, 5};   // a tie: the first slot wins
    g_nx.hot[20] = {0x80013000, 2};
    u32 pc = 0;
    u64 count = 0;
    native_take_hottest_function(&pc, &count);
    EXPECT_EQ(pc, 0x80012100u);
    EXPECT_EQ(count, 5u);
    native_take_hottest_function(&pc, &count);
    // Slots 9 and 20 still held 5 and 2 after the first winner was chosen, so a zero here means
    // that one take empties the whole table.
    EXPECT_EQ(count, 0u);

    boot({});   // perf diagnostics off: nothing to take
    // Filled again so that the zeros below come from the switch being off and not from an empty
    // table.
    g_nx.hot[3] = {0x80012100, 5};
    native_take_hottest_function(&pc, &count);
    EXPECT_EQ(pc, 0u);
    EXPECT_EQ(count, 0u);
}

TEST_F(TierBoot, BootFillsTheTablesAndTheStatusAnswersFromThem) {
    const std::string dir = folder("gcc");
    put(dir, "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    // This marker file beside the module makes the boot load it at once. The second module has
    // none and stays unloaded, hence one load and two functions below.
    std::ofstream(dir + "/00012000_00000001.resident") << NATIVE_RESIDENT_HEADER << '\n';
    put(dir, "00013000_00000001", built_module("gcc", "two"), function_lines(0x80013000));

    // The clock is read before and after the boot, which brackets the start time without assuming
    // how long the boot takes.
    const u64 before = clock_host_milliseconds();
    boot({});
    EXPECT_TRUE(native_tier_booted());
    EXPECT_TRUE(fs::is_directory(root_ + "/fixture/datashards"));
    EXPECT_GE(native_warm_start_time(), before + WARM_DELAY_MS);
    EXPECT_LE(native_warm_start_time(), clock_host_milliseconds() + WARM_DELAY_MS);
    EXPECT_STREQ(native_get_arch_text(), "linux-x64");

    // Several outputs start with a value other than the expected one, so a call that skips them
    // fails the checks.
    bool active = false, found = true;
    u32 valid = 0, checked = 9, crc = 1;
    char root[512], id[64];
    u32 regions[4];
    size_t region_count = 9;
    native_get_loader_state(&active, &valid, &checked, root, sizeof root, id, sizeof id, regions, 4, &region_count,
                            &crc, &found);
    EXPECT_TRUE(active);
    EXPECT_EQ(valid, 2u) << "the resident module registered its two functions";
    EXPECT_EQ(checked, 0u);
    EXPECT_EQ(region_count, 0u);
    EXPECT_EQ(std::string(root), root_);
    EXPECT_STREQ(id, "fixture");
    EXPECT_FALSE(found);
    EXPECT_EQ(native_get_registered_count(), 2u);

    u64 loads = 0, unregistered = 9, out7 = 9, total = 0, max = 0, last = 0;
    native_get_loader_stats(&loads, nullptr, &unregistered, nullptr, nullptr, nullptr, &out7, nullptr, nullptr,
                            nullptr, nullptr);
    EXPECT_EQ(loads, 1u);
    EXPECT_EQ(unregistered, 0u);
    EXPECT_EQ(out7, 0u);
    native_get_perf_counters(&total, &max, &last);
    EXPECT_GE(total, max);
    EXPECT_EQ(max, last);
    // Every output may be null.
    native_get_loader_state(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
    native_get_irq_check_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    native_get_shadow_stats(nullptr, nullptr, nullptr);

    // A cut text is cut with its terminator.
    char small[4];
    native_get_loader_state(nullptr, nullptr, nullptr, small, sizeof small, nullptr, 0, nullptr, 0, nullptr, nullptr,
                            nullptr);
    // The size includes the terminator, so four bytes carry three characters of the root path.
    EXPECT_EQ(std::string(small), root_.substr(0, 3));
}

TEST_F(TierBoot, TheLoadFreezeStopsRescansThroughTheMachinesPort) {
    boot({});
    EXPECT_FALSE(native_get_load_freeze());
    // The return value is the state now in force, not a success flag: switching the freeze off
    // below returns false.
    EXPECT_TRUE(native_set_load_freeze(true));
    EXPECT_TRUE(native_get_load_freeze());
    // Added after the boot, so only a rescan can bring it into the index.
    put(folder("gcc"), "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    native_rescan_cache();
    EXPECT_EQ(native_cache_index_count(), 0) << "frozen: the rescan does nothing";
    EXPECT_FALSE(native_set_load_freeze(false));
    // Asked for again, because the rescan made while frozen did nothing.
    native_rescan_cache();
    EXPECT_EQ(native_cache_index_count(), 1);
}

}  // namespace
}  // namespace native_cache_test
