// The covering lookup over loaded test modules and the on-demand loader
// over temporary cache trees: preference by compiler, then recency or file
// time; the entry rule; the lookup cache; the region and bundle choices;
// failed modules; the load freeze; the enclosing-region walk.
#include <fcntl.h>
#include <sys/stat.h>

#include "core/bus/code_validity.h"
#include "tests/native_tier/loader/native_cache_fixture.h"

namespace native_cache_test {
namespace {

constexpr u32 KSEG0 = 0x80000000u;

class CoveringLookup : public NativeCache {
protected:
    // A module outside the index, loaded at once; the index of its first candidate.
    i32 load(const std::string& dir, const std::string& name, const std::string& manifest) {
        const i32 first = native_candidate_count();
        const std::string path = put(dir, name, built_module("gcc", "two"), manifest);
        EXPECT_GT(native_load_dll(path.c_str(), nullptr), 0) << path;
        return first;
    }
    static void set_time(const std::string& path, long seconds) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    static i32 entry_of(const std::string& path) { return native_cache_index_find(path.c_str()); }
};

TEST_F(CoveringLookup, TheBetterCompilerThenTheLaterRegistrationCovers) {
    const std::string two = stock_manifest("two");
    const i32 tcc = load(root_ + "/tcc", "00012000_00000001", two);
    const i32 gcc = load(root_ + "/gcc", "00012000_00000001", two);
    load(root_ + "/tcc2/tcc", "00012000_00000001", two);   // a later tcc one changes nothing
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12010), gcc);
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12010), gcc);   // from the cache
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12110), gcc + 1);
    EXPECT_EQ(native_find_covering_candidate(0xA0000000u, 0x12010), -1);   // another segment
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12200), -1);        // past the ranges
    const i32 later = load(root_ + "/gcc2/gcc", "00012000_00000001", two);
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12010), later);
    EXPECT_TRUE(native_candidate_covers(tcc, KSEG0, 0x12010));

    // A blacklisted candidate never covers; the next best does.
    native_candidate(later)->state = CANDIDATE_BLACKLISTED;
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12010), gcc);
    // Not while the tier is not booted, nor above 8 MiB.
    native_candidates_set_booted(false);
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12010), -1);
    native_candidates_set_booted(true);
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x800000), -1);
}

TEST_F(CoveringLookup, ACandidateWhoseLowestRangeStartsBelowItsEntryNeverCovers) {
    const u32 crc = crc32_compute(mem_get_ram() + 0x12000, 0x200);
    char manifest[96];
    std::snprintf(manifest, sizeof manifest, "F 80012100 %08X\nR 80012000 200\n", crc);
    const i32 c = load(root_ + "/gcc", "00012000_00000001", manifest);
    EXPECT_EQ(native_candidate(c)->state, CANDIDATE_VALID);
    for (u32 pc : {0x12000u, 0x12100u, 0x12150u}) EXPECT_EQ(native_find_covering_candidate(KSEG0, pc), -1) << pc;
}

TEST_F(CoveringLookup, ANegativeAnswerIsNotTrustedAfterRegistrationsOrRevalidation) {
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12010), -1);
    const i32 c = load(root_ + "/gcc", "00012000_00000001", stock_manifest("two"));
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12010), c);

    // Stale code answers -1; its bytes restored, the same pc finds it again
    // though nothing was registered in between.
    mem_write8(0x80012010, 1);
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12010), -1);
    mem_write8(0x80012010, 0);
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12010), c);
}

TEST_F(CoveringLookup, OnDemandTheBetterCompilerThenTheLaterFileIsLoaded) {
    const std::string two = stock_manifest("two");
    const std::string tcc = put(folder("tcc"), "00012000_00000001", built_module("gcc", "two"), two);
    const std::string gcc = put(folder("gcc"), "00012000_00000001", built_module("gcc", "two"), two);
    native_scan_cache_inventory();
    EXPECT_EQ(native_load_for_pc(KSEG0, 0x12000), 1);
    EXPECT_TRUE(native_cache_entry_loaded(entry_of(gcc)));
    EXPECT_FALSE(native_cache_entry_loaded(entry_of(tcc)));
    EXPECT_EQ(native_candidate(native_find_covering_candidate(KSEG0, 0x12000))->kind, 2);
    EXPECT_TRUE(native_lookup_last_file_found());
    EXPECT_EQ(native_lookup_regions_checked(), 1u);

    // The code changes: the loaded gcc module no longer matches. Two gcc
    // modules built from the new bytes, of another region: the later file
    // time wins, even against the path that compares greater.
    mem_write8(0x80012004, 7);
    const std::string old_one = put(folder("gcc"), "00013000_00000002", built_module("gcc", "two"),
                                    function_lines(0x80012000) + function_lines(0x80012100));
    const std::string new_one = put(folder("gcc"), "00013000_00000001", built_module("gcc", "two"),
                                    function_lines(0x80012000) + function_lines(0x80012100));
    set_time(old_one, 1600000000);
    set_time(new_one, 1700000000);
    native_rescan_cache();
    ASSERT_EQ(native_find_covering_candidate(KSEG0, 0x12000), -1);
    // Neither is of pc's region: they compete as complete bundles.
    EXPECT_EQ(native_load_for_pc(KSEG0, 0x12000), 1);
    EXPECT_TRUE(native_cache_entry_loaded(entry_of(new_one)));
    EXPECT_FALSE(native_cache_entry_loaded(entry_of(old_one)));
}

TEST_F(CoveringLookup, AModuleWithAMismatchingFunctionLoadsOnlyByItsRegion) {
    // The second function's CRC does not match RAM: the module is no
    // complete bundle, so only the region choice can take it.
    const std::string manifest = function_lines(0x80012000) + "F 80012100 12345678\nR 80012100 100\n";
    put(folder("gcc"), "00011000_00000001", built_module("gcc", "two"), manifest);
    native_scan_cache_inventory();
    EXPECT_EQ(native_load_for_pc(KSEG0, 0x12000), 0);
    EXPECT_EQ(native_candidate_count(), 0);
    EXPECT_FALSE(native_lookup_last_file_found());

    const std::string right = put(folder("gcc"), "00012000_00000001", built_module("gcc", "two"), manifest);
    native_scan_cache_inventory();
    EXPECT_EQ(native_load_for_pc(KSEG0, 0x12000), 1);
    EXPECT_TRUE(native_cache_entry_loaded(entry_of(right)));
    EXPECT_EQ(native_candidate(native_candidate_first(0x12100))->state, CANDIDATE_STALE);

    // The page pass: a pc inside the function, not at its entry.
    native_loader_reset();
    native_candidates_reset();
    native_candidates_set_booted(true);
    EXPECT_EQ(native_load_for_pc(KSEG0, 0x12040), 1);
    EXPECT_EQ(native_find_covering_candidate(KSEG0, 0x12040), 0);
}

TEST_F(CoveringLookup, AModuleThatRegistersNothingIsMarkedFailedAndTheNextTried) {
    const std::string two = stock_manifest("two");
    // The better one lists a function it does not export: its load fails.
    const std::string broken = put(folder("gcc"), "00012000_00000001", built_module("gcc", "two"),
                                   two + function_lines(0x80012200));
    const std::string good = put(folder("tcc"), "00012000_00000001", built_module("gcc", "two"), two);
    native_scan_cache_inventory();
    EXPECT_EQ(native_load_for_pc(KSEG0, 0x12000), 1);
    EXPECT_EQ(native_cache_entry(entry_of(broken))->failed, 1);
    EXPECT_TRUE(native_cache_entry_loaded(entry_of(good)));
    EXPECT_EQ(native_candidate(0)->kind, 1);
    // Failed stays failed across a rescan.
    native_rescan_cache();
    EXPECT_EQ(native_cache_entry(entry_of(broken))->failed, 1);
}

TEST_F(CoveringLookup, FrozenLoadingAnswersZeroAndTouchesNothing) {
    put(folder("gcc"), "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    native_scan_cache_inventory();
    EXPECT_TRUE(native_set_load_freeze(true));   // through the machine's port
    EXPECT_TRUE(native_get_load_freeze());
    EXPECT_EQ(native_load_for_pc(KSEG0, 0x12000), 0);
    EXPECT_EQ(native_lookup_regions_checked(), 0u);
    EXPECT_FALSE(native_lookup_last_file_found());
    EXPECT_EQ(native_loaded_module_count(), 0);
    EXPECT_EQ(native_inventory_record(0)->live, INVENTORY_LIVE_UNCHECKED);
    const i32 indexed = native_cache_index_count();
    native_rescan_cache();   // frozen: no rescan either
    EXPECT_EQ(native_cache_index_count(), indexed);

    EXPECT_FALSE(native_set_load_freeze(false));
    EXPECT_EQ(native_load_for_pc(KSEG0, 0x12000), 1);
    EXPECT_EQ(native_get_registered_count(), 2u);
}

TEST_F(CoveringLookup, TheRegionWalkStopsAtItsLimits) {
    mem_mark_code_dirty(0, 0x30000);   // pages 0 to 0x2F modified
    struct Case {
        u32 floor, pc, region;
    };
    const Case cases[] = {
        {0x00000, 0x0F004, 0x00000},   // below 0x10000: down to page 0
        {0x18000, 0x0F004, 0x00000},
        {0x18000, 0x12004, 0x10000},   // below the floor's page: not under 0x10000
        {0x18000, 0x1A004, 0x18000},   // above the floor: not under the floor's page
        {0x18800, 0x18004, 0x18000},   // the floor's own page
        {0x00000, 0x34004, 0x34000},   // page 0x33 is clean
    };
    for (const Case& c : cases) {
        mem_set_overlay_region_floor(c.floor);
        EXPECT_EQ(native_enclosing_region(c.pc), c.region) << std::hex << c.floor << " " << c.pc;
    }
}

TEST_F(CoveringLookup, BlockedAddressesAreComparedPhysically) {
    const u32 blocked[] = {0x80012000u, 0xA0013000u};
    native_set_blocked_addresses(blocked, 2);
    EXPECT_TRUE(native_is_blocked(0x00012000u));
    EXPECT_TRUE(native_is_blocked(0x80013000u));
    EXPECT_FALSE(native_is_blocked(0x80012004u));
}

}  // namespace
}  // namespace native_cache_test
