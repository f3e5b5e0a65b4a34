/*
 * Checks the CHD reading code from the bottom up: first the rebuilding of sync and parity and the
 * CRC-16, then whole CHD files. The sector tests compare with fixed bytes and with sectors from
 * the cd_sector builders. The file tests take an image and its CHD from the fixture, open the CHD,
 * and hold its hunks against the image's expected stream and its track metadata against
 * written-out texts.
 */
#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/chd/chd_cd_ecc.h"
#include "disc_audio/chd/chd_crc16.h"
#include "disc_audio/chd/chd_reader.h"
#include "tests/disc_audio/chd/chd_fixture.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace chd_test;

namespace {
std::string hex(const u8* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += d[p[i] >> 4], s += d[p[i] & 15];
    return s;
}

// At most 255 bytes go into a zeroed buffer of 256, so the text ends in a NUL whatever its length.
// An error gives "(none)", which then shows in the failed comparison.
std::string metadata_text(ChdFile* chd, u32 tag, u32 index) {
    char buf[256] = {};
    u32 len = 0;
    if (chd_get_metadata(chd, tag, index, buf, 255, &len) != CHD_OK) return "(none)";
    return std::string(buf);
}
}  // namespace

// Sync and parity rebuilt by the codec path must match published test
// sectors and the image writer's sectors.
TEST(ChdSector, ParityMatchesReferenceSectors) {
    // `p` and `q` are the first 8 bytes of the parity at 2076 and 2248. `edc_at` follows the user
    // data: 16 + 2048 = 2064 in Mode 1, 24 + 2048 = 2072 in Mode 2 Form 1.
    struct Case { const char* what; bool mode2; u32 lba; u8 sub[4]; bool ramp;
                  u32 edc_at; const char* edc; const char* p; const char* q; };
    const Case cases[] = {
        {"mode 1 zeros", false, 0, {}, false, 2064, "c513682b", "00f700f500000000", "0041000000000000"},
        {"mode 2 form 1 zeros", true, 0, {0, 0, 8, 0}, false, 2072, "0b888194", "000000000000fb00", "0000000000000000"},
        {"mode 1 ramp", false, 16, {}, true, 2064, "5e935192", "421328942172d586", "46e94486f12ae20b"},
        {"mode 2 form 1 ramp", true, 16, {1, 2, 8, 0}, true, 2072, "dbcb28e5", "59ff7fd95df93f62", "13fd68aa3fe400e9"},
    };
    for (const Case& c : cases) {
        u8 user[2048], s[SECTOR];
        for (int i = 0; i < 2048; ++i) user[i] = c.ramp ? u8(i) : 0;
        if (c.mode2) {
            cd_sector_build_mode2_form1(s, c.lba, c.sub, user);
        } else {
            cd_sector_build_mode1(s, c.lba, user);
        }
        EXPECT_EQ(hex(s + c.edc_at, 4), c.edc) << c.what;
        EXPECT_EQ(hex(s + 2076, 8), c.p) << c.what;
        EXPECT_EQ(hex(s + 2248, 8), c.q) << c.what;
        // Stripping sync and parity and rebuilding them gives the sector back.
        {
            u8 t[SECTOR];
            std::memcpy(t, s, SECTOR);
            // The 12 sync bytes and 276 parity bytes go; header, subheader, user data and EDC
            // stay, since the rebuild has only the sector itself to work from.
            std::memset(t, 0, 12);
            std::memset(t + 2076, 0, SECTOR - 2076);
            chd_cd_rebuild_sync_and_ecc(t);
            EXPECT_EQ(std::memcmp(t, s, SECTOR), 0) << c.what;
        }
    }
}

// Pseudo-random user data in both modes, odd rounds in Mode 2 Form 1. The stripped areas hold 0xAA
// and 0x55 instead of zeros, so a parity byte that should be zero must really be written.
TEST(ChdSector, RebuiltParityMatchesTheImageWriter) {
    u32 seed = 99;
    for (u32 i = 0; i < 64; ++i) {
        u8 user[2048], s[SECTOR], t[SECTOR];
        for (u8& b : user) b = u8((seed = seed * 1664525u + 1013904223u) >> 24);
        const u8 sub[4] = {u8(i), 1, 8, 0};
        if (i & 1) {
            cd_sector_build_mode2_form1(s, 1000 + i, sub, user);
        } else {
            cd_sector_build_mode1(s, 1000 + i, user);
        }
        std::memcpy(t, s, SECTOR);
        std::memset(t, 0xAA, 12);
        std::memset(t + 2076, 0x55, SECTOR - 2076);
        chd_cd_rebuild_sync_and_ecc(t);
        ASSERT_EQ(std::memcmp(t, s, SECTOR), 0) << "sector " << i;
    }
}

TEST(ChdSector, Crc16IsTheCcittForm) {
    // The well-known check value of this form; the empty input below gives back the starting
    // value.
    EXPECT_EQ(chd_crc16("123456789", 9), 0x29B1);
    EXPECT_EQ(chd_crc16("", 0), 0xFFFF);
    u8 buf[301];
    for (int i = 0; i < 301; ++i) buf[i] = u8(i * 7 + 3);
    for (size_t n : {1u, 2u, 3u, 300u, 301u}) {  // odd and even lengths agree with a bitwise form
        u32 c = 0xFFFF;
        for (size_t i = 0; i < n; ++i) {
            // One bit at a time, high bit first, with polynomial 0x1021; the mask is needed
            // because `c` is wider than 16 bits.
            c ^= u32(buf[i]) << 8;
            for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) & 0xFFFF : (c << 1) & 0xFFFF;
        }
        EXPECT_EQ(chd_crc16(buf, n), c) << n;
    }
}

// Every hunk of every image decodes to the frames of the cue's bins:
// sectors with their sync and parity, zero subcode, audio big-endian, each
// track padded to 4 frames. Covers each codec alone and together, no
// compression, hunks of 64 KiB or more (3-byte length field) and repeated
// hunks stored as references.
TEST(ChdReader, EveryHunkEqualsTheCueImage) {
    struct Case { const char* image; const char* codecs; u32 hunk_bytes; };
    // 27 is the smallest frame count that passes 64 KiB: 27 * 2448 = 66096, while 26 gives 63648.
    const Case cases[] = {
        {"mixed", "none", 0}, {"mixed", "cdlz", 0}, {"mixed", "cdzl", 0}, {"mixed", "cdfl", 0},
        {"mixed", "cdlz,cdzl,cdfl", 0}, {"mixed", "cdlz,cdzl,cdfl", 27 * FRAME},
        {"split", "none", 0}, {"split", "cdlz,cdzl,cdfl", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.codecs + " " + std::to_string(c.hunk_bytes));
        const Image& img = image(c.image);
        std::string path = chd(c.image, c.codecs, c.hunk_bytes);
        ChdFile* f = nullptr;
        std::string why;
        ASSERT_EQ(chd_open(path.c_str(), &f, &why), CHD_OK) << why;
        const ChdHeader* h = chd_get_header(f);
        EXPECT_EQ(h->version, 5u);
        // A case with 0 leaves the size to chdman, whose default is expected to be 8 frames, 19584
        // bytes.
        EXPECT_EQ(h->hunk_bytes, c.hunk_bytes ? c.hunk_bytes : 8 * FRAME);
        EXPECT_EQ(h->unit_bytes, FRAME);
        EXPECT_EQ(h->logical_bytes, img.chd_stream.size());
        std::vector<u8> want = img.chd_stream;
        // The last hunk may reach past the image, and its rest must read as zeros. "mixed" has 304
        // + 228 = 532 frames, so 67 hunks of 8 hold 536 and the last 4 are zeros.
        want.resize(size_t(h->hunk_count) * h->hunk_bytes);
        std::vector<u8> got(h->hunk_bytes);
        for (u32 n = 0; n < h->hunk_count; ++n) {
            ASSERT_EQ(chd_read_hunk(f, n, got.data()), CHD_OK) << "hunk " << n;
            ASSERT_EQ(std::memcmp(got.data(), want.data() + size_t(n) * h->hunk_bytes, h->hunk_bytes), 0) << "hunk " << n;
        }
        // Backwards as well: no state from the previous hunk is needed.
        for (u32 n = h->hunk_count; n-- > 0;) {
            ASSERT_EQ(chd_read_hunk(f, n, got.data()), CHD_OK) << "hunk " << n;
            ASSERT_EQ(std::memcmp(got.data(), want.data() + size_t(n) * h->hunk_bytes, h->hunk_bytes), 0) << "hunk " << n;
        }
        EXPECT_EQ(chd_read_hunk(f, h->hunk_count, got.data()), CHD_ERR_HUNK_RANGE);
        chd_close(f);
    }
}

// The two kinds of pregap differ in the text: the INDEX 00 frames of "mixed" are stored, so FRAMES
// counts them (24 + 203 = 227) and PGTYPE starts with V; the PREGAP of "split" is not stored, so
// FRAMES stays 101.
TEST(ChdReader, TrackMetadataByTagAndIndex) {
    struct Case { const char* image; const char* track1; const char* track2; };
    const Case cases[] = {
        {"mixed", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:301 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
                  "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:227 PREGAP:24 PGTYPE:VAUDIO PGSUB:NONE POSTGAP:0"},
        {"split", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:150 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
                  "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:101 PREGAP:150 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
    };
    for (const Case& c : cases) {
        ChdFile* f = nullptr;
        ASSERT_EQ(chd_open(chd(c.image, "cdlz,cdzl,cdfl").c_str(), &f), CHD_OK);
        EXPECT_EQ(metadata_text(f, chd_tag("CHT2"), 0), c.track1);
        EXPECT_EQ(metadata_text(f, chd_tag("CHT2"), 1), c.track2);
        // Shorter than the text: the call must still succeed, fill these 8 bytes and report the
        // full stored length.
        char small[8];
        u32 len = 0;
        EXPECT_EQ(chd_get_metadata(f, chd_tag("CHT2"), 1, small, sizeof small, &len), CHD_OK);
        EXPECT_EQ(len, std::strlen(c.track2) + 1);  // the stored text ends with its NUL
        EXPECT_EQ(std::memcmp(small, "TRACK:2 ", 8), 0);
        // Two tracks take indexes 0 and 1, so 2 is the first one past the list; the older tag has
        // no entry even at 0.
        EXPECT_EQ(chd_get_metadata(f, chd_tag("CHT2"), 2, small, sizeof small, &len), CHD_ERR_METADATA_NOT_FOUND);
        EXPECT_EQ(chd_get_metadata(f, chd_tag("CHTR"), 0, small, sizeof small, &len), CHD_ERR_METADATA_NOT_FOUND);
        chd_close(f);
    }
}
