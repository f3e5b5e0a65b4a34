/*
 * Computes the digest that identifies a disc image or executable, choosing the method by the
 * extension of the resolved mount path. A CHD is hashed over its decoded sectors, so its digest
 * does not depend on how the container was compressed; other images are hashed as a plain file.
 */
#include "mod_runtime/launch/modrt_fingerprint.h"

#include "disc_audio/disc/disc_image.h"
#include "disc_audio/disc/disc_mount.h"
#include "platform/hash_sha256.h"

#include <filesystem>
#include <vector>

// Only the path's extension is lowered, so `ext` must be given in lower case with its dot:
// "GAME.CHD" matches ".chd" but would not match ".CHD".
bool modrt_has_extension(const std::string& path, const char* ext) {
    std::string e = std::filesystem::path(path).extension().string();
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return e == ext;
}

namespace {
bool fail(std::string text, std::string* error_out) {
    if (error_out) *error_out = std::move(text);
    return false;
}

// Feeds every raw sector below the lead-out; the disc reader decodes the
// CHD hunks, which is where the time goes.
bool hash_chd(const std::string& path, u8 digest[32], std::string* error_out) {
    DiscImage image;
    disc_image_init(&image);
    if (!disc_image_open(&image, path)) {
        // The image is destroyed on each way out, a failed open included.
        disc_image_destroy(&image);
        return fail("cannot decode image fingerprint: " + path, error_out);
    }
    Sha256Context ctx;
    sha256_init(&ctx);
    std::vector<u8> sector(2352);
    const u32 leadout = disc_image_leadout_lba(&image);
    for (u32 lba = 0; lba < leadout; ++lba) {
        if (!disc_image_read_raw_sector(&image, lba, sector.data())) {
            disc_image_destroy(&image);
            return fail("cannot finish decoding image fingerprint: " + path, error_out);
        }
        sha256_update(&ctx, sector.data(), sector.size());
    }
    sha256_final(&ctx, digest);
    disc_image_destroy(&image);
    return true;
}
}  // namespace

bool modrt_fingerprint_disc(const std::string& path, std::string* hex_out, std::string* error_out) {
    // Cleared first, so a failure part-way cannot leave an older digest with the caller.
    hex_out->clear();
    if (path.empty()) return true;
    const DiscMountPlan mount = cue_resolve_mount_path(path);
    u8 digest[32];
    if (modrt_has_extension(mount.mount_path, ".chd")) {
        if (!hash_chd(mount.mount_path, digest, error_out)) return false;
    } else {
        // Result 1 is reported as a file that could not be fingerprinted at all, other non-zero
        // results as a hash that broke off.
        switch (sha256_hash_file(mount.data_path, digest)) {
        case 0:
            break;
        case 1:
            return fail("cannot fingerprint image: " + mount.data_path, error_out);
        default:
            return fail("cannot finish fingerprinting image: " + mount.data_path, error_out);
        }
    }
    *hex_out = sha256_hex(digest);
    return true;
}
