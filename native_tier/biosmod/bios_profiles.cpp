// The console models a BIOS module can be built for. Their CRC-32 values
// are those of the published 512 KiB images (public hardware
// documentation's BIOS version table). A test build adds the variant of
// the built-in BIOS image (another version text, so another CRC-32) that
// the build makes, so that start-up's module path can be run end to end.
#include "native_tier/biosmod/bios_module_build.h"

#include <cstdio>

#include "native_tier/biosmod.h"
#include "platform/hash_crc32.h"

#ifdef CORVANE_TEST_BIOS_PROFILE
// Written by the build from the variant image (guest/bios/build.cmake).
extern const BiosProfile k_test_variant_profile;
#endif

const std::vector<BiosProfile>& biosmod_profiles(void) {
    static const std::vector<BiosProfile> rows = {
        {"SCPH1001", "SCPH-1001", 0x37157331u, BIOSMOD_IMAGE_SIZE, true},   // 2.2 12/04/95 A
        {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, BIOSMOD_IMAGE_SIZE, true},   // 3.0 09/09/96 J
        {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, BIOSMOD_IMAGE_SIZE, true},   // 3.0 11/18/96 A
        {"SCPH5552", "SCPH-5552", 0xD786F0B9u, BIOSMOD_IMAGE_SIZE, true},   // 3.0 01/06/97 E
#ifdef CORVANE_TEST_BIOS_PROFILE
        k_test_variant_profile,
#endif
    };
    return rows;
}

const BiosProfile* biosmod_profile_find(u32 crc, u64 size) {
    if (size != BIOSMOD_IMAGE_SIZE) return nullptr;
    for (const BiosProfile& p : biosmod_profiles())
        if (p.crc_known && p.size == size && p.crc32 == crc) return &p;
    return nullptr;
}

const char* biosmod_profile_for_crc(u32 crc, u64 size) {
    const BiosProfile* p = biosmod_profile_find(crc, size);
    return p ? p->name : nullptr;
}

bool biosmod_read_image_crc(const char* path, u32* crc, u32* size) {
    std::FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    std::vector<u8> bytes;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(f) : -1;
    ok = ok && length > 0 && (u64)length <= BIOSMOD_READ_LIMIT && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize((size_t)length);
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    if (!ok) return false;
    *crc = crc32_compute(bytes.data(), bytes.size());
    *size = (u32)bytes.size();
    return true;
}
