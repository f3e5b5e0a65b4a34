// The Hashes.ini pack's draw-time lookup over tracked uploads, and its
// decode worker: the bounded queue, failures, the byte budget with least
// recently used eviction, and a worker that cannot start.
#include "tests/hd_textures/hashes/hashes_fixture.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {
// Texels step by 31 from seed * 7919, cut to 16 bits: seed 1 starts 7919, 7950. Different seeds
// give the tests different contents and so different CRCs.
std::vector<u16> pattern(i32 w, i32 h, u16 seed) {
    std::vector<u16> t((size_t)w * h);
    for (size_t i = 0; i < t.size(); ++i) t[i] = (u16)(seed * 7919 + i * 31);
    return t;
}

// Keeps a VRAM copy and a pack that must agree: upload() changes both, and query() points at the
// copy. load() has to come first, since upload() and ask() use the pack. Each ask() writes to the
// same found, so read it before asking again.
class HashesLookup : public ::testing::Test {
  protected:
    // Writes the texels into VRAM and tells the pack.
    void upload(i32 x, i32 y, i32 w, i32 h, const std::vector<u16>& t) {
        // Coordinates wrap at 1024 columns and 512 rows, so an upload over an edge continues on
        // the opposite side.
        for (i32 r = 0; r < h; ++r)
            for (i32 c = 0; c < w; ++c) vram[(size_t)((y + r) & 511) * 1024 + ((x + c) & 1023)] = t[(size_t)r * w + c];
        ASSERT_EQ(hashes_record_upload(pack.get(), x, y, w, h, t.data(), t.size(), nullptr), 1);
    }
    TextureQuery query(u8 mode, u8 u0, u8 u1, u8 v0, u8 v1, u16 page_x = 640, u16 clut_x = 0, u16 clut_y = 480) {
        return TextureQuery{page_x, 0, mode, u0, u1, v0, v1, clut_x, clut_y, vram.data(), vram.size()};
    }
    int ask(const TextureQuery& q) { return hashes_lookup(pack.get(), &q, &found); }
    // Loads the pack from `dir` after the files are there.
    void load(const fs::path& dir) {
        pack = load_pack(dir);
        ASSERT_TRUE(pack);
    }
    std::vector<u16> vram = std::vector<u16>(1024 * 512);
    PackPtr pack;
    HashesLookupResult found{};
};

// Uploads one 64 x 64 texture at the page origin, then damages a small block inside it. Draws
// match as long as the part they sample is untouched, even though the upload as a whole no longer
// is.
TEST_F(HashesLookup, CoveringUploadStillMatchesWhereTheSampledPartSurvives) {
    const fs::path dir = pack_test_dir("hashes-lookup");
    const std::vector<u16> t = pattern(64, 64, 1);
    put_png(dir / pair_name(crc32_halfwords(t.data(), t.size()), 0), 4, 4);
    const std::string name = pair_name(crc32_halfwords(t.data(), t.size()), 0);
    // The ini key is the file name without its four-character ".png".
    put_file(dir / "Hashes.ini", name.substr(0, name.size() - 4) + " = a note\n");
    load(dir);
    upload(640, 0, 64, 64, t);
    ASSERT_EQ(ask(query(TEXTURE_MODE_C16, 0, 15, 0, 15)), 1);
    EXPECT_EQ(found.texture_crc, crc32_halfwords(t.data(), t.size()));
    EXPECT_EQ(found.palette_crc, 0u);
    EXPECT_EQ(found.upload_id, 1u);
    EXPECT_EQ(std::tie(found.upload_width, found.upload_height), std::make_tuple(64, 64));
    EXPECT_EQ(std::string(found.image_path), (dir / name).string());
    EXPECT_EQ(std::string(found.ini_value), "a note");
    ASSERT_EQ(ask(query(TEXTURE_MODE_C16, 40, 47, 20, 25)), 1);
    // The source position is the sample's offset inside the upload, not in VRAM.
    EXPECT_EQ(std::tie(found.src_x, found.src_y), std::make_tuple(40, 20));

    // Damages columns and rows 32 to 39 of the upload. Rows 40 to 63 start just below the block
    // and still match; samples that touch it do not.
    hashes_invalidate_rect(pack.get(), 640 + 32, 32, 8, 8);
    EXPECT_EQ(ask(query(TEXTURE_MODE_C16, 0, 15, 0, 15)), 1);
    EXPECT_EQ(ask(query(TEXTURE_MODE_C16, 0, 63, 40, 63)), 1);
    EXPECT_EQ(ask(query(TEXTURE_MODE_C16, 32, 47, 32, 47)), 0);
    EXPECT_EQ(ask(query(TEXTURE_MODE_C16, 0, 63, 0, 63)), 0);
    // A miss also clears the result, so no earlier match remains in it.
    EXPECT_EQ(found.upload_id, 0u);
    // Beyond the upload, an unknown palette, a bad query.
    EXPECT_EQ(ask(query(TEXTURE_MODE_C16, 60, 70, 0, 3)), 0);
    // Nothing was uploaded at the palette position 0, 480, so this is a plain miss (0), while an
    // invalid mode or a short VRAM gives -1.
    EXPECT_EQ(ask(query(TEXTURE_MODE_P8, 0, 3, 0, 3)), 0);
    EXPECT_EQ(ask(query(3, 0, 3, 0, 3)), -1);
    TextureQuery small = query(TEXTURE_MODE_C16, 0, 3, 0, 3);
    // One halfword less than the 1024 * 512 = 0x80000 that VRAM holds.
    small.vram_halfwords = 0x7FFFF;
    EXPECT_EQ(ask(small), -1);
    EXPECT_EQ(hashes_lookup(nullptr, &small, &found), -1);
}

TEST_F(HashesLookup, PalettedDrawsAndAmbiguousKeys) {
    const fs::path dir = pack_test_dir("hashes-p4");
    const std::vector<u16> t = pattern(16, 16, 2), other = pattern(16, 16, 3);
    const std::vector<u16> clut = pattern(16, 1, 4);
    const u32 crc = crc32_halfwords(t.data(), t.size()), palette = crc32_halfwords(clut.data(), 16);
    put_png(dir / pair_name(crc, palette), 4, 4);
    const u32 other_crc = crc32_halfwords(other.data(), other.size());
    put_png(dir / pair_name(other_crc, 0), 4, 4);
    char second[32];
    // Zero padding and a palette of "00" give a different file name that reads as the same two
    // numbers, so both files claim one key.
    std::snprintf(second, sizeof second, "%08x-00.png", other_crc);
    put_png(dir / second, 4, 4);   // a second file claims the key
    load(dir);
    upload(640, 0, 16, 16, t);
    upload(0, 480, 16, 1, clut);
    // A halfword holds four 4-bit texels, so u = 6 falls in halfword 6 / 4 = 1, the expected
    // src_x. Rows are not packed, so v = 2 stays 2.
    ASSERT_EQ(ask(query(TEXTURE_MODE_P4, 6, 9, 2, 3)), 1);
    EXPECT_EQ(std::tie(found.src_x, found.src_y), std::make_tuple(1, 2));
    EXPECT_EQ(found.palette_crc, palette);
    EXPECT_EQ(ask(query(TEXTURE_MODE_P4, 6, 9, 2, 3, 640, 16)), 0);   // another palette

    // Page 704 starts 64 halfwords after 640, clear of the first upload.
    upload(704, 0, 16, 16, other);
    // 2 reports a key claimed by several files. Decoding it is refused with -1, just like a key
    // the pack does not have.
    EXPECT_EQ(ask(query(TEXTURE_MODE_C16, 0, 15, 0, 15, 704)), 2);
    EXPECT_EQ(hashes_request_decode(pack.get(), other_crc, 0), -1);
    EXPECT_EQ(hashes_request_decode(pack.get(), 0x12345, 0), -1);
}

// A pack of hand-made entries, for the worker.
class HashesWorker : public ::testing::Test {
  protected:
    // The pack is built directly, without a folder scan, so small numbers can serve as CRCs and
    // need not match any texels.
    void SetUp() override {
        dir = pack_test_dir("hashes-worker");
        pack.reset(new HashesIniPack);
    }
    void add(u32 crc, const fs::path& image) {
        HashesIniEntry& e = pack->entries[hashes_key(crc, 0)];
        e.texture_crc = crc;
        e.image_path = image.string();
    }
    // Requests until the key is no longer waiting; the last answer.
    int settle(u32 crc) {
        int r = 0;
        // Asking again is also how the state is polled. After 1000 tries of 5 ms, about five
        // seconds, it gives up and returns 0, so a stuck worker fails the test instead of hanging
        // it.
        for (int i = 0; i < 1000 && (r = hashes_request_decode(pack.get(), crc, 0)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return r;
    }
    fs::path dir;
    PackPtr pack;
};

TEST_F(HashesWorker, DecodesReadyImagesAndRemembersFailures) {
    put_png(dir / "a.png", 8, 4, 0x80402010u);
    // Starts with a valid PNG signature, so the failure has to come from the data after it.
    put_file(dir / "corrupt.png", "\x89PNG\r\n\x1a\nnot really");
    add(1, dir / "a.png");
    add(2, dir / "corrupt.png");
    add(3, dir / "missing.png");
    DecodedView view{};
    // Looking for a decoded image does not queue it; only a request does.
    EXPECT_EQ(hashes_get_decoded(pack.get(), 1, 0, &view), 0);   // never requested
    EXPECT_EQ(hashes_request_decode(pack.get(), 1, 0), 0);
    EXPECT_EQ(settle(1), 1);
    ASSERT_EQ(hashes_get_decoded(pack.get(), 1, 0, &view), 1);
    // A row takes 8 * 4 = 32 bytes.
    EXPECT_EQ(std::tie(view.width, view.height, view.row_bytes), std::make_tuple(8, 4, 32));
    EXPECT_EQ(std::vector<u8>(view.rgba, view.rgba + 4), (std::vector<u8>{0x10, 0x20, 0x40, 0x80}));
    hashes_release_view(&view);
    EXPECT_EQ(view.rgba, nullptr);

    // Both the broken and the absent file end in -1, and later calls keep answering -1.
    for (u32 key : {2u, 3u}) {
        EXPECT_EQ(settle(key), -1) << key;
        EXPECT_EQ(hashes_request_decode(pack.get(), key, 0), -1);
        EXPECT_EQ(hashes_get_decoded(pack.get(), key, 0, &view), -1);
    }
    // Only the good image counts against the budget; failed keys add nothing.
    EXPECT_EQ(pack->decoded_bytes, 8u * 4 * 4);
}

TEST_F(HashesWorker, AtMost32KeysWait) {
    for (u32 k = 1; k <= 33; ++k) add(k, dir / "none.png");
    {
        // A worker that never takes work: everything stays queued.
        std::lock_guard<std::mutex> hold(pack->lock);
        // The flag is set without a thread behind it, so requests see a running worker and start
        // none. The queue can then only grow.
        pack->worker_started = true;
    }
    for (u32 k = 1; k <= 32; ++k) EXPECT_EQ(hashes_request_decode(pack.get(), k, 0), 0);
    // A full queue answers 0, as for a waiting key, but makes no slot. The caller can simply ask
    // again later.
    EXPECT_EQ(hashes_request_decode(pack.get(), 33, 0), 0);
    EXPECT_EQ(pack->queue.size(), 32u);
    EXPECT_EQ(pack->slots.count(hashes_key(33, 0)), 0u);
    EXPECT_EQ(hashes_request_decode(pack.get(), 32, 0), 0);   // already waiting
    EXPECT_EQ(pack->queue.size(), 32u);
}

// Each small image takes 16 * 16 * 4 = 1024 bytes and the budget holds 2048, so a third image
// pushes out the one used longest ago. Fetching a decoded image counts as a use.
TEST_F(HashesWorker, LeastRecentlyUsedImagesMakeRoom) {
    for (u32 k = 1; k <= 4; ++k) {
        put_png(dir / (std::to_string(k) + ".png"), 16, 16, 0xFF000000u | k);
        add(k, dir / (std::to_string(k) + ".png"));
    }
    put_png(dir / "big.png", 64, 64);
    add(5, dir / "big.png");
    pack->decode_budget = 2 * 16 * 16 * 4;   // two of them
    ASSERT_EQ(settle(1), 1);
    ASSERT_EQ(settle(2), 1);
    DecodedView kept{};
    ASSERT_EQ(hashes_get_decoded(pack.get(), 1, 0, &kept), 1);   // 1 is now the newer use
    // Key 2 is now the oldest, as key 1 was fetched after it, so key 2 goes.
    ASSERT_EQ(settle(3), 1);
    EXPECT_EQ(pack->slots.count(hashes_key(2, 0)), 0u);
    EXPECT_EQ(pack->slots.count(hashes_key(1, 0)), 1u);
    ASSERT_EQ(hashes_request_decode(pack.get(), 3, 0), 1);
    ASSERT_EQ(settle(4), 1);   // 1 goes; its view keeps the pixels
    EXPECT_EQ(pack->slots.count(hashes_key(1, 0)), 0u);
    // The red byte is the key number, so 1 shows that the view still reads its own image after the
    // eviction.
    EXPECT_EQ(kept.rgba[0], 1);
    hashes_release_view(&kept);
    EXPECT_EQ(pack->decoded_bytes, pack->decode_budget);
    // 64 * 64 * 4 = 16384 bytes can never fit in 2048, so the key fails instead of emptying the
    // cache in vain.
    EXPECT_EQ(settle(5), -1);   // larger than the whole budget
    EXPECT_EQ(settle(2), 1);    // an evicted key is decoded again

    pack->decode_budget = 0;
    add(6, dir / "1.png");
    // With no budget the first request already answers -1, although the same file decoded well as
    // key 1.
    EXPECT_EQ(hashes_request_decode(pack.get(), 6, 0), -1);
}

TEST_F(HashesWorker, AWorkerThatCannotStartFailsTheKey) {
    put_png(dir / "a.png", 4, 4);
    add(1, dir / "a.png");
    add(2, dir / "a.png");
    hashes_fail_worker_starts_for_tests(1);
    // The failed start is charged to the key that asked: it stays failed on later requests and
    // leaves nothing queued.
    EXPECT_EQ(hashes_request_decode(pack.get(), 1, 0), -1);
    DecodedView view{};
    EXPECT_EQ(hashes_get_decoded(pack.get(), 1, 0, &view), -1);
    EXPECT_EQ(hashes_request_decode(pack.get(), 1, 0), -1);
    EXPECT_TRUE(pack->queue.empty());
    // Uses another key for the same file, because key 1 remembers its failure.
    EXPECT_EQ(settle(2), 1);   // the next start succeeds
}
}  // namespace
