// The session with a Hashes.ini pack: its summary line, the uploads it
// remembers for the restage after a state load, carrying tracking over a
// reload, the save-state blob and the replacement a draw gets.
#include "gpu/renderer/hd_port.h"
#include "hd_textures/hashes/hashes_internal.h"
#include "hd_textures/tracking/hd_tracking_blob.h"
#include "tests/hd_textures/session/session_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
constexpr u16 k_known = 0x1234;   // every halfword of a known upload

u32 crc_of(size_t count, u16 value = k_known) {
    const std::vector<u16> t(count, value);
    return crc32_halfwords(t.data(), t.size());
}

std::string pair(u32 crc) {
    char name[32];
    std::snprintf(name, sizeof name, "%08X-0.png", crc);
    return name;
}

class HashesSession : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Known: 1x1, 16x16 and 1024x256 uploads of k_known.
        for (size_t n : {1u, 256u, 1024u * 256u}) put_file(root / pair(crc_of(n)), "not an image");
        put_png(root / pair(crc_of(64 * 64, 0x7C1F)), 128, 128);
    }
    void put_png(const fs::path& p, u32 w, u32 h) {
        std::vector<u8> rgba((size_t)w * h * 4, 0xFF);
        FILE* f = std::fopen(p.string().c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_TRUE(png_write(f, rgba.data(), w, h));
        std::fclose(f);
    }
    static bool png_write(FILE* f, const u8* rgba, u32 w, u32 h);
    void known(i32 x, i32 y, i32 w, i32 h) { upload(x, y, w, h, std::vector<u16>((size_t)w * h, k_known)); }
    HashesIniPack* hashes() { return session() ? session()->hashes_pack : nullptr; }
    std::vector<u64> ids() {
        std::vector<u64> out;
        for (const UploadRecord& r : hashes()->records) out.push_back(r.id);
        return out;
    }
    static u64 rect(u64 x, u64 y, u64 w, u64 h) { return x | y << 16 | w << 32 | h << 48; }
};
}  // namespace

#include "present/png_write.h"
bool HashesSession::png_write(FILE* f, const u8* rgba, u32 w, u32 h) { return png_write_rgba(f, rgba, w, h); }

namespace {
TEST_F(HashesSession, OpensTheHashesKindAndPrintsItsCounts) {
    put_file(root / ("a" + pair(1)), "");      // not numeric: nine digits
    char again[32];
    std::snprintf(again, sizeof again, "%x-00.png", crc_of(1));
    put_file(root / again, "");   // the same key again: ambiguous
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(open(root, 1, 0), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvane: texture pack '" + root.string() + "': 3 replacements, 1 ambiguous, 0 ignored\n"),
              std::string::npos)
        << out;
    ASSERT_TRUE(hashes());
    HdTextureDiag d{};
    hd_diag(&d);
    EXPECT_EQ(d.pack_kind, 1);
    EXPECT_EQ(d.replacement_count, 3u);
}

TEST_F(HashesSession, RemembersKnownUploadsForTheRestage) {
    ASSERT_EQ(open(root, 1, 0), 1);
    known(0, 0, 1, 1);
    known(0, 0, 1, 1);   // the same rectangle once
    upload(8, 0, 1, 1, {0x4321});   // unknown: tracked, not remembered
    EXPECT_EQ(session()->upload_rects, (std::vector<u64>{rect(0, 0, 1, 1)}));
    EXPECT_EQ(hashes()->records.size(), 2u);
    for (i32 i = 1; i <= 256; ++i) known(i, 100, 1, 1);
    ASSERT_EQ(session()->upload_rects.size(), 256u);
    EXPECT_EQ(session()->upload_rects.front(), rect(1, 100, 1, 1));   // the oldest went

    // Above 0x80000 halfwords the oldest go too.
    session()->upload_rects.clear();
    known(0, 0, 1024, 256);
    known(0, 256, 1024, 256);
    EXPECT_EQ(session()->upload_rects.size(), 2u);
    known(0, 1, 16, 16);
    EXPECT_EQ(session()->upload_rects, (std::vector<u64>{rect(0, 256, 1024, 256), rect(0, 1, 16, 16)}));

    // The restage after a state load tracks the remembered rectangles that
    // still hold known texels, with new ids.
    hd_restage_after_savestate();
    ASSERT_EQ(hashes()->records.size(), 2u);
    const u64 next = hashes()->next_id;
    vram[300 * 1024 + 5] = 0;   // the big one no longer matches
    hd_restage_after_savestate();
    ASSERT_EQ(hashes()->records.size(), 1u);
    EXPECT_EQ(hashes()->records[0].width, 16);
    EXPECT_EQ(hashes()->records[0].id, next);
}

TEST_F(HashesSession, ReloadCarriesTrackingAndRememberedUploads) {
    ASSERT_EQ(open(root, 1, 0), 1);
    known(64, 64, 16, 16);
    upload(200, 0, 2, 2, {1, 2, 3, 4});
    hd_note_vram_write(70, 70, 2, 2);
    const std::vector<u64> before = ids();
    const u64 next = hashes()->next_id;
    const size_t pieces = hashes()->records[0].pieces.size();
    char text[256] = "";
    ASSERT_EQ(hd_reload_session(text, sizeof text), 1) << text;
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(hashes()->next_id, next);
    EXPECT_EQ(hashes()->records[0].pieces.size(), pieces);
    EXPECT_EQ(session()->upload_rects, (std::vector<u64>{rect(64, 64, 16, 16)}));
}

TEST_F(HashesSession, SlotBlobFitsTheSamePackAndVram) {
    ASSERT_EQ(open(root, 1, 0), 1);
    known(64, 64, 16, 16);
    upload(200, 0, 2, 2, {1, 2, 3, 4});
    u8* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(hd_save_upload_tracking(&data, &size));
    const std::vector<u8> blob(data, data + size);
    std::free(data);
    const std::vector<u64> saved = ids();

    hd_restage_after_savestate();   // what a load does first: the unknown upload is gone
    EXPECT_EQ(hashes()->records.size(), 1u);
    EXPECT_TRUE(hd_restore_upload_tracking(blob.data(), blob.size()));
    EXPECT_EQ(ids(), saved);

    vram[3] ^= 1;
    hd_restage_after_savestate();
    EXPECT_FALSE(hd_restore_upload_tracking(blob.data(), blob.size()));
    EXPECT_EQ(hashes()->records.size(), 1u);   // what the restage found stays
    vram[3] ^= 1;
    // Refused, the tracking comes back with the next upload.
    session()->upload_rects.clear();
    hd_restage_after_savestate();
    EXPECT_FALSE(hd_restore_upload_tracking(blob.data() + 1, blob.size() - 1));
    EXPECT_TRUE(hashes()->records.empty());
    known(64, 64, 16, 16);
    EXPECT_EQ(hashes()->records.size(), 1u);
    const fs::path other = root / "other";
    put_file(other / pair(crc_of(256)), "");
    ASSERT_EQ(open(other, 1, 0), 1);
    EXPECT_FALSE(hd_restore_upload_tracking(blob.data(), blob.size()));
    EXPECT_TRUE(hashes()->records.empty());

    // The config.yaml kind has no blob.
    ASSERT_EQ(open(root / "plain", 1, 0), 1);
    EXPECT_FALSE(hd_save_upload_tracking(&data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(hd_restore_upload_tracking(blob.data(), blob.size()));
}

TEST_F(HashesSession, DrawGetsTheReplacementOnceDecoded) {
    ASSERT_EQ(open(root, 1, 0), 1);
    upload(640, 0, 64, 64, std::vector<u16>(64 * 64, 0x7C1F));
    const UvBox face{16, 16, 31, 31};
    const u32 page = 10 | TEXTURE_MODE_C16 << 7;
    HdReplacement r{};
    for (int i = 0; i < 500 && !hd_lookup_replacement(page, 0, 0, &face, 0, 0, &r); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(r.holder);
    EXPECT_EQ(r.kind, HD_KIND_HASHES);
    EXPECT_EQ(std::tie(r.width, r.height), std::make_tuple(128, 128));
    EXPECT_EQ(std::tie(r.map_u0, r.map_v0, r.map_width, r.map_height), std::make_tuple(0, 0, 64, 64));
    EXPECT_EQ(r.key, (u64)crc_of(64 * 64, 0x7C1F) << 32);
    hd_release_replacement(&r);
    // A broken image stays without a replacement.
    known(0, 0, 16, 16);
    const UvBox corner{0, 0, 15, 15};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(hd_lookup_replacement(TEXTURE_MODE_C16 << 7, 0, 0, &corner, 0, 0, &r), 0);
}
}  // namespace
