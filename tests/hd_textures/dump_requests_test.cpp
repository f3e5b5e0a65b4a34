// Dump requests over scripted VRAM: which draws record what, which files
// appear under dumps/ with which names and texels (read back with a plain
// Python PNG reader, hashes checked with xxhsum), the history, checkpoints,
// the queue's back-pressure and failures.
#include "hd_textures/names/vram_hash.h"
#include "hd_textures/tracking/dump_requests.h"
#include "hd_textures/tracking/vram_tracking.h"
#include "hd_textures/workers/pack_worker.h"
#include "tests/hd_textures/pack_fixture.h"
#include "tests/hd_textures/tracked_vram.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr u32 k_clut_x = 0, k_clut_y = 480;
const u32 k_page4 = texpage_of(4, 0, TEXTURE_MODE_P4);   // page_x 256

// A missing directory gives an empty list, because the error code takes the place of an exception.
// The names are sorted since a directory is listed in no set order.
std::vector<std::string> dump_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string hex16(u64 v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", (unsigned long long)v);
    return text;
}

// Writes the low byte first whatever the host's order, so the file holds the same bytes as VRAM's
// halfwords.
std::string halfword_bytes(const u16* words, size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes += (char)(words[i] & 0xFF);
        bytes += (char)(words[i] >> 8);
    }
    return bytes;
}

// xxhsum's XXH3-64 of a file, in upper case as the names carry it.
std::string xxhsum_of(const fs::path& file) {
    const ProgramRun sum = run_program("/usr/bin/xxhsum", {"-H3", file.string()}, {"PATH=/usr/bin:/bin"}, "");
    EXPECT_EQ(sum.exit_code, 0) << sum.err;
    // The digest is the last word of the output. The search starts one character early to step
    // over the final newline, then takes the 16 digits after the space it finds.
    std::string digest = sum.out.substr(sum.out.find_last_of(' ', sum.out.size() - 2) + 1, 16);
    for (char& c : digest) c = (char)std::toupper((unsigned char)c);
    return digest;
}

// Scales 0..31 to 0..255 with rounding: 31 gives 255, and 16 gives (4080 + 15) / 31 = 132.
u8 widen5(u32 c) { return (u8)((c * 255 + 15) / 31); }

// 4-bit indexes: texel (col, row) of a P4 snapshot `w` halfwords wide.
u32 p4_index(const std::vector<u16>& pixels, u32 w, u32 col, u32 row) {
    // A halfword holds four texels, lowest bits first: column 5 is in halfword 1, shifted down by
    // 4.
    return (pixels[(size_t)row * w + col / 4] >> (col % 4 * 4)) & 15;
}

// P4 halfwords whose indexes run over lo..hi.
std::vector<u16> p4_pixels(u32 w, u32 h, u32 lo, u32 hi) {
    std::vector<u16> p((size_t)w * h);
    for (size_t i = 0; i < p.size(); ++i) {
        u16 word = 0;
        // The remainder keeps the index within lo..hi, both included, so hi must not exceed 15 or
        // it would spill into the next texel. For lo 1 and hi 12, halfword 2 gets 3, 6, 9 and 12,
        // which makes 0xC963.
        for (u32 t = 0; t < 4; ++t) word |= (u16)((lo + (i * 7 + t * 3 + i / 5) % (hi - lo + 1)) << (t * 4));
        p[i] = word;
    }
    return p;
}

// Returns no bytes when the PNG can't be decoded, so callers check the size before they index the
// result.
std::vector<u8> load_rgba(const fs::path& png, int* w, int* h) {
    const std::string bytes = read_file_text(png);
    int n = 0;
    stbi_uc* data = stbi_load_from_memory((const stbi_uc*)bytes.data(), (int)bytes.size(), w, h, &n, 4);
    std::vector<u8> out;
    if (data) out.assign(data, data + (size_t)*w * *h * 4);
    stbi_image_free(data);
    return out;
}

struct Dumps : ::testing::Test {
    void SetUp() override { open_at("main"); }
    void TearDown() override { free_yaml_texture_pack(pack); }
    // Each test gets a directory of its own from its name and the tag, so files dumped by one test
    // can't be counted by another. The VRAM is tied to the pack it was made with; a test that
    // opens another pack needs another TrackedVram.
    void open_at(const std::string& tag) {
        root = pack_test_dir(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + tag);
        pack = open_pack(root);
        ASSERT_TRUE(pack);
        gpu = std::make_unique<TrackedVram>(pack);
        gpu->palette(k_clut_x, k_clut_y, pattern_pixels(16, 1, 7));
    }
    // The files written once everything pending is flushed.
    std::vector<std::string> flushed() {
        char message[256] = "";
        // Flushing answers 1 on success and -1 on failure, with the reason in message.
        EXPECT_EQ(flush_pending_dumps(pack, message, sizeof message), 1) << message;
        return dump_names(pack->dumps_dir);
    }
    YamlTexturePack* pack = nullptr;
    std::unique_ptr<TrackedVram> gpu;
    fs::path root;
};
}  // namespace

TEST_F(Dumps, P4UploadNamedAndDumpedWhole) {
    if (access("/usr/bin/xxhsum", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "xxhsum or python3 is missing (scripts/setup installs them)";
    for (u8 reduce : {0, 1}) {
        SCOPED_TRACE(reduce);
        // A fresh root for each setting, so that exactly one file is expected both times.
        open_at(reduce ? "reduced" : "full");
        pack->options.reduce_palette_range = reduce;
        const std::vector<u16> pixels = p4_pixels(16, 64, 1, 12);
        ASSERT_TRUE(gpu->upload(256, 0, 16, 64, pixels));
        // A draw answers 1 when it records something new, 0 when it doesn't and -1 on failure.
        // Files appear later, from the flush.
        EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, UvBox{0, 0, 63, 63}, false), 1);
        const std::vector<std::string> files = flushed();
        ASSERT_EQ(files.size(), 1u);

        // Both hashes of the name are those of the bytes xxhsum sees.
        put_file(root / "upload.bin", halfword_bytes(pixels.data(), pixels.size()));
        const u16* pal = &gpu->at(k_clut_x, k_clut_y);
        // The texels use indexes 1 to 12. With the reduced range the hash covers 12 entries, as
        // many as that range holds, counted from the palette's first entry; otherwise it covers
        // all 16.
        put_file(root / "palette.bin", halfword_bytes(pal, reduce ? 12 : 16));
        // The name gives the upload's size in halfwords (16x64), but the offset and the size of
        // the dumped part in texels, hence 64x64.
        const std::string want = "texupload-P4-" + xxhsum_of(root / "upload.bin") + "-" + xxhsum_of(root / "palette.bin") +
                                 "-16x64-0-0-64x64-" + (reduce ? "P1-12" : "P0-15") + ".png";
        EXPECT_EQ(files[0], want);

        std::string rgba;
        for (u32 row = 0; row < 64; ++row)
            for (u32 col = 0; col < 64; ++col) {
                const u16 c = pal[p4_index(pixels, 16, col, row)];
                rgba += (char)widen5(c & 31);
                rgba += (char)widen5(c >> 5 & 31);
                rgba += (char)widen5(c >> 10 & 31);
                // Only the all-zero colour is transparent. Bit 15 plays no part here because the
                // draw was not semi-transparent.
                rgba += (char)(c == 0 ? 0 : 255);
            }
        put_file(root / "expected.rgba", rgba);
        const ProgramRun read = run_program("/usr/bin/python3",
            {test_source_path("tests/hd_textures/scripts/read_png_rgba.py"), (pack->dumps_dir / files[0]).string(),
             (root / "expected.rgba").string(), "64", "64"}, {"PATH=/usr/bin:/bin"}, "");
        EXPECT_EQ(read.exit_code, 0) << read.out << read.err;
        free_yaml_texture_pack(pack);
        pack = nullptr;
    }
}

TEST_F(Dumps, WidthThresholdInTexels) {
    // At four texels a halfword these are 12 and 16 texels wide. They lie on pages 4 and 5, so
    // each draw below samples just one of them.
    ASSERT_TRUE(gpu->upload(256, 0, 3, 64, p4_pixels(3, 64, 0, 15)));
    ASSERT_TRUE(gpu->upload(320, 0, 4, 64, p4_pixels(4, 64, 0, 15)));
    EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, UvBox{0, 0, 11, 63}, false), 1);   // 12 texels: recorded...
    EXPECT_EQ(gpu->draw(texpage_of(5, 0, TEXTURE_MODE_P4), k_clut_x, k_clut_y, UvBox{0, 0, 15, 63}, false), 1);
    const std::vector<std::string> files = flushed();   // ...but only 16 are dumped
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("-4x64-0-0-16x64-"), std::string::npos) << files[0];
}

TEST_F(Dumps, OneFilePerPaletteAndNothingNewOnRepeats) {
    gpu->palette(16, k_clut_y, pattern_pixels(16, 1, 8));
    ASSERT_TRUE(gpu->upload(256, 0, 16, 64, p4_pixels(16, 64, 0, 15)));
    const UvBox box{0, 0, 63, 63};
    EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, box, false), 1);
    // The same upload, palette and area are already recorded, so nothing is added.
    EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, box, false), 0);
    EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, UvBox{4, 4, 7, 7}, false), 0);   // inside what is recorded
    EXPECT_EQ(gpu->draw(k_page4, 16, k_clut_y, box, false), 1);
    EXPECT_EQ(pack->palette_record_count, 2u);
    EXPECT_EQ(flushed().size(), 2u);
    // Flushing empties the records, so a later draw of the same texture is recorded anew; the
    // history of names is what prevents a second file.
    EXPECT_EQ(pack->palette_record_count, 0u);
    EXPECT_EQ(gpu->draw(k_page4, 16, 512, box, false), 0);   // palette outside VRAM: nothing recorded
    // Palettes start at multiples of 16 halfwords, and 8 is not one: nothing is recorded.
    EXPECT_EQ(gpu->draw(k_page4, 8, k_clut_y, box, false), 0);
}

TEST_F(Dumps, SemiTransparentDrawMarksTheDump) {
    // Entry 0 is transparent black, entry 1 has bit 15 set.
    std::vector<u16> pal = pattern_pixels(16, 1, 3);
    pal[0] = 0x0000;
    pal[1] = 0x8000 | 0x1234;
    pal[2] &= 0x7FFF;
    gpu->palette(k_clut_x, k_clut_y, pal);
    for (u8 force : {0, 1}) {
        SCOPED_TRACE(force);
        // Forgets what the first round recorded. The dumps directory stays the same, which is why
        // the names already there are taken out of the list further down.
        reset_tracking(pack);
        pack->options.dump_texture_force_alpha_channel = force;
        const std::vector<u16> pixels = p4_pixels(16, 64, 0, 3 + force);   // a new texture each time
        ASSERT_TRUE(gpu->upload(256, 0, 16, 64, pixels));
        const UvBox box{0, 0, 63, 63};
        EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, box, false), 1);
        // The semi-transparent draw counts as new although texels and palette are the same, but it
        // marks the existing record, so the flush still writes one file.
        EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, box, true), 1);
        const std::vector<std::string> before = dump_names(pack->dumps_dir);
        std::vector<std::string> files = flushed();
        for (const std::string& f : before) std::erase(files, f);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].rfind(force ? "texupload-P4-" : "texupload-STP4-", 0), 0u) << files[0];
        int w = 0, h = 0;
        const std::vector<u8> rgba = load_rgba(pack->dumps_dir / files[0], &w, &h);
        ASSERT_EQ(rgba.size(), 64u * 64 * 4);
        for (u32 row = 0; row < 64; ++row)
            for (u32 col = 0; col < 64; ++col) {
                const u32 index = p4_index(pixels, 16, col, row);
                // With the forced option even the transparent black entry comes out opaque.
                // Otherwise entry 0 gets 0, entry 1 gets 143 for its bit 15, and the rest 255.
                const u8 want = force ? 255 : index == 0 ? 0 : index == 1 ? 143 : 255;
                ASSERT_EQ(rgba[((size_t)row * 64 + col) * 4 + 3], want) << col << "," << row << " index " << index;
            }
    }
}

TEST_F(Dumps, ReducedRangeNamesTheIndexesUsed) {
    std::vector<u16> pixels(16 * 64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 3 ? 0x2929 : 0x9292;   // indexes 2 and 9 only
    ASSERT_TRUE(gpu->upload(256, 0, 16, 64, pixels));
    EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, UvBox{0, 0, 63, 63}, false), 1);
    const std::vector<std::string> files = flushed();
    ASSERT_EQ(files.size(), 1u);
    // Indexes 2 to 9 are 8 values, so 8 entries are hashed, starting from the palette's first and
    // not from entry 2.
    const u64 palette_hash = hash_vram_words(&gpu->at(k_clut_x, k_clut_y), 8);   // entries 0..7
    EXPECT_NE(files[0].find("-" + hex16(palette_hash) + "-16x64-0-0-64x64-P2-9.png"), std::string::npos) << files[0];
}

TEST_F(Dumps, PageSnapshotsWhenDumpingPages) {
    pack->options.dump_texture_pages = 1;
    // 64 halfwords are 256 texels, so this one upload fills the whole page.
    gpu->upload(256, 0, 64, 256, p4_pixels(64, 256, 0, 15));
    EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, UvBox{16, 8, 47, 39}, false), 1);
    ASSERT_EQ(pack->page_snapshots.size(), 1u);
    EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, UvBox{16, 8, 47, 39}, false), 0);
    // A new palette in the palette row drops the snapshot: it retires and dumps.
    gpu->write(k_clut_x + 3, k_clut_y, 1, 1, 0x0421);
    EXPECT_TRUE(pack->page_snapshots.empty());
    // The dump was queued when the snapshot was dropped, before any flush; the flush below only
    // waits for it to be written.
    EXPECT_EQ(pack->dumps_queued, 1u);
    const std::vector<std::string> files = flushed();
    ASSERT_EQ(files.size(), 1u);
    // The drawn box starts at texel 16 and is 32 wide, which is 4 and 8 in halfwords. The hash
    // covers just this box, while the name also carries the size of the page, 64x256.
    const u64 region = hash_vram_rect(gpu->vram.data(), gpu->vram.size(), 256 + 4, 8, 8, 32);
    EXPECT_EQ(files[0].rfind("texpage-P4-" + hex16(region) + "-", 0), 0u) << files[0];
    EXPECT_NE(files[0].find("-64x256-16-8-32x32-"), std::string::npos) << files[0];
}

TEST_F(Dumps, RecordBudgetDumpsTheOldestFirst) {
    // 128 uploads of 8 x 8 halfwords (under the height threshold: recorded,
    // never written), 64 palettes each.
    for (u32 k = 0; k < 64; ++k) gpu->palette(16 * k, 300, pattern_pixels(16, 1, k + 1));
    for (u32 i = 0; i < 128; ++i) ASSERT_TRUE(gpu->upload((i32)(8 * i), 0, 8, 8, pattern_pixels(8, 8, i)));
    auto draw = [&](u32 i, u32 k) {
        // Upload i starts 8 * i halfwords into the row: the page is that divided by 64, and the
        // rest times 4 is the first texel. Upload 127 starts at 1016, so page 15, texel 224.
        const u32 x = 8 * i;
        const u32 u = x % 64 * 4;
        return gpu->draw(texpage_of(x / 64, 0, TEXTURE_MODE_P4), 16 * k, 300, UvBox{u, 0, (i32)u + 31, 7}, false);
    };
    for (u32 i = 0; i < 128; ++i)
        for (u32 k = 0; k < 64; ++k) ASSERT_EQ(draw(i, k), 1);
    // 128 uploads times 64 palettes fill the budget exactly.
    ASSERT_EQ(pack->palette_record_count, 8192u);
    gpu->palette(16 * 63, 301, pattern_pixels(16, 1, 99));
    // One record too many: the 64 of the oldest upload are dumped and released together, then the
    // new one is added. That upload stays in the pending list with no records, and the newest one
    // now has 65.
    EXPECT_EQ(gpu->draw(texpage_of(15, 0, TEXTURE_MODE_P4), 16 * 63, 301, UvBox{224, 0, 255, 7}, false), 1);
    EXPECT_EQ(pack->palette_record_count, 8192u - 64 + 1);
    EXPECT_TRUE(pack->pending_sources.front()->palette_records.empty());
    EXPECT_EQ(pack->pending_sources.back()->palette_records.size(), 65u);
    EXPECT_TRUE(pack->dump_error.empty());
}

TEST_F(Dumps, HistoryOf8192Names) {
    const std::vector<u16> first = p4_pixels(16, 64, 0, 15), second = p4_pixels(16, 64, 1, 14);
    const UvBox box{0, 0, 63, 63};
    auto dump = [&](const std::vector<u16>& pixels) {
        gpu->upload(256, 0, 16, 64, pixels);
        gpu->draw(k_page4, k_clut_x, k_clut_y, box, false);
        // Read after the draw, so the difference counts only what the flush queues.
        const u64 queued = pack->dumps_queued;
        flushed();
        return pack->dumps_queued - queued;
    };
    ASSERT_EQ(dump(first), 1u);
    const std::vector<std::string> files = dump_names(pack->dumps_dir);
    ASSERT_EQ(files.size(), 1u);
    // With the file gone, only the history can stop a second dump; a check for an existing file
    // would let it through.
    fs::remove(pack->dumps_dir / files[0]);
    // Adds 8191 names to the one already there. The set and the order list must be filled
    // together, since the oldest name is found in one and looked up in the other.
    for (int i = 1; i < 8192; ++i) {   // the first name is now the oldest of 8192
        pack->dump_history->names.insert("other-" + std::to_string(i));
        pack->dump_history->order.push_back("other-" + std::to_string(i));
    }
    EXPECT_EQ(dump(first), 0u);
    EXPECT_FALSE(fs::exists(pack->dumps_dir / files[0]));
    EXPECT_EQ(dump(second), 1u);   // the 8193rd name pushes the first out
    EXPECT_EQ(pack->dump_history->names.size(), 8192u);
    // This dump is possible only because the first name was forgotten.
    EXPECT_EQ(dump(first), 1u);
    EXPECT_TRUE(fs::exists(pack->dumps_dir / files[0]));
}

TEST_F(Dumps, CheckpointEvery256thRequestAtMostOnceASecond) {
    ASSERT_TRUE(gpu->upload(256, 0, 16, 64, p4_pixels(16, 64, 0, 15)));
    // A deadline already past leaves the request count as the only condition for the first
    // checkpoint.
    pack->dump_deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const UvBox box{0, 0, 63, 63};
    for (int i = 1; i < 256; ++i) gpu->draw(k_page4, k_clut_x, k_clut_y, box, false);
    EXPECT_EQ(pack->dumps_queued, 0u);
    // The checkpoint doesn't change the draw's own answer, which is 0 because nothing new was
    // recorded.
    EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, box, false), 0);   // the 256th
    EXPECT_EQ(pack->dumps_queued, 1u);
    EXPECT_EQ(pack->palette_record_count, 1u);   // kept: the upload is still there
    // The source counts as written until something new is recorded for it, so the next checkpoint
    // won't queue it again.
    EXPECT_FALSE(pack->pending_sources.front()->dirty);
    EXPECT_GT(pack->dump_deadline, std::chrono::steady_clock::now());

    gpu->palette(16, k_clut_y, pattern_pixels(16, 1, 9));
    // The new palette gives the checkpoint something to write, but the deadline set by the first
    // one has not passed. This holds as long as these draws take less than a second.
    for (int i = 0; i < 256; ++i) gpu->draw(k_page4, 16, k_clut_y, box, false);   // the 512th: too soon
    EXPECT_EQ(pack->dumps_queued, 1u);
    // Only the time condition is lifted. The skipped checkpoint is not made up for at once; it
    // comes with the next full count of 256.
    pack->dump_deadline = std::chrono::steady_clock::now();
    for (int i = 0; i < 256; ++i) gpu->draw(k_page4, 16, k_clut_y, box, false);
    EXPECT_EQ(pack->dumps_queued, 2u);
}

TEST_F(Dumps, RequestersWaitForQueueRoom) {
    // A worker that takes nothing, so the test decides when room appears.
    {
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        pack->worker = std::thread([] {});
        // Eight jobs are the queue's limit, so a ninth has to wait.
        for (int i = 0; i < 8; ++i) pack->dump_queue.push_back(DumpJob{pack->dumps_dir / "x.png", nullptr});
    }
    auto image = std::make_shared<Image>();
    image->width = image->height = 2;
    image->rgba.resize(16);
    // Starts a request that can't go through, checks that it is blocked, makes room and returns
    // its answer. The change is made under the lock and followed by a wake-up, because the
    // requester sleeps until it is notified. The -1 means no answer yet.
    auto wait_and_free = [&](auto make_room) {
        std::atomic<int> answer{-1};
        std::thread requester([&] {
            std::string error;
            answer = pack_worker_queue_dump_paced(pack, DumpJob{pack->dumps_dir / "y.png", image}, &error) ? 1 : 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answer.load(), -1);   // still waiting
        {
            std::lock_guard<std::mutex> hold(pack->worker_lock);
            make_room();
        }
        pack->worker_wake.notify_all();
        requester.join();
        return answer.load();
    };
    EXPECT_EQ(wait_and_free([&] { pack->dump_queue.pop_front(); }), 1);   // 8 jobs, then 7
    {
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        pack->dump_queue.clear();
        // The image takes 2 * 2 * 4 = 16 bytes, one more than the 15 left, so the byte limit
        // blocks the request although the list of jobs is empty.
        pack->pending_dump_bytes = DUMP_QUEUE_MAX_BYTES - 15;
    }
    EXPECT_EQ(wait_and_free([&] { pack->pending_dump_bytes = 0; }), 1);   // 32 MiB, then room
    {
        std::lock_guard<std::mutex> hold(pack->worker_lock);
        pack->pending_dump_bytes = DUMP_QUEUE_MAX_BYTES;
    }
    EXPECT_EQ(wait_and_free([&] { pack->writer_error = "disk full"; }), 0);   // a failure ends the wait
    // Takes out the jobs this test put in, so that none is left when the pack is freed.
    std::lock_guard<std::mutex> hold(pack->worker_lock);
    pack->dump_queue.clear();
    pack->pending_dump_bytes = 0;
}

TEST_F(Dumps, AfterAWriterFailureEveryRequestFails) {
    free_yaml_texture_pack(pack);
    root = pack_test_dir("dump-requests-blocked");
    // A plain file with the directory's name makes creating the directory fail. The pack still
    // opens and the first draw still records, since the directory is needed only when a dump is
    // written.
    put_file(root / "dumps", "a file in the way");
    pack = open_pack(root);
    ASSERT_TRUE(pack);
    gpu = std::make_unique<TrackedVram>(pack);
    gpu->palette(k_clut_x, k_clut_y, pattern_pixels(16, 1, 7));
    ASSERT_TRUE(gpu->upload(256, 0, 16, 64, p4_pixels(16, 64, 0, 15)));
    const UvBox box{0, 0, 63, 63};
    EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, box, false), 1);
    char message[256] = "";
    EXPECT_EQ(flush_pending_dumps(pack, message, sizeof message), -1);
    const std::string text = message;
    EXPECT_EQ(text.rfind("cannot create texture dump directory: ", 0), 0u) << text;
    // The failure sticks: a draw that would have nothing new to record also answers -1, with the
    // same text each time.
    for (int i = 0; i < 2; ++i) {
        std::string again;
        EXPECT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, box, false, &again), -1);
        EXPECT_EQ(again, text);
    }
}

TEST_F(Dumps, ReloadKeepsTheHistoryOfTheSameRoot) {
    ASSERT_TRUE(gpu->upload(256, 0, 16, 64, p4_pixels(16, 64, 0, 15)));
    const UvBox box{0, 0, 63, 63};
    ASSERT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, box, false), 1);
    ASSERT_EQ(flushed().size(), 1u);
    ASSERT_EQ(gpu->draw(k_page4, k_clut_x, k_clut_y, box, false), 1);   // recorded again, already dumped

    YamlTexturePack* same = open_pack(root);
    ASSERT_TRUE(same);
    // Hands the tracking of the old pack to the new one. The old pack keeps its own, which lets
    // the second half of the test carry it over again.
    ASSERT_TRUE(carry_tracking(same, pack));
    EXPECT_EQ(same->dump_history, pack->dump_history);
    ASSERT_EQ(same->fragments.size(), 1u);
    // The carried source must point to its new pack, because the old one may be freed first.
    EXPECT_EQ(same->fragments[0].source->owner, same);
    EXPECT_EQ(same->palette_record_count, 1u);
    // The message is optional: a null buffer of size 0 is accepted. The record is carried along,
    // but its name is in the shared history, so nothing is queued.
    EXPECT_EQ(flush_pending_dumps(same, nullptr, 0), 1);
    EXPECT_EQ(same->dumps_queued, 0u);
    free_yaml_texture_pack(same);

    const fs::path other_root = pack_test_dir("dump-requests-other-root");
    YamlTexturePack* other = open_pack(other_root);
    ASSERT_TRUE(other);
    ASSERT_TRUE(carry_tracking(other, pack));
    // Another root has its own dumps directory, so it starts with its own history and the source
    // is marked dirty again. The flush then writes the texture a second time, under the same name,
    // since the root is not part of it.
    EXPECT_NE(other->dump_history, pack->dump_history);
    EXPECT_TRUE(other->fragments[0].source->dirty);
    EXPECT_EQ(flush_pending_dumps(other, nullptr, 0), 1);
    EXPECT_EQ(dump_names(other->dumps_dir), dump_names(pack->dumps_dir));
    free_yaml_texture_pack(other);
}
