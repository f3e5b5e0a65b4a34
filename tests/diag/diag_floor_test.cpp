// The diagnostic floor on its own: present timing, the fixed providers of
// report sections, the data-shard root, and the entry points with no
// writers installed.
#include "diag/observers.h"
#include "diag/present_timing.h"
#include "diag/providers.h"
#include "diag/run_report.h"
#include "diag/text_out.h"
#include "diag/trace.h"
#include "diag/writers.h"
#include "tests/support/test_paths.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

// Runs first in this program: nothing has begun a record yet.
TEST(PresentTiming, StagesStampTheNewestRecord) {
    // A read of record 0 while the count is still 0 returns a record with a zero stage, so callers
    // may read before they check the count.
    trace_mark_present_stage(1);
    trace_present_restamp_begin();
    EXPECT_EQ(trace_present_count(), 0u) << "no stage call before the first record has any effect";
    EXPECT_EQ(trace_present_get(0).stage[1], 0u);

    trace_present_frame_begin();
    ASSERT_EQ(trace_present_count(), 1u);
    PresentTimingRecord r = trace_present_get(0);
    EXPECT_EQ(r.seq, 0u);
    EXPECT_NE(r.stage[PRESENT_INPUT], 0u);
    // The values 0, 4 and -1 lie on both sides of the accepted range 1 to 3. They must leave the
    // open record's later stages unstamped.
    for (int stage : {0, 4, -1}) trace_mark_present_stage(stage);
    r = trace_present_get(0);
    // The OR of the three stamps is zero only if each stamp is zero, so one check covers all of
    // them.
    EXPECT_EQ(r.stage[1] | r.stage[2] | r.stage[3], 0u) << "stages 0 and 4 do nothing";
    const u64 input = r.stage[PRESENT_INPUT];
    for (int stage : {1, 2, 3}) trace_mark_present_stage(stage);
    // A restamp moves the input time of the newest record and begins no new one, so record 0 is
    // still the one to read. The checks use "at least" because two clock reads close together can
    // give the same value.
    trace_present_restamp_begin();
    r = trace_present_get(0);
    EXPECT_GE(r.stage[PRESENT_INPUT], input);
    EXPECT_GE(r.stage[PRESENT_SWAP_END], r.stage[PRESENT_SWAP_BEGIN]);
    EXPECT_GE(r.stage[PRESENT_SWAP_BEGIN], r.stage[PRESENT_PACED]);

    // The ring wraps: record 4,096 reuses entry 0, cleared.
    for (u32 i = 1; i <= PRESENT_TIMING_RING; ++i) trace_present_frame_begin();
    // One record existed before the loop, so 4,096 more make number 4,096 the newest. Record 0 had
    // its swap end stamped above, so a zero here shows that the reused slot was cleared.
    r = trace_present_get(PRESENT_TIMING_RING);
    EXPECT_EQ(r.seq, PRESENT_TIMING_RING);
    EXPECT_EQ(r.stage[PRESENT_SWAP_END], 0u);
}

TEST(PresentTiming, BackendNameAndMode) {
    trace_set_present_backend_name("software");
    EXPECT_STREQ(trace_present_backend_name(), "software");
    // A name of 20 letters comes back as a to o: a long name is cut, not refused.
    trace_set_present_backend_name("abcdefghijklmnopqrst");
    EXPECT_STREQ(trace_present_backend_name(), "abcdefghijklmno") << "the first 15 characters";
    // A null name leaves the previous one in place.
    trace_set_present_backend_name(nullptr);
    EXPECT_STREQ(trace_present_backend_name(), "abcdefghijklmno");
    trace_set_present_mode(1);
    EXPECT_EQ(trace_present_mode(), 1);
}

TEST(DiagProviders, FixedSections) {
    char buf[512];
    const size_t n = trace_write_ce_profile(buf, sizeof buf);
    const std::string want =
        "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,\"base\":\"0x0\","
        "\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";
    EXPECT_EQ(std::string(buf), want);
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(n, want.size());
    EXPECT_EQ(trace_dispatch_tail_total(), 0u);
    EXPECT_EQ(trace_dispatch_tail_get(12), 0u);
    EXPECT_EQ(trace_debug_send_stall_ms(), 0u);
    EXPECT_EQ(trace_debug_clients_dropped(), 0u);

    void (*const writers[])(TextOut*, u32) = {trace_write_wtrace_all,    trace_write_wtrace,       trace_write_frame_history,
                                              trace_write_sio_pc_trace,  trace_write_thread_trace, trace_write_restore_trace,
                                              trace_write_fn_entry,      trace_write_dirty_block};
    for (auto w : writers) {
        // The text starts as "xx" so that the "[]" found below must come from the writer. Each
        // writer gets a fresh buffer.
        char text[8] = "xx";
        TextOut out = text_out_begin(text, sizeof text);
        w(&out, 65536);
        // A null output must be accepted too, and must not disturb the text already written.
        w(nullptr, 1);
        EXPECT_STREQ(text, "[]");
        EXPECT_EQ(out.len, 2u);
    }
}

TEST(DiagShards, RootFoldersAreCreatedOutermostFirst) {
    const fs::path dir = test_temp_dir("shards");
    const fs::path old = fs::current_path();
    // The relative root "cache" resolves against the working directory, so the test moves into its
    // own folder first.
    fs::current_path(dir);
    shard_set_root(nullptr, "abc");
    EXPECT_STREQ(shard_root(), "");
    shard_set_root("cache", "abc");
    EXPECT_STREQ(shard_root(), "cache/abc/datashards");
    EXPECT_TRUE(fs::is_directory(dir / "cache/abc/datashards"));
    shard_set_root("cache", "abc");   // already there: no error
    const std::string absolute = (dir / "abs").string();
    // An absolute root needs three new levels here: abs, x and datashards.
    shard_set_root(absolute.c_str(), "x");
    EXPECT_TRUE(fs::is_directory(dir / "abs/x/datashards"));
    // The old working directory comes back before the delete, because some systems refuse to
    // remove a folder that a process is standing in.
    fs::current_path(old);
    fs::remove_all(dir);
}

TEST(DiagFloor, EntryPointsWithoutWritersRecordNothing) {
    // A null table takes the writers away, so each call below has to return without one to forward
    // to.
    diag_install_writers(nullptr);
    trace_device_event_value(TRACE_KIND_ENQ, 0, 1);
    trace_gpu_timeline_event(1, 0, 0);
    trace_unknown_dispatch(1, 2, 3, 4, 5);
    crash_write_run_report("x", nullptr);
    EXPECT_EQ(trace_card_data_store(0, 0x5A, 1), 0);
    trace_devtrace_set_enabled(1);
    trace_devtrace_append(2, 3);
    trace_devtrace_set_enabled(0);
    EXPECT_FALSE(trace_devtrace_on);
    EXPECT_FALSE(trace_parity_is_enabled());
    trace_mmio_write(0x1F801070, 0, 4);   // the hooks that do nothing only return
    trace_bios_dispatch_step(0xBFC00000);
}
