// The capture store: arming at the first DMA after the boot point, the
// seed table, preservation of executed code before a DMA overwrites it
// (whole pages, executed neighbours, clipped at the end of RAM), the
// synchronous capture before arming, and the bound on the writer's queue
// when nothing can be written.
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/bus/memory.h"
#include "native_tier/capture/capture_files.h"
#include "native_tier/native_frame.h"
#include "native_tier/native_shutdown.h"
#include "tests/native_tier/capture/capture_test_util.h"
#include "tests/support/json_query.h"

namespace {

namespace fs = std::filesystem;
using namespace capture_test;

class CaptureStore : public CaptureTest {};

TEST_F(CaptureStore, DmaBeforeTheBootPointNeitherArmsNorSeeds) {
    start();
    const u8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    capture_store_record_dma_seed(0x20000, sizeof bytes, bytes);
    EXPECT_FALSE(capture_store_armed());
    EXPECT_EQ(capture_get_seed_count(), 0);
    mark_executed(0x20000);
    capture_store_preserve_before_overwrite(0x80020000, 4);
    EXPECT_TRUE(executed(0x20000)) << "an unarmed store preserves and clears nothing";

    cpu_set_boot_point_reached(true);
    capture_store_record_dma_seed(0x20000, 0, bytes);
    EXPECT_FALSE(capture_store_armed()) << "an empty transfer";
    capture_store_record_dma_seed(0x20000, sizeof bytes, bytes);
    EXPECT_TRUE(capture_store_armed());
    ASSERT_EQ(capture_get_seed_count(), 1);
    EXPECT_EQ(capture_seed_at(0)->offset, 0x20000u);
    EXPECT_EQ(capture_seed_at(0)->length, 8u);

    capture_store_reset();
    cpu_set_boot_point_reached(true);
    capture_store_record_dma_seed(0x20000, sizeof bytes, bytes);
    EXPECT_FALSE(capture_store_armed()) << "capture switched off";
}

TEST_F(CaptureStore, SeedTableKeepsKnownOffsetsCurrentAndStopsAt4096) {
    start();
    arm();   // the seed at 0x1000
    std::vector<u8> bytes(16, 0xAB);
    for (u32 i = 1; i < CAPTURE_MAX_SEEDS; ++i) capture_store_record_dma_seed(0x10000 + 16 * i, 16, bytes.data());
    ASSERT_EQ(capture_get_seed_count(), (i32)CAPTURE_MAX_SEEDS);
    capture_store_record_dma_seed(0x100000, 16, bytes.data());
    EXPECT_EQ(capture_get_seed_count(), (i32)CAPTURE_MAX_SEEDS) << "a 4097th offset";

    const CaptureSeed* seed = capture_seed_at(7);
    const u8* before = seed->bytes;
    capture_store_record_dma_seed(seed->offset, 16, bytes.data());
    EXPECT_EQ(seed->bytes, before) << "identical bytes leave the seed as it was";
    bytes[3] = 0x55;
    capture_store_record_dma_seed(seed->offset, 12, bytes.data());
    EXPECT_EQ(seed->length, 12u) << "a known offset is updated with a full table";
    EXPECT_EQ(seed->bytes[3], 0x55);
    EXPECT_EQ(capture_seed_at(CAPTURE_MAX_SEEDS), nullptr);
}

// The records of the latest file: "load_addr size guard" per record.
std::vector<std::string> records(const std::string& path) {
    const JsonQuery q = json_query(path, {"' '.join('%s %d %d' % (x['load_addr'], x['size'], x['guard_bytes']) for x in r)",
                                          "' '.join(sorted(set(x.get('schema') for x in r)))"});
    EXPECT_TRUE(q.valid) << q.error;
    if (!q.valid || q.values.size() != 2) return {};
    std::vector<std::string> out;
    std::string all = q.values[0];
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find(' ', all.find(' ', all.find(' ', at) + 1) + 1);
        if (end == std::string::npos) end = all.size();
        out.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

TEST_F(CaptureStore, PreservesExecutedPagesBeforeATransferOverwritesThem) {
    struct Case {
        const char* what;
        std::vector<u32> executed;
        u32 address, length;
        std::vector<std::string> records;   // empty: nothing written
        std::vector<u32> cleared, kept;
    };
    const Case cases[] = {
        {"no executed code under the transfer", {0x150000}, 0x80140000, 0x800, {}, {}, {0x150000}},
        {"one executed word: its page and the executed neighbour",
         {0x140FFC, 0x141000, 0x13E000},
         0x80140F00,
         0x10,
         {"0x80140000 8196 4"},
         {0x140FFC},
         {0x141000, 0x13E000}},
        {"the far side's neighbour too", {0x13F004, 0x140800, 0x141800}, 0xA0140000, 0x1000,
         {"0x8013F000 12292 4"}, {0x140800}, {0x13F004, 0x141800}},
        {"a transfer past the end of RAM is clipped", {0x1FFFFC}, 0x801FF800, 0x2000, {"0x801FF000 4096 0"}, {0x1FFFFC}, {}},
        {"a transfer that starts beyond RAM is ignored", {0x1FFFFC}, 0x80200000, 0x100, {}, {}, {0x1FFFFC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture_store_reset();
        interp_clear_exec_tracking();
        fs::remove_all(dir);
        fs::create_directories(dir);
        start();
        arm();
        for (u32 o : c.executed) mark_executed(o);
        capture_store_preserve_before_overwrite(c.address, c.length);
        capture_stop_preserve_writer();   // drains the queue
        EXPECT_EQ(fs::exists(latest), !c.records.empty());
        if (!c.records.empty()) {
            EXPECT_EQ(records(latest), c.records);
        }
        for (u32 o : c.cleared) EXPECT_FALSE(executed(o)) << std::hex << o;
        for (u32 o : c.kept) EXPECT_TRUE(executed(o)) << std::hex << o;
    }
}

// The preserved copy is the RAM before the transfer: what the writer
// thread writes later holds the outgoing bytes, whatever RAM holds then.
TEST_F(CaptureStore, PreservedCopyHoldsTheOutgoingBytes) {
    start(true);
    arm();
    u8* ram = mem_get_ram();
    for (u32 i = 0; i < 4096; ++i) ram[0x120000 + i] = (u8)(i * 7);
    mark_executed(0x120010);
    mark_entry(0x120010, EXEC_SEGMENT_KSEG0);
    capture_store_preserve_before_overwrite(0x120000, 4096);
    std::memset(ram + 0x120000, 0xEE, 4096);
    capture_stop_preserve_writer();
    const JsonQuery q = json_query(latest, {"r[0]['bytes_b64'][:12]", "r[0]['dispatch_entry_pcs']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "AAcOFRwjKjE4");   // bytes 0, 7, 14, ... in base64
    EXPECT_EQ(q.values[1], "[\"0x80120010\"]");
    const std::string addendum = read_text(dir + "/overlay_captures.addendum.jsonl");
    EXPECT_NE(addendum.find("\"reason\":\"preserve-outgoing\""), std::string::npos) << addendum;
}

TEST_F(CaptureStore, SnapshotBeforeArmingWritesNothing) {
    start();
    mark_executed(0x30000);
    EXPECT_EQ(capture_write_snapshot("shutdown-or-manual", 0, mem_get_ram_size(), false), 0u);
    EXPECT_EQ(capture_flush_at_shutdown(), 0u);
    EXPECT_FALSE(fs::exists(latest));
    EXPECT_FALSE(fs::exists(latest + ".d"));
    arm();
    EXPECT_NE(capture_flush_at_shutdown(), 0u);
    EXPECT_TRUE(fs::exists(latest));
}

// A capture folder that cannot be written (here: its parent is a file, which
// even root cannot write under): every job keeps failing, so the writer
// holds at most 8; a transfer that finds them held tries the synchronous
// capture, which fails too, and says that the evidence is lost. Stopping
// the writer gives each held job up after its retries.
TEST_F(CaptureStore, QueueStaysBoundedWhenTheFolderCannotBeWritten) {
    std::ofstream(dir + "/blocker") << "a file, not a folder";
    latest = dir + "/blocker/overlay_captures.json";
    start();
    arm();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) {
        mark_executed(0x100000);
        capture_store_preserve_before_overwrite(0x100000, 4);
        EXPECT_LE(capture_preserve_jobs_held(), CAPTURE_QUEUE_CAP);
    }
    const u32 held = capture_preserve_jobs_held();
    capture_stop_preserve_writer();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(held, 1u);
    EXPECT_EQ(capture_preserve_jobs_held(), 0u);
    EXPECT_NE(err.find("corvane: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("corvane: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(executed(0x100000)) << "the tracking is cleared all the same";
}

TEST_F(CaptureStore, PathsLongerThanTheStoreHoldsAreRefused) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(capture_set_store_path(std::string(CAPTURE_PATH_MAX, 'a').c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvane: overlay capture path is too long (768 bytes)\n");
    EXPECT_TRUE(capture_set_store_path(std::string(CAPTURE_PATH_MAX - 1, 'a').c_str()));
}

}  // namespace
