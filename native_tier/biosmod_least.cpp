// Least form of the BIOS module builder: no toolchain is known, so no user
// BIOS image can become a backend. The native-tier issue replaces it.
#include "native_tier/biosmod.h"

#include <cstdio>

bool biosmod_toolchain_ready(const std::string&) { return false; }
const char* biosmod_profile_for_crc(u32, u64) { return nullptr; }
bool biosmod_cached_module_exists(const std::string&, const std::string&) { return false; }

const BiosBackend* biosmod_backend_for_bios(const std::string&, const std::string&, bool, char* error,
                                            size_t error_size) {
    if (error && error_size) std::snprintf(error, error_size, "%s", "this build has no BIOS module builder");
    return nullptr;
}
