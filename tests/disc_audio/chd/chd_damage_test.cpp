// Damaged and unsupported CHD files: a clear refusal or a read error,
// never a crash and never wrong data passed off as good.
#include "disc_audio/chd/chd_map.h"
#include "disc_audio/chd/chd_read_ahead.h"
#include "disc_audio/chd/chd_reader.h"
#include "tests/disc_audio/chd/chd_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace chd_test;

namespace {
u64 get_be(const std::vector<u8>& b, size_t at, int n) {
    u64 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + i];
    return v;
}

// Opens `path` and reads every hunk and every track entry. Counts hunks
// that failed; fails the test when a hunk reads "successfully" but differs
// from `want` (when given).
struct Outcome {
    ChdError open;
    u32 bad_hunks;
    u32 wrong_hunks;
};

// `only` (when given) limits the hunks read to those listed.
Outcome try_image(const std::string& path, const std::vector<u8>* want, bool read_hunks = true,
                  const std::vector<u32>* only = nullptr) {
    Outcome o{CHD_OK, 0, 0};
    ChdFile* f = nullptr;
    o.open = chd_open(path.c_str(), &f);
    if (o.open != CHD_OK) {
        EXPECT_EQ(f, nullptr);
        return o;
    }
    const ChdHeader* h = chd_get_header(f);
    std::vector<u8> buf(h->hunk_bytes);
    for (u32 n = 0; read_hunks && n < h->hunk_count; ++n) {
        if (only && std::find(only->begin(), only->end(), n) == only->end()) continue;
        if (chd_read_hunk(f, n, buf.data()) != CHD_OK) {
            ++o.bad_hunks;
            continue;
        }
        if (want && h->hunk_bytes == 8 * FRAME) {
            size_t at = size_t(n) * h->hunk_bytes;
            std::vector<u8> expect(h->hunk_bytes, 0);
            if (at < want->size()) std::memcpy(expect.data(), want->data() + at, std::min<size_t>(h->hunk_bytes, want->size() - at));
            if (buf != expect) ++o.wrong_hunks;
        }
    }
    char meta[256];
    for (u32 i = 0; i < 4; ++i) chd_get_metadata(f, chd_tag("CHT2"), i, meta, 255, nullptr);
    chd_close(f);
    return o;
}

// The decoded map of a compressed image (white box: where each hunk lies).
std::vector<ChdMapEntry> stored_map(const std::vector<u8>& b) {
    u32 codecs[4];
    for (int i = 0; i < 4; ++i) codecs[i] = u32(get_be(b, 16 + 4 * i, 4));
    u32 hunk_bytes = u32(get_be(b, 56, 4));
    ChdMapLayout lay{u32((get_be(b, 32, 8) + hunk_bytes - 1) / hunk_bytes), hunk_bytes, u32(get_be(b, 60, 4)),
                     b.size(), codecs};
    size_t at = size_t(get_be(b, 40, 8));
    std::vector<ChdMapEntry> map;
    EXPECT_EQ(chd_map_decode_compressed(b.data() + at, u32(get_be(b, at, 4)), lay, &map, nullptr), CHD_OK);
    return map;
}

// A copy of an image whose bytes are changed in place and put back.
struct Patient {
    std::string path;
    std::vector<u8> bytes;
    std::fstream io;
    Patient(const std::string& p, const std::vector<u8>& b) : path(p), bytes(b) {
        write_file(path, bytes);
        io.open(path, std::ios::in | std::ios::out | std::ios::binary);
    }
    void poke(size_t at, u8 v) {
        io.seekp(std::streamoff(at));
        io.put(char(v));
        io.flush();
    }
    Outcome flip(size_t at, u8 mask, const std::vector<u8>* want, bool read_hunks = true,
                 const std::vector<u32>* only = nullptr) {
        poke(at, u8(bytes[at] ^ mask));
        Outcome o = try_image(path, want, read_hunks, only);
        poke(at, bytes[at]);
        return o;
    }
};
}  // namespace

TEST(ChdDamage, UnsupportedImagesAreRefusedWithTheReason) {
    const Image& img = image("mixed");
    std::string good = chd("mixed", "cdlz,cdzl,cdfl");
    std::string dir = img.dir;
    std::string child = dir + "/child.chd";
    ASSERT_EQ(run("chdman createcd -f -i '" + img.cue + "' -o '" + child + "' -op '" + good + "' >/dev/null 2>&1"), 0);
    std::string raw = dir + "/raw-lzma.chd";
    ASSERT_EQ(run("chdman createraw -f -i '" + dir + "/mixed.bin' -o '" + raw + "' -hs 4704 -us 2352 -c lzma,zlib >/dev/null 2>&1"), 0);
    std::vector<u8> bytes = read_file(good);
    auto variant = [&](const char* name, size_t at, std::vector<u8> patch) {
        std::vector<u8> b = bytes;
        std::memcpy(b.data() + at, patch.data(), patch.size());
        std::string p = dir + "/" + name;
        write_file(p, b);
        return p;
    };
    std::string v4 = variant("v4.chd", 12, {0, 0, 0, 4});
    std::string v6 = variant("v6.chd", 12, {0, 0, 0, 6});
    std::string zstd = variant("zstd.chd", 20, {'z', 's', 't', 'd'});
    write_file(dir + "/empty.chd", {});

    struct Case { std::string path; ChdError err; const char* why_has; };
    const Case cases[] = {
        {child, CHD_ERR_PARENT, "parent"},
        {v4, CHD_ERR_VERSION, "version 4"},
        {v6, CHD_ERR_VERSION, "version 6"},
        {raw, CHD_ERR_CODEC, "'lzma'"},
        {zstd, CHD_ERR_CODEC, "'zstd'"},
        {img.cue, CHD_ERR_NOT_CHD, "not a CHD"},
        {dir + "/empty.chd", CHD_ERR_NOT_CHD, "not a CHD"},
        {dir + "/missing.chd", CHD_ERR_OPEN, "cannot open"},
        {dir, CHD_ERR_OPEN, "cannot open"},
    };
    for (const Case& c : cases) {
        ChdFile* f = reinterpret_cast<ChdFile*>(1);
        std::string why;
        EXPECT_EQ(chd_open(c.path.c_str(), &f, &why), c.err) << c.path << ": " << why;
        EXPECT_EQ(f, nullptr) << c.path;
        EXPECT_NE(why.find(c.why_has), std::string::npos) << c.path << ": " << why;
    }
}

// A cut anywhere: the map sits at the end of a compressed image, so every
// cut is refused at open; an uncompressed image opens and the hunks beyond
// the cut fail to read while those before it read right.
TEST(ChdDamage, TruncatedImagesFailCleanly) {
    for (const char* codecs : {"cdlz,cdzl,cdfl", "none"}) {
        SCOPED_TRACE(codecs);
        const Image& img = image("mixed");
        std::vector<u8> bytes = read_file(chd("mixed", codecs));
        std::string path = img.dir + "/cut.chd";
        std::vector<size_t> cuts = {0, 1, 8, 15, 16, 100, 123, 124, 140, 200, bytes.size() - 1};
        for (size_t i = 1; i < 40; ++i) cuts.push_back(bytes.size() * i / 40);
        u64 map_at = get_be(bytes, 40, 8);
        for (size_t d : {0, 1, 15, 16, 17, 40}) cuts.push_back(size_t(map_at) + d);
        u32 opened = 0;
        for (size_t cut : cuts) {
            if (cut >= bytes.size()) continue;
            write_file(path, std::vector<u8>(bytes.begin(), bytes.begin() + cut));
            Outcome o = try_image(path, &img.chd_stream);
            EXPECT_EQ(o.wrong_hunks, 0u) << "cut at " << cut;
            if (o.open == CHD_OK) {
                ++opened;
                EXPECT_GT(o.bad_hunks, 0u) << "cut at " << cut;
            }
        }
        if (std::string(codecs) != "none") {
            EXPECT_EQ(opened, 0u);
        }
    }
}

// Flipped bits in the header, the metadata, the map and the hunk data. In
// a compressed image every hunk carries a CRC-16, so a damaged hunk fails
// to read instead of coming back wrong.
TEST(ChdDamage, FlippedBytesAreCaughtOrHarmless) {
    const Image& img = image("mixed");
    std::vector<u8> bytes = read_file(chd("mixed", "cdlz,cdzl,cdfl"));
    Patient pt(img.dir + "/flip.chd", bytes);
    u64 map_at = get_be(bytes, 40, 8);
    u64 first_hunk = get_be(bytes, map_at + 4, 6);
    const std::vector<u8>* want = &img.chd_stream;
    for (size_t at = 0; at < bytes.size(); ++at) {
        bool header = at < 124, meta = at >= 124 && at < first_hunk, map = at >= map_at;
        if (!header && !meta && !map) continue;
        for (u8 mask : {u8(0x01), u8(0x80)}) {
            // Metadata holds no hunk positions: open and read the entries only.
            Outcome o = pt.flip(at, mask, want, !meta);
            EXPECT_EQ(o.wrong_hunks, 0u) << "byte " << at << " ^ " << int(mask);
        }
    }
    // Hunk data: read the hunks whose stored bytes hold the flipped byte
    // (several when later hunks refer back to it).
    std::vector<ChdMapEntry> map = stored_map(bytes);
    u32 spots = 0, caught = 0;
    for (size_t at = size_t(first_hunk); at < map_at; at += 499, ++spots) {
        std::vector<u32> hit;
        for (u32 n = 0; n < map.size(); ++n) {
            if (map[n].type <= CHD_HUNK_NONE && at >= map[n].offset && at - map[n].offset < map[n].length) hit.push_back(n);
        }
        EXPECT_FALSE(hit.empty()) << "byte " << at << " belongs to no hunk";
        Outcome o = pt.flip(at, 0x04, want, true, &hit);
        EXPECT_EQ(o.open, CHD_OK);
        EXPECT_EQ(o.wrong_hunks, 0u) << "byte " << at;
        caught += o.bad_hunks > 0;
    }
    // A few bytes at the very end of a compressed stream are never read back.
    EXPECT_GE(caught * 10, spots * 9) << caught << " of " << spots;
}

// Damage to an uncompressed image's header or map: refused or readable,
// never out of bounds (the data itself carries no checksum).
TEST(ChdDamage, FlippedMapOfUncompressedImage) {
    const Image& img = image("mixed");
    std::vector<u8> bytes = read_file(chd("mixed", "none"));
    u64 map_at = get_be(bytes, 40, 8);
    u64 hunks = get_be(bytes, 32, 8) / (8 * FRAME) + 1;
    Patient pt(img.dir + "/flip-none.chd", bytes);
    for (size_t at = 0; at < map_at + hunks * 4; ++at) pt.flip(at, 0x40, nullptr);
}

namespace {
// Threads of this process, from /proc.
size_t thread_count() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
    return n;
}
}  // namespace

// Reads in order are decoded ahead on the image's worker thread. A damaged
// hunk ahead of the reads keeps its error for the read that asks for it:
// every hunk before it reads right, it fails, the hunks after it read on.
// Whether the worker got to it first does not change that.
TEST(ChdDamage, ReadAheadReportsAHunksErrorAtItsRead) {
    const Image& img = image("mixed");
    std::vector<u8> bytes = read_file(chd("mixed", "cdlz"));
    std::vector<ChdMapEntry> map = stored_map(bytes);
    // A compressed hunk a few ahead of the start whose bytes no other hunk shares.
    u32 bad = 0;
    for (u32 n = 6; n < map.size() && !bad; ++n) {
        if (map[n].type > CHD_HUNK_NONE) continue;
        bool shared = false;
        for (u32 k = 0; k < map.size(); ++k) shared |= k != n && map[k].type <= CHD_HUNK_NONE && map[k].offset == map[n].offset;
        if (!shared) bad = n;
    }
    ASSERT_NE(bad, 0u);
    bytes[map[bad].offset + map[bad].length / 2] ^= 0x10;
    const std::string path = img.dir + "/ahead.chd";
    write_file(path, bytes);
    const size_t threads_before = thread_count();
    for (u32 depth : {1u, 4u, 16u}) {
        SCOPED_TRACE(depth);
        ChdFile* f = nullptr;
        ASSERT_EQ(chd_open(path.c_str(), &f), CHD_OK);
        const ChdHeader* h = chd_get_header(f);
        ChdReadAhead* ra = chd_read_ahead_create(f, depth);
        ASSERT_NE(ra, nullptr);
        std::vector<u8> buf;
        ChdError bad_err = CHD_OK;
        for (u32 n = 0; n < h->hunk_count; ++n) {
            const ChdError err = chd_read_ahead_take(ra, n, &buf);
            if (n == bad) {   // the decoder or the checksum catches it
                bad_err = err;
                EXPECT_TRUE(err == CHD_ERR_DECOMPRESS || err == CHD_ERR_HUNK_CRC) << "hunk " << n << ": " << err;
                continue;
            }
            ASSERT_EQ(err, CHD_OK) << "hunk " << n;
            ASSERT_EQ(buf.size(), h->hunk_bytes);
            const size_t at = size_t(n) * h->hunk_bytes;
            std::vector<u8> want(h->hunk_bytes, 0);
            std::memcpy(want.data(), img.chd_stream.data() + at, std::min<size_t>(h->hunk_bytes, img.chd_stream.size() - at));
            ASSERT_TRUE(buf == want) << "hunk " << n;
        }
        // Asked again, out of order, the damaged hunk fails again.
        EXPECT_EQ(chd_read_ahead_take(ra, bad, &buf), bad_err);
        const u32 workers = chd_read_ahead_workers(ra);
        EXPECT_GE(workers, 1u);
        EXPECT_LE(workers, std::min(depth, 4u));
        EXPECT_EQ(thread_count(), threads_before + workers) << "no thread but the workers";
        chd_read_ahead_destroy(ra);
        chd_close(f);
        EXPECT_EQ(thread_count(), threads_before) << "the worker is joined";
    }
}

// Runs in order, seeks back and forth, runs again: every hunk comes back
// right, whether a worker decoded it, the reading thread did, or it was
// left over, finished, from an earlier run (as 62 and 63 may be here).
TEST(ChdDamage, ReadAheadFollowsRunsAndSeeks) {
    const Image& img = image("mixed");
    const std::string path = chd("mixed", "cdlz");
    std::vector<u32> order;
    for (u32 n = 0; n < 30; ++n) order.push_back(n);
    for (u32 n = 10; n < 20; ++n) order.push_back(n);
    for (u32 n = 50; n < 61; ++n) order.push_back(n);
    for (u32 n : {5u, 6u, 7u, 62u, 63u, 63u, 64u, 0u, 1u, 2u}) order.push_back(n);
    const size_t threads_before = thread_count();
    ChdFile* f = nullptr;
    ASSERT_EQ(chd_open(path.c_str(), &f), CHD_OK);
    const ChdHeader* h = chd_get_header(f);
    ASSERT_GT(h->hunk_count, 64u);
    std::vector<u8> want = img.chd_stream;
    want.resize(size_t(h->hunk_count) * h->hunk_bytes);
    ChdReadAhead* ra = chd_read_ahead_create(f, 8);
    ASSERT_NE(ra, nullptr);
    std::vector<u8> buf;
    for (size_t i = 0; i < order.size(); ++i) {
        const u32 n = order[i];
        ASSERT_EQ(chd_read_ahead_take(ra, n, &buf), CHD_OK) << "read " << i << ", hunk " << n;
        ASSERT_EQ(buf.size(), h->hunk_bytes);
        ASSERT_EQ(std::memcmp(buf.data(), want.data() + size_t(n) * h->hunk_bytes, h->hunk_bytes), 0)
            << "read " << i << ", hunk " << n;
    }
    EXPECT_EQ(chd_read_ahead_take(ra, h->hunk_count, &buf), CHD_ERR_HUNK_RANGE);
    EXPECT_LE(chd_read_ahead_workers(ra), 4u);
    EXPECT_EQ(thread_count(), threads_before + chd_read_ahead_workers(ra));
    chd_read_ahead_destroy(ra);
    chd_close(f);
    EXPECT_EQ(thread_count(), threads_before);
}

// Closing while the workers decode ahead waits for them and leaves nothing
// running (and, under the sanitizers, nothing touched after release): as
// the first worker starts, and later, with more of them at work.
TEST(ChdDamage, CloseDuringReadAhead) {
    const std::string path = chd("mixed", "cdlz");
    const size_t threads_before = thread_count();
    for (u32 reads : {2u, 3u, 4u, 5u, 6u, 7u, 12u, 20u, 40u}) {
        ChdFile* f = nullptr;
        ASSERT_EQ(chd_open(path.c_str(), &f), CHD_OK);
        ChdReadAhead* ra = chd_read_ahead_create(f, 8);
        ASSERT_NE(ra, nullptr);
        std::vector<u8> buf;
        for (u32 n = 0; n < reads; ++n) ASSERT_EQ(chd_read_ahead_take(ra, n, &buf), CHD_OK);
        chd_read_ahead_destroy(ra);
        chd_close(f);
    }
    EXPECT_EQ(thread_count(), threads_before);
}
