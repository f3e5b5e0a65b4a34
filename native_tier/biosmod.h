// Backend modules built from a player's own BIOS image with the toolchain
// kept beside the executable.
#pragma once
#include "platform/types.h"

#include <string>

struct BiosBackend;

// The toolchain folder holds everything a build needs (false for an empty
// base directory).
bool biosmod_toolchain_ready(const std::string& base_dir);
// The shipped profile name for a 512 KiB image with this CRC-32, or null.
const char* biosmod_profile_for_crc(u32 crc, u64 size);
bool biosmod_cached_module_exists(const std::string& bios_path, const std::string& base_dir);
// The backend for the image (loaded from the cache or built now when
// allowed), or null with the reason in `error`.
const BiosBackend* biosmod_backend_for_bios(const std::string& bios_path, const std::string& base_dir, bool allow_build,
                                            char* error, size_t error_size);
