// Least form of the BIOS module builder: no profile is known and nothing
// is built, so no user BIOS image can become a backend. Whether the
// toolchain is ready is the toolchain room's answer.
#include "native_tier/biosmod.h"

#include <cstdio>

const char* biosmod_profile_for_crc(u32, u64) { return nullptr; }
bool biosmod_cached_module_exists(const std::string&, const std::string&) { return false; }

const BiosBackend* biosmod_backend_for_bios(const std::string&, const std::string&, bool, char* error,
                                            size_t error_size) {
    if (error && error_size) std::snprintf(error, error_size, "%s", "this build has no BIOS module builder");
    return nullptr;
}
