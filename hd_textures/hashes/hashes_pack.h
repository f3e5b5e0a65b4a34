// The Hashes.ini texture pack: a folder of PNG images named
// "<texture crc>-<palette crc>.png" (hexadecimal CRC-32 values) with an
// optional Hashes.ini of key=value lines. The pack tracks every CPU-to-VRAM
// upload by its CRC-32 and the parts of it still showing in VRAM, answers
// which image replaces the texture area a draw samples, and decodes images
// on a worker thread of its own. Every entry point takes a null pack and
// then does nothing (answering 0, or -1 where stated).
#pragma once
#include "hd_textures/tracking/tracking_types.h"

#include <cstddef>

struct HashesIniPack;

struct HashesIniStats {
    const char* root_text;   // the resolved root folder
    const char* dir_text;    // the folder the images are in
    u64 file_count;          // numeric PNGs, duplicates included
    u64 replacements;        // keys minus ambiguous ones
    u64 ambiguous;           // keys more than one file claims
    u64 ini_count;           // distinct keys Hashes.ini gives values for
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

// 1 with a new pack in *out, else 0 with the reason in error_text. An empty
// path stands for CORVANE_HD_TEXTURE_ROOT.
int load_hashes_ini_pack(const char* path, HashesIniPack** out, char* error_text, size_t error_size);
// Stops the decode worker and frees; null is fine.
void free_hashes_ini_pack(HashesIniPack* pack);
void hashes_pack_stats(const HashesIniPack* pack, HashesIniStats* out);
// FNV-1a of the pack's sorted keys; never 0 for a pack, 0 for null.
u32 hashes_pack_identity(const HashesIniPack* pack);

void hashes_invalidate_rect(HashesIniPack* pack, i32 x, i32 y, i32 w, i32 h);
// 1 when recorded; *crc_out gets the CRC-32 of the halfwords (0 when not recorded).
int hashes_record_upload(HashesIniPack* pack, i32 x, i32 y, i32 w, i32 h, const u16* halfwords, size_t count,
                         u32* crc_out);
void hashes_reset_tracking(HashesIniPack* pack);
int hashes_knows_texture_crc(const HashesIniPack* pack, u32 crc);
u32 crc32_halfwords(const u16* halfwords, size_t count);
// A heap payload ("HDT1", freed with std::free) of the pack's upload
// tracking; 0 and nothing when a record is inconsistent.
int hashes_save_tracking(const HashesIniPack* pack, u8** data_out, size_t* size_out);
// 1 when the payload passes every check of a restore.
int hashes_validate_tracking(const u8* payload, size_t size);
// 1 when the payload was valid and replaced the tracking; else unchanged.
int hashes_restore_tracking(HashesIniPack* pack, const u8* payload, size_t size);
// The save-state blob ("PHDR"): the payload headed by the CRC-32 of the
// 1024 x 512 halfwords of `vram` and the pack's identity. Restoring answers
// 0, changing nothing, unless the blob was made by the same pack over the
// same VRAM content.
int hashes_save_blob(const HashesIniPack* pack, const u16* vram, u8** data_out, size_t* size_out);
int hashes_restore_blob(HashesIniPack* pack, const u16* vram, const u8* blob, size_t size);

// -1 for a bad query; 0 no match; 1 exactly one covering upload with a
// known key (result filled); 2 an ambiguous key or several uploads.
int hashes_lookup(HashesIniPack* pack, const TextureQuery* query, HashesLookupResult* result);
// 1 ready; 0 queued, decoding or the queue full; -1 unknown, ambiguous or
// failed key (also when the worker cannot start). Never waits.
int hashes_request_decode(HashesIniPack* pack, u32 texture_crc, u32 palette_crc);
// 1 with the view filled; 0 not ready; -1 failed.
int hashes_get_decoded(HashesIniPack* pack, u32 texture_crc, u32 palette_crc, DecodedView* view);
void hashes_release_view(DecodedView* view);
