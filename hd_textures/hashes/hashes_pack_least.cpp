// Least forms: no Hashes.ini pack loads, so none of the operations on one
// is ever reached with a pack; they answer as for a null pack.
#include "hd_textures/hashes/hashes_pack.h"

#include "platform/hash_crc32.h"

#include <cstdio>

// Gives the pack functions fixed answers when Hashes.ini packs are left out of the build. Loading
// fails with a null pack and a message, the tracking calls do nothing or return 0, and lookups and
// decode requests return -1. No state is kept between calls.
int load_hashes_ini_pack(const char*, HashesIniPack** out, char* error_text, size_t error_size) {
    if (out) *out = nullptr;
    if (error_text && error_size) std::snprintf(error_text, error_size, "%s", "Hashes.ini texture packs are not part of this build");
    return 0;
}

void free_hashes_ini_pack(HashesIniPack*) {}

void hashes_pack_stats(const HashesIniPack*, HashesIniStats* out) {
    if (out) *out = HashesIniStats{};
}

void hashes_invalidate_rect(HashesIniPack*, i32, i32, i32, i32) {}

int hashes_record_upload(HashesIniPack*, i32, i32, i32, i32, const u16*, size_t, u32* crc_out) {
    if (crc_out) *crc_out = 0;
    return 0;
}

void hashes_reset_tracking(HashesIniPack*) {}

int hashes_knows_texture_crc(const HashesIniPack*, u32) { return 0; }

// The CRC does not depend on a pack, so it is computed for real here, over two bytes per halfword
// in memory order.
u32 crc32_halfwords(const u16* halfwords, size_t count) { return crc32_compute(halfwords, count * sizeof(u16)); }

int hashes_save_tracking(const HashesIniPack*, u8** data_out, size_t* size_out) {
    if (data_out) *data_out = nullptr;
    if (size_out) *size_out = 0;
    return 0;
}

int hashes_restore_tracking(HashesIniPack*, const u8*, size_t) { return 0; }

int hashes_lookup(HashesIniPack*, const TextureQuery*, HashesLookupResult* result) {
    // Zeroed so the caller finds null paths rather than old values.
    if (result) *result = HashesLookupResult{};
    return -1;
}

int hashes_request_decode(HashesIniPack*, u32, u32) { return -1; }

int hashes_get_decoded(HashesIniPack*, u32, u32, DecodedView*) { return -1; }

void hashes_release_view(DecodedView* view) {
    if (view) *view = DecodedView{};
}
