// Upload tracking of the Hashes.ini pack: records and their pieces, the
// wrapping split, cutting by later writes, the payload's checks and the
// save-state blob.
#include "tests/hd_textures/hashes/hashes_fixture.h"

#include <cstdlib>
#include <cstring>
#include <tuple>

namespace {
using Piece = std::tuple<i32, i32, i32, i32, i32, i32>;   // x, y, w, h, src_x, src_y

// Keeps the order of the pieces, so the comparisons below fix the order in which a split produces
// them as well as their shapes.
std::vector<Piece> pieces_of(const UploadRecord& r) {
    std::vector<Piece> out;
    for (const UploadPiece& p : r.pieces) out.emplace_back(p.x, p.y, p.width, p.height, p.src_x, p.src_y);
    return out;
}

class HashesTracking : public ::testing::Test {
  protected:
    // A bare pack, with nothing loaded from disk, is enough for tracking. Being new for each test,
    // it hands out upload ids from 1.
    void SetUp() override { pack.reset(new HashesIniPack); }
    // Records an upload of w x h halfwords of `seed`.
    u32 upload(i32 x, i32 y, i32 w, i32 h, u16 seed = 1) {
        std::vector<u16> texels((size_t)w * h, seed);
        u32 crc = 0;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(hashes_record_upload(pack.get(), x, y, w, h, texels.data(), texels.size(), &crc), 1);
        return crc;
    }
    std::vector<u8> save() {
        u8* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(hashes_save_tracking(pack.get(), &data, &size), 1);
        // The saved buffer belongs to the caller and is released with free(), so it is copied
        // first.
        std::vector<u8> out(data, data + size);
        std::free(data);
        return out;
    }
    PackPtr pack;
};

TEST(HashesCrc, HalfwordsAreHashedLowByteFirst) {
    const u16 h = 0x1234;
    EXPECT_EQ(crc32_halfwords(&h, 1), 0x094A9040u);   // zlib.crc32(bytes([0x34, 0x12]))
    EXPECT_EQ(crc32_halfwords(&h, 0), 0u);
}

TEST_F(HashesTracking, UploadsAcrossTheRightEdgeAndTheBottom) {
    // 1000 + 48 = 1048 runs 24 past the 1024 columns. The second piece restarts at x 0 and takes
    // its texels from src_x 24. As the pieces touch both edges, the bounds widen to the whole row.
    upload(1000, 10, 48, 8);
    ASSERT_EQ(pack->records.size(), 1u);
    const UploadRecord& r = pack->records[0];
    EXPECT_EQ(pieces_of(r), (std::vector<Piece>{{1000, 10, 24, 8, 0, 0}, {0, 10, 24, 8, 24, 0}}));
    EXPECT_EQ(std::tie(r.bounds.x, r.bounds.width), std::make_tuple(0, 1024));
    EXPECT_EQ(r.id, 1u);

    // Only 4 columns and 2 rows fit before the corner, so both directions wrap and four pieces
    // result. Their source offsets are 0 or 4 across and 0 or 2 down.
    upload(1020, 510, 8, 4);
    EXPECT_EQ(pieces_of(pack->records.back()),
              (std::vector<Piece>{{1020, 510, 4, 2, 0, 0}, {0, 510, 4, 2, 4, 0}, {1020, 0, 4, 2, 0, 2}, {0, 0, 4, 2, 4, 2}}));
    // Out of range: nothing recorded, CRC 0.
    u16 one = 1;
    u32 crc = 7;
    // The count of 2000 is large enough, so the width alone is refused. `one` is a single
    // halfword, so the refusal has to come before any texel is read.
    EXPECT_EQ(hashes_record_upload(pack.get(), 0, 0, 1025, 1, &one, 2000, &crc), 0);
    EXPECT_EQ(crc, 0u);
    // 2 x 2 needs four halfwords and three are offered.
    EXPECT_EQ(hashes_record_upload(pack.get(), 0, 0, 2, 2, &one, 3, &crc), 0);
    EXPECT_EQ(hashes_record_upload(nullptr, 0, 0, 1, 1, &one, 1, &crc), 0);
    EXPECT_EQ(pack->records.size(), 2u);
}

TEST_F(HashesTracking, WritesCutPiecesAndRemoveCoveredRecords) {
    upload(64, 64, 64, 64);
    // The hole spans 88..103 in an upload spanning 64..127. The strips above and below keep the
    // full width, and the left and right ones only the hole's 16 rows. Source offsets follow the
    // position: the right strip starts at 104, so src_x is 104 - 64 = 40.
    hashes_invalidate_rect(pack.get(), 88, 88, 16, 16);
    ASSERT_EQ(pack->records.size(), 1u);
    EXPECT_EQ(pieces_of(pack->records[0]), (std::vector<Piece>{{64, 64, 64, 24, 0, 0},
                                                              {64, 104, 64, 24, 0, 40},
                                                              {64, 88, 24, 16, 0, 24},
                                                              {104, 88, 24, 16, 40, 24}}));
    // A write far away changes nothing; one covering the rest removes the record.
    hashes_invalidate_rect(pack.get(), 500, 300, 10, 10);
    EXPECT_EQ(pack->records[0].pieces.size(), 4u);
    hashes_invalidate_rect(pack.get(), 60, 60, 80, 80);
    EXPECT_TRUE(pack->records.empty());
    EXPECT_TRUE(pack->by_id.empty());
    // The cells index the records by place, so a removed record must leave them too.
    for (const auto& cell : pack->cells) EXPECT_TRUE(cell.empty());
    upload(0, 0, 4, 4);
    // The id of the removed record is not given out again.
    EXPECT_EQ(pack->records[0].id, 2u);

    // A newer upload over an older one takes its part; a wrapping write cuts both sides.
    upload(2, 0, 4, 4);
    EXPECT_EQ(pieces_of(pack->records[0]), (std::vector<Piece>{{0, 0, 2, 4, 0, 0}}));
    // The 2 x 2 write starts at the last halfword of VRAM and reaches (0, 0) by wrapping. The
    // older record loses that one corner: rows 1..3 stay whole, and of row 0 only x 1 is left. The
    // newer one starts at x 2 and is untouched.
    hashes_invalidate_rect(pack.get(), 1023, 511, 2, 2);
    EXPECT_EQ(pieces_of(pack->records[0]), (std::vector<Piece>{{0, 1, 2, 3, 0, 1}, {1, 0, 1, 1, 1, 0}}));
    EXPECT_EQ(pieces_of(pack->records[1]), (std::vector<Piece>{{2, 0, 4, 4, 0, 0}}));

    hashes_reset_tracking(pack.get());
    EXPECT_TRUE(pack->records.empty());
    EXPECT_EQ(upload(0, 0, 1, 1), crc32_halfwords(std::vector<u16>{1}.data(), 1));
    EXPECT_EQ(pack->records[0].id, 4u);   // ids keep counting across a reset
}

TEST_F(HashesTracking, SaveThenRestoreReproducesTheTracking) {
    upload(1000, 10, 48, 8, 3);
    upload(64, 64, 64, 64, 4);
    hashes_invalidate_rect(pack.get(), 88, 88, 16, 16);
    upload(300, 200, 8, 8, 5);
    hashes_invalidate_rect(pack.get(), 290, 190, 40, 40);   // the third goes
    const std::vector<u8> payload = save();
    // A 24-byte header, 20 bytes for each of two records and 12 for each piece: two from the
    // wrapped upload and four around the hole, 136 bytes in all.
    EXPECT_EQ(payload.size(), 24u + 20 * 2 + 12 * (2 + 4));
    EXPECT_EQ(std::memcmp(payload.data(), "HDT1", 4), 0);
    EXPECT_EQ(hashes_validate_tracking(payload.data(), payload.size()), 1);

    HashesIniPack other;
    ASSERT_EQ(hashes_restore_tracking(&other, payload.data(), payload.size()), 1);
    // Ids 1 to 3 were used. The counter is saved by itself, so it survives although record 3 is
    // gone.
    EXPECT_EQ(other.next_id, 4u);
    ASSERT_EQ(other.records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(other.records[i].id, pack->records[i].id);
        EXPECT_EQ(other.records[i].crc, pack->records[i].crc);
        EXPECT_EQ(pieces_of(other.records[i]), pieces_of(pack->records[i]));
    }
    EXPECT_EQ(other.by_id.size(), 2u);
    // The restored index answers writes as the original does.
    hashes_invalidate_rect(&other, 0, 0, 1024, 100);
    EXPECT_EQ(other.records.size(), 1u);

    HashesIniPack empty;
    u8* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(hashes_save_tracking(&empty, &data, &size), 1);
    EXPECT_EQ(size, 24u);
    std::free(data);
    // `data` still holds the freed address here. The failing call has to set it to null, which the
    // next line checks.
    EXPECT_EQ(hashes_save_tracking(nullptr, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
}

// A payload of one record (id 1, 8 x 8) whose pieces are given, next_id 2.
std::vector<u8> payload_with(std::vector<std::vector<u16>> records, u32 next_id = 3) {
    // Built byte by byte, low byte first, so that a test can write payloads the saver would not
    // produce.
    std::vector<u8> out;
    auto u32v = [&](u32 v) {
        for (int i = 0; i < 4; ++i) out.push_back((u8)(v >> (8 * i)));
    };
    auto u16v = [&](u32 v) {
        out.push_back((u8)v);
        out.push_back((u8)(v >> 8));
    };
    // Low byte first this reads "HDT1". The six words fill the 24-byte header, with the version at
    // byte 4 and the reserved word at byte 20, the two bytes patched by
    // MalformedPayloadsAreRefused.
    u32v(0x31544448);
    u32v(1);
    u32v(next_id);
    u32v(0);
    u32v((u32)records.size());
    u32v(0);
    for (const auto& r : records) {   // id, then groups of six halfwords
        u32v(r[0]);
        u32v(0);
        u32v(0xCAFE);
        u16v(8);
        u16v(8);
        // The id is left out of the count: 13 values are an id and 12 halfwords, so two pieces. A
        // lone id gives a record with no pieces.
        u32v((u32)(r.size() - 1) / 6);
        for (size_t i = 1; i < r.size(); ++i) u16v(r[i]);
    }
    return out;
}

TEST_F(HashesTracking, MalformedPayloadsAreRefused) {
    upload(5, 5, 2, 2);
    const std::vector<u8> before = save();
    // Must be valid itself, since several cases are this payload with one change. Record 1 is an 8
    // x 8 upload cut into two halves of 4 rows.
    const std::vector<u8> good = payload_with({{1, 0, 0, 8, 4, 0, 0, 0, 4, 8, 4, 0, 4}, {2, 100, 0, 8, 8, 0, 0}});
    ASSERT_EQ(hashes_validate_tracking(good.data(), good.size()), 1);
    std::vector<u8> extra = good;
    extra.push_back(0);
    std::vector<u8> version = good;
    version[4] = 2;
    std::vector<u8> reserved = good;
    reserved[20] = 1;
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    };
    // Each case breaks one rule. For example, the overlapping pieces share row 3, x 1020 + 8 ends
    // at 1028, and src_x 1 + 8 reaches 9 in an upload 8 wide.
    const Case cases[] = {
        {"duplicate id", payload_with({{1, 0, 0, 8, 8, 0, 0}, {1, 100, 0, 8, 8, 0, 0}})},
        {"overlapping pieces", payload_with({{1, 0, 0, 8, 4, 0, 0, 0, 3, 8, 5, 0, 3}})},
        {"one byte too many", extra},
        {"id equal to next_id", payload_with({{1, 0, 0, 8, 8, 0, 0}, {3, 100, 0, 8, 8, 0, 0}})},
        {"id 0", payload_with({{0, 0, 0, 8, 8, 0, 0}})},
        {"no pieces", payload_with({{1}})},
        {"piece past the right edge", payload_with({{1, 1020, 0, 8, 8, 0, 0}})},
        {"piece outside its upload", payload_with({{1, 0, 0, 8, 8, 1, 0}})},
        {"empty piece", payload_with({{1, 0, 0, 0, 8, 0, 0}})},
        {"next_id 0", payload_with({}, 0)},
        {"version", version},
        {"reserved", reserved},
        {"truncated", std::vector<u8>(good.begin(), good.end() - 1)},
        {"short header", std::vector<u8>(good.begin(), good.begin() + 20)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hashes_validate_tracking(c.bytes.data(), c.bytes.size()), 0) << c.what;
        EXPECT_EQ(hashes_restore_tracking(pack.get(), c.bytes.data(), c.bytes.size()), 0) << c.what;
    }
    // The pack had an upload of its own, so this shows that a refused restore leaves the existing
    // tracking whole.
    EXPECT_EQ(save(), before);
    EXPECT_EQ(hashes_restore_tracking(nullptr, good.data(), good.size()), 0);
    EXPECT_EQ(hashes_validate_tracking(nullptr, 0), 0);
}

TEST_F(HashesTracking, BlobFitsOnlyTheSamePackAndVram) {
    std::vector<u16> vram(1024 * 512, 0x1111);
    upload(64, 0, 16, 16);
    pack->pack_identity = 0x1234;
    u8* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(hashes_save_blob(pack.get(), vram.data(), &data, &size), 1);
    const std::vector<u8> blob(data, data + size);
    std::free(data);
    EXPECT_EQ(std::memcmp(blob.data(), "PHDR", 4), 0);
    EXPECT_EQ(blob[4], 2);
    const u32 vram_crc = crc32_halfwords(vram.data(), vram.size());
    // Compares four raw bytes, so the CRC is expected in the byte order of the host.
    EXPECT_EQ(std::memcmp(blob.data() + 8, &vram_crc, 4), 0);

    HashesIniPack other;
    other.pack_identity = 0x1234;
    // Flipping the same bit again below puts VRAM back, so that each refusal has one cause.
    vram[5000] ^= 1;   // one halfword changed
    EXPECT_EQ(hashes_restore_blob(&other, vram.data(), blob.data(), blob.size()), 0);
    vram[5000] ^= 1;
    other.pack_identity = 0x1235;   // another pack
    EXPECT_EQ(hashes_restore_blob(&other, vram.data(), blob.data(), blob.size()), 0);
    other.pack_identity = 0x1234;
    // One byte short of the 16 that come before the payload.
    EXPECT_EQ(hashes_restore_blob(&other, vram.data(), blob.data(), 15), 0);
    std::vector<u8> bad = blob;
    bad[16] ^= 1;   // the payload's magic
    EXPECT_EQ(hashes_restore_blob(&other, vram.data(), bad.data(), bad.size()), 0);
    // None of the refused blobs left a record behind, so the restore that follows starts from an
    // empty pack.
    EXPECT_TRUE(other.records.empty());
    EXPECT_EQ(hashes_restore_blob(&other, vram.data(), blob.data(), blob.size()), 1);
    ASSERT_EQ(other.records.size(), 1u);
    EXPECT_EQ(other.next_id, 2u);
    EXPECT_EQ(pieces_of(other.records[0]), pieces_of(pack->records[0]));
}
}  // namespace
