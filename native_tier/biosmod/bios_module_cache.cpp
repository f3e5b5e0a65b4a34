// Finding, or building once, the module of a player's BIOS image: the
// image is matched against the profiles, its module looked up in the cache
// beside the executable (a cached module that does not load is deleted and
// built again), and the loaded module's descriptor handed back.
#include "native_tier/biosmod.h"

#include <cstdio>

#include "native_tier/biosmod/bios_module_build.h"
#include "native_tier/biosmod/bios_module_loader.h"
#include "native_tier/toolchain/toolchain.h"

namespace {

// Identifies a BIOS image by size and CRC-32, derives its module path from the matching profile,
// and returns the loaded backend or null with a message. An existing module is tried first; one
// that fails to load is removed, and a build follows only if allowed and a toolchain is found. The
// new module then goes through the same loader, with no second rebuild if it is rejected.
const BiosBackend* fail(char* error, size_t size, const char* message) {
    if (error && size > 0) std::snprintf(error, size, "%s", message);
    return nullptr;
}

}  // namespace

// Answers only whether the file is there; it is not loaded, so biosmod_backend_for_bios may still
// reject it.
bool biosmod_cached_module_exists(const std::string& bios_path, const std::string& base_dir) {
    u32 crc = 0, size = 0;
    if (!biosmod_read_image_crc(bios_path.c_str(), &crc, &size)) return false;
    const BiosProfile* profile = biosmod_profile_find(crc, size);
    char path[BIOSMOD_PATH_CAPACITY];
    // The profile is tested before its stem is used, and an empty base_dir is refused because the
    // path would then begin at "/cache/bios".
    return profile && !base_dir.empty() && biosmod_cache_path(base_dir.c_str(), profile->stem, crc, path, sizeof path) &&
           biosmod_file_exists(path);
}

const BiosBackend* biosmod_backend_for_bios(const std::string& bios_path, const std::string& base_dir, bool allow_build,
                                            char* error, size_t error_size) {
    u32 crc = 0, size = 0;
    if (!biosmod_read_image_crc(bios_path.c_str(), &crc, &size)) return fail(error, error_size, "cannot read the BIOS file");
    const BiosProfile* profile = biosmod_profile_find(crc, size);
    if (!profile) return fail(error, error_size, "no shipped profile matches this image (size/CRC)");
    char path[BIOSMOD_PATH_CAPACITY];
    if (!biosmod_cache_path(base_dir.c_str(), profile->stem, crc, path, sizeof path))
        return fail(error, error_size, "cache path too long");
    char message[256];
    if (biosmod_file_exists(path)) {
        if (const BiosBackend* backend = biosmod_load_module(path, message, sizeof message)) return backend;
        biosmod_log("cached module %s rejected: %s (rebuilding)", path, message);
        // Once the rejected file is gone, the existence check after the build cannot mistake it
        // for a new module.
        std::remove(path);
    }
    if (!allow_build) return fail(error, error_size, "no cached module for this image");
    ToolchainPaths toolchain;
    if (!biosmod_find_toolchain(base_dir.c_str(), &toolchain))
        return fail(error, error_size, "no overlay toolchain beside the executable (or no compiler)");
    biosmod_make_dirs(path);
    // The build has already put its own message in error.
    if (!biosmod_build_module(toolchain, bios_path.c_str(), profile->stem, path, error, error_size)) return nullptr;
    if (const BiosBackend* backend = biosmod_load_module(path, message, sizeof message)) return backend;
    // Room for the 31-character prefix and a message of up to 255.
    char rejected[320];
    std::snprintf(rejected, sizeof rejected, "freshly built module rejected: %s", message);
    return fail(error, error_size, rejected);
}
