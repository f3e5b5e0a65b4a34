// The upload tracking a texture pack reads back: the "HDT1" payload of a
// reload and the "PHDR" blob beside a save-state slot. Whatever the bytes,
// validating and restoring agree, an accepted payload is saved again byte
// for byte, the restored index answers writes and lookups, and a refused
// one leaves the tracking as it was.
#include "fuzz/fuzz_support.h"
#include "hd_textures/hashes/hashes_internal.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
std::vector<u8> saved(const HashesIniPack& pack) {
    u8* data = nullptr;
    size_t size = 0;
    if (!hashes_save_tracking(&pack, &data, &size)) fuzz_fail("restored tracking cannot be saved");
    std::vector<u8> out(data, data + size);
    std::free(data);
    return out;
}
}  // namespace

int fuzz_hd_tracking(const uint8_t* data, size_t size) {
    static const std::vector<u16> vram(1024 * 512);
    HashesIniPack pack;
    pack.pack_identity = 0x1234;
    const std::vector<u16> texels(16, 7);
    hashes_record_upload(&pack, 1000, 500, 4, 4, texels.data(), texels.size(), nullptr);
    const std::vector<u8> before = saved(pack);

    const int valid = hashes_validate_tracking(data, size);
    const int restored = hashes_restore_tracking(&pack, data, size);
    if (valid != restored) fuzz_fail("validating and restoring disagree");
    if (!restored) {
        if (saved(pack) != before) fuzz_fail("a refused payload changed the tracking");
    } else {
        if (saved(pack) != std::vector<u8>(data, data + size)) fuzz_fail("a restored payload is not saved back as read");
        for (const UploadRecord& r : pack.records)
            if (r.pieces.empty() || r.bounds.width <= 0 || !pack.by_id.count(r.id))
                fuzz_fail("a restored record is not indexed");
        TextureQuery q{0, 0, TEXTURE_MODE_C16, 0, 255, 0, 255, 0, 0, vram.data(), vram.size()};
        HashesLookupResult found{};
        hashes_lookup(&pack, &q, &found);
        hashes_invalidate_rect(&pack, 1000, 500, 100, 100);
        hashes_invalidate_rect(&pack, 0, 0, 512, 256);
        (void)saved(pack);
        hashes_record_upload(&pack, 0, 0, 4, 4, texels.data(), texels.size(), nullptr);
    }

    // The same bytes as a slot's blob, and headed as one made over this VRAM.
    HashesIniPack other;
    other.pack_identity = 0x1234;
    hashes_restore_blob(&other, vram.data(), data, size);
    std::vector<u8> blob(16 + size);
    const u32 head[4] = {0x52444850, 2, crc32_halfwords(vram.data(), vram.size()), 0x1234};
    std::memcpy(blob.data(), head, sizeof head);
    if (size) std::memcpy(blob.data() + 16, data, size);
    if (hashes_restore_blob(&other, vram.data(), blob.data(), blob.size()) != valid)
        fuzz_fail("a blob over the same VRAM and pack is not its payload");
    return 0;
}
