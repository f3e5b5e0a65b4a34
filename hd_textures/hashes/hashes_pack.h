// The Hashes.ini texture pack as the session uses it: loading, its counts,
// upload tracking by CRC-32 and the draw-time lookup with its decode
// worker. Least forms until that kind is built: no Hashes.ini pack ever
// loads, so the session always works with the config.yaml kind.
#pragma once
#include "hd_textures/tracking/tracking_types.h"

#include <cstddef>

struct HashesIniPack;

struct HashesIniStats {
    u64 replacements;
    u64 ambiguous;
};

struct HashesLookupResult {
    u32 texture_crc, palette_crc;
    const char* image_path;
    const char* ini_value;
    u64 upload_id;
    u16 upload_width, upload_height;   // halfwords and rows
    u16 src_x, src_y;                  // the sampled area's first halfword inside the upload
};

// Borrowed decoded pixels; a zeroed view holds nothing.
struct DecodedView {
    const u8* rgba;
    i32 width, height;
    i32 row_bytes;
    void* holder;
};

// 1 with a new pack in *out, else 0 with the reason in error_text.
int load_hashes_ini_pack(const char* path, HashesIniPack** out, char* error_text, size_t error_size);
// Stops the decode worker and frees; null is fine.
void free_hashes_ini_pack(HashesIniPack* pack);
void hashes_pack_stats(const HashesIniPack* pack, HashesIniStats* out);

void hashes_invalidate_rect(HashesIniPack* pack, i32 x, i32 y, i32 w, i32 h);
// 1 when recorded; *crc_out gets the CRC-32 of the halfwords (0 when not recorded).
int hashes_record_upload(HashesIniPack* pack, i32 x, i32 y, i32 w, i32 h, const u16* halfwords, size_t count,
                         u32* crc_out);
void hashes_reset_tracking(HashesIniPack* pack);
int hashes_knows_texture_crc(const HashesIniPack* pack, u32 crc);
u32 crc32_halfwords(const u16* halfwords, size_t count);
// A heap payload (std::free) of the pack's upload tracking.
int hashes_save_tracking(const HashesIniPack* pack, u8** data_out, size_t* size_out);
int hashes_restore_tracking(HashesIniPack* pack, const u8* payload, size_t size);

// 1: exactly one covering upload with a known key (result filled).
int hashes_lookup(HashesIniPack* pack, const TextureQuery* query, HashesLookupResult* result);
int hashes_request_decode(HashesIniPack* pack, u32 texture_crc, u32 palette_crc);
int hashes_get_decoded(HashesIniPack* pack, u32 texture_crc, u32 palette_crc, DecodedView* view);
void hashes_release_view(DecodedView* view);
