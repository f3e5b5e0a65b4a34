// The upload tracking as the blob a save-state slot keeps beside its
// state: "PHDR", version 2, the CRC-32 of the whole VRAM and the pack's
// identity, then the tracking payload. A blob fits only the same pack over
// the same VRAM content.
#include "hd_textures/hashes/hashes_internal.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr u32 k_blob_magic = 0x52444850;   // "PHDR"
constexpr u32 k_blob_version = 2;
constexpr size_t k_blob_header = 16;
constexpr size_t k_vram_halfwords = 1024 * 512;

u32 get_u32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
void set_u32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = (u8)(v >> (8 * i));
}
}  // namespace

int hashes_save_blob(const HashesIniPack* pack, const u16* vram, u8** data_out, size_t* size_out) {
    if (data_out) *data_out = nullptr;
    if (size_out) *size_out = 0;
    if (!pack || !vram || !data_out || !size_out) return 0;
    u8* payload = nullptr;
    size_t size = 0;
    if (!hashes_save_tracking(pack, &payload, &size)) return 0;
    u8* blob = (u8*)std::malloc(size + k_blob_header);
    if (blob) {
        set_u32(blob, k_blob_magic);
        set_u32(blob + 4, k_blob_version);
        set_u32(blob + 8, crc32_halfwords(vram, k_vram_halfwords));
        set_u32(blob + 12, hashes_pack_identity(pack));
        std::memcpy(blob + k_blob_header, payload, size);
    }
    std::free(payload);
    if (!blob) return 0;
    *data_out = blob;
    *size_out = size + k_blob_header;
    return 1;
}

int hashes_restore_blob(HashesIniPack* pack, const u16* vram, const u8* blob, size_t size) {
    if (!blob || size < k_blob_header || !pack || !vram) return 0;
    if (get_u32(blob) != k_blob_magic || get_u32(blob + 4) != k_blob_version) return 0;
    if (get_u32(blob + 12) != hashes_pack_identity(pack)) return 0;
    if (get_u32(blob + 8) != crc32_halfwords(vram, k_vram_halfwords)) return 0;
    return hashes_restore_tracking(pack, blob + k_blob_header, size - k_blob_header);
}
