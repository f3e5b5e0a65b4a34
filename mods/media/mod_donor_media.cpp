// Donor media are checked against the manifest's exact size and digest, so
// a wrong or damaged medium never reaches a feature. A disc is read through
// the disc layer (cue sheets, raw and cooked images, CHD) as the 2048-byte
// sectors of its data track, so the same volume hashes alike in every
// image form.
#include "mods/media/mod_donor_media.h"

#include <cstring>
#include <fstream>
#include <exception>
#include <system_error>

#include "disc_audio/disc/disc_image.h"
#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

namespace {
constexpr u64 k_n64_rom_limit = 67108864;
constexpr u32 k_sector = 2048;
constexpr u32 k_raw_sector = 2352;

// Returns false in every case, so a check can report and leave in one `return fail(...)`. With a
// null `reason` the text is dropped and the result is the same.
bool fail(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

// Destroys the image on each way out of read_disc, including a failed open and an exception thrown
// while the buffer grows.
struct DiscCloser {
    DiscImage* image;
    ~DiscCloser() { disc_image_destroy(image); }
};

// Fills `bytes` with the whole file and puts a ROM into big-endian order before the caller takes
// the digest, so all three byte orders of one ROM give the same digest.
bool read_file(const std::filesystem::path& path, const std::string& format, u64 size, std::vector<u8>& bytes,
               std::string* reason) {
    std::error_code ec;
    const u64 actual = std::filesystem::file_size(path, ec);
    if (ec) return fail(reason, ec.message());
    // Comparing sizes before the resize means the buffer only ever grows to a size the caller has
    // already limited.
    if (actual != size) return fail(reason, "donor file size does not match");
    const bool rom = format == "n64-rom";
    // At least 64 bytes makes the four header reads below valid, and a multiple of 4 keeps every
    // `i + 3` of the word swap inside the buffer.
    if (rom && (size < 64 || size > k_n64_rom_limit || size % 4 != 0)) return fail(reason, "invalid N64 ROM size");
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(reason, "cannot read complete donor file");
    bytes.resize(size_t(size));
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // The file may have changed since its size was taken: a short count catches a shrunken file,
    // and the peek past the last byte catches a grown one.
    if (u64(file.gcount()) != size || file.peek() != std::char_traits<char>::eof())
        return fail(reason, "cannot read complete donor file");
    if (!rom) return true;
    const u8* b = bytes.data();
    if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) return true;
    // Bytes swapped in pairs: 37 80 40 12 becomes 80 37 12 40.
    if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
        for (size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        return true;
    }
    // Words stored in reverse: exchanging the outer and the inner bytes turns 40 12 37 80 into 80
    // 37 12 40.
    if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
        for (size_t i = 0; i < bytes.size(); i += 4) {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
        return true;
    }
    return fail(reason, "unrecognized N64 ROM byte order");
}

// The 2048 data bytes of one sector: from the raw sector by its mode when
// the image has raw sectors, else the image's own user data.
bool read_volume_sector(DiscImage* image, u32 lba, u8* dst, std::string* reason) {
    u8 raw[k_raw_sector];
    if (disc_image_read_raw_sector(image, lba, raw)) {
        // A raw sector starts with 12 sync bytes and a 3-byte address, so the mode is byte 15.
        // Mode 1 data follows at 16; mode 2 has an 8-byte subheader first, so its data starts at
        // 24.
        const u8 mode = raw[15];
        if (mode != 1 && mode != 2) return fail(reason, "donor volume contains a non-data sector");
        std::memcpy(dst, raw + (mode == 1 ? 16 : 24), k_sector);
        return true;
    }
    if (!disc_image_read_user_sector(image, lba, dst)) return fail(reason, "cannot read donor volume sector");
    return true;
}

// ISO9660 stores such numbers twice, little-endian and then big-endian. These two read one copy
// each, so the caller can require that both agree.
u32 both_endian_low(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
u32 both_endian_high(const u8* p) { return u32(p[3]) | u32(p[2]) << 8 | u32(p[1]) << 16 | u32(p[0]) << 24; }

// Checks the volume descriptor in sector 16 and the track layout first, and only then allocates
// and copies sectors 0 to n - 1.
bool read_disc(const std::filesystem::path& path, u64 size, std::vector<u8>& bytes, std::string* reason) {
    DiscImage image;
    disc_image_init(&image);
    DiscCloser closer{&image};
    if (!disc_image_open(&image, path.string())) return fail(reason, "cannot open donor disc");
    u8 pvd[k_sector];
    if (!read_volume_sector(&image, 16, pvd, reason)) return false;
    // The block size 2048 (0x0800) in both byte orders: 00 08, then 08 00.
    static constexpr u8 k_block_size[4] = {0x00, 0x08, 0x08, 0x00};
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1 ||
        std::memcmp(pvd + 128, k_block_size, 4) != 0)
        return fail(reason, "donor disc is not a 2048-byte ISO9660 volume");
    // `n` is the sector where the data track ends: the start of track 2's pregap, or the lead-out
    // when there is no second track.
    const u32 n = disc_image_track_count(&image) >= 2 ? disc_image_track_pregap(&image, 2)
                                                       : disc_image_leadout_lba(&image);
    const u32 volume = both_endian_low(pvd + 80);
    // Track 1 must start at sector 0 for `n` to be its length too. The volume may claim more
    // sectors than the track has, but not fewer. The product is taken in 64 bits so that a large
    // `n` cannot wrap to a matching size.
    if (disc_image_track_is_audio(&image, 1) || disc_image_track_start_lba(&image, 1) != 0 ||
        volume != both_endian_high(pvd + 84) || volume < n || n < 17 || u64(n) * k_sector != size)
        return fail(reason, "donor data-track size does not match");
    bytes.resize(size_t(size));
    for (u32 lba = 0; lba < n; ++lba)
        if (!read_volume_sector(&image, lba, bytes.data() + u64(lba) * k_sector, reason)) return false;
    return true;
}
}  // namespace

bool mod_load_donor_media(const std::filesystem::path& path, const std::string& format, u64 expected_size,
                          const std::string& expected_sha256, ModDonorMedia& media, std::string* reason) {
    // Cleared before any check, so no failure leaves the caller holding an earlier medium.
    media.reset();
    if (reason) reason->clear();
    if (expected_size < 1 || expected_size > MOD_DONOR_MEDIA_LIMIT || !mod_is_sha256_text(expected_sha256))
        return fail(reason, "invalid donor size or SHA-256");
    const bool file = format == "file" || format == "n64-rom";
    if (!file && format != "psx-disc") return fail(reason, "unsupported donor media format");
    // Up to 512 MiB in one buffer: running out of memory is one more
    // reason, not a crash of the launch.
    try {
        auto bytes = std::make_shared<std::vector<u8>>();
        if (file ? !read_file(path, format, expected_size, *bytes, reason)
                 : !read_disc(path, expected_size, *bytes, reason))
            return false;
        // The digest covers the normalized bytes, not the file as stored, so a manifest must
        // declare the digest of the big-endian ROM or of the 2048-byte sectors.
        if (mod_sha256_hex(*bytes) != expected_sha256) return fail(reason, "donor SHA-256 does not match");
        media = std::move(bytes);
        return true;
    } catch (const std::exception& e) {
        return fail(reason, e.what());
    }
}

}  // namespace CorvaneV4
