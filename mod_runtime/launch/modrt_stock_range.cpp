// The stock disc bytes under an overlay, hashed one sector-sized chunk at
// a time: from a CHD through the disc reader, otherwise from the source
// file, converting user-data offsets to raw file positions when the image
// holds 2352-byte sectors.
#include "disc_audio/disc/disc_image.h"
#include "mod_runtime/launch/derived_cue.h"
#include "mod_runtime/launch/modrt_commit.h"
#include "mod_runtime/launch/modrt_fingerprint.h"
#include "platform/hash_sha256.h"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace CorvaneV4;

namespace {
bool fail(std::string text, std::string* error) {
    *error = std::move(text);
    return false;
}

// Walks the range sector by sector, hashing only the part inside it. User offset 5000 with 3000
// bytes starts in LBA 2 at byte 904 and takes 1144 bytes, then the remaining 1856 from the start
// of LBA 3.
bool hash_chd_range(const std::string& path, u32 target, u64 position, u64 remaining, Sha256Context* ctx,
                    std::string* error) {
    DiscImage image;
    disc_image_init(&image);
    if (!disc_image_open(&image, path)) {
        disc_image_destroy(&image);
        return fail("cannot open stock CHD range: " + path, error);
    }
    const u64 size = target == PLAN_TARGET_DISC_RAW ? 2352 : 2048;
    u8 sector[2352];
    bool ok = true;
    while (remaining > 0) {
        const u64 lba = position / size, inside = position % size;
        // Compared as 64-bit before the casts below, so a huge offset is refused instead of
        // wrapping to a valid LBA.
        if (lba >= disc_image_leadout_lba(&image)) {
            ok = fail("overlay expected range exceeds stock CHD", error);
            break;
        }
        const bool read = target == PLAN_TARGET_DISC_RAW ? disc_image_read_raw_sector(&image, (u32)lba, sector)
                                                         : disc_image_read_user_sector(&image, (u32)lba, sector);
        if (!read) {
            ok = fail("cannot decode stock CHD overlay range", error);
            break;
        }
        const u64 chunk = std::min(size - inside, remaining);
        sha256_update(ctx, sector + inside, chunk);
        position += chunk;
        remaining -= chunk;
    }
    disc_image_destroy(&image);
    return ok;
}

// Lets unique_ptr close the file on every early return of hash_file_range.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Hashes the range from the image's source file, which for a cue sheet is its first file. Raw
// offsets, and user offsets in an image of 2048-byte sectors, are file positions already; only
// user offsets on 2352-byte sectors need converting.
bool hash_file_range(const std::string& stock_path, u32 target, u64 position, u64 remaining, Sha256Context* ctx,
                     std::string* error) {
    std::string source;
    if (!derived_cue_first_file(stock_path, &source, error)) return false;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(source.c_str(), "rb"));
    if (!f) return fail("cannot open stock image range: " + source, error);
    if (fseeko(f.get(), 0, SEEK_END) != 0) return fail("cannot size stock image: " + source, error);
    const off_t end = ftello(f.get());
    if (end < 0) return fail("cannot size stock image: " + source, error);
    const u64 file_size = (u64)end;
    bool raw = false;
    // The layout matters only for user data, so a raw range does not depend on the probe.
    if (target == PLAN_TARGET_DISC_USER && !disc_image_probe_layout(stock_path, &raw))
        return fail("cannot determine stock image sector geometry: " + stock_path, error);
    const bool user_on_raw = target == PLAN_TARGET_DISC_USER && raw;
    u8 buffer[2048];
    while (remaining > 0) {
        u64 file_pos = position, chunk = std::min<u64>(remaining, 2048);
        if (user_on_raw) {
            // Each raw sector has 24 bytes ahead of its user data. User offset 5000 is byte 904 of
            // sector 2, so the file position is 904 + 2 * 2352 + 24 = 5632.
            file_pos = (position & 0x7FF) + (position >> 11) * 2352 + 24;
            // Stops at the end of the sector's user data, 1144 bytes on in that example; reading
            // further would hash the bytes between two sectors' user data.
            chunk = std::min<u64>(chunk, 2048 - (position & 0x7FF));
        }
        // Checked per chunk against the converted position, since the file size counts raw bytes
        // and not user bytes.
        if (file_size < file_pos + chunk) return fail("overlay expected range exceeds stock image", error);
        if (fseeko(f.get(), (off_t)file_pos, SEEK_SET) != 0 || std::fread(buffer, 1, chunk, f.get()) != chunk)
            return fail("cannot read stock image overlay range", error);
        sha256_update(ctx, buffer, chunk);
        position += chunk;
        remaining -= chunk;
    }
    return true;
}
}  // namespace

// Both readers feed one hash context in disc order, so the digest does not depend on how the range
// was cut into chunks. *hex is written only on success.
bool modrt_hash_stock_range(const std::string& stock_path, u32 target, u64 offset, u64 length, std::string* hex,
                            std::string* error) {
    Sha256Context ctx;
    sha256_init(&ctx);
    const bool ok = modrt_has_extension(stock_path, ".chd") ? hash_chd_range(stock_path, target, offset, length, &ctx, error)
                                                            : hash_file_range(stock_path, target, offset, length, &ctx, error);
    if (!ok) return false;
    u8 digest[32];
    sha256_final(&ctx, digest);
    *hex = sha256_hex(digest);
    return true;
}
