// Donor media: a file the user owns (a plain file, a Nintendo 64 ROM, or
// the data track of a PlayStation disc image) that a package resource
// declares by exact size and SHA-256. The content is loaded whole, checked,
// and shared read-only by every copy of the plan that binds it.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace CorvaneV4 {

using ModDonorMedia = std::shared_ptr<const std::vector<u8>>;

// The largest donor medium: 512 MiB.
constexpr u64 MOD_DONOR_MEDIA_LIMIT = 0x20000000;

// Loads `path` in `format` ("file", "n64-rom" or "psx-disc") and checks it
// against `expected_size` and `expected_sha256` (64 lower-case hex digits).
// `media` is emptied on entry and set only on success (an N64 ROM in
// big-endian byte order, a disc's data track as 2048-byte sectors).
// False with the reason in `reason` (when not null; emptied on entry).
bool mod_load_donor_media(const std::filesystem::path& path, const std::string& format, u64 expected_size,
                          const std::string& expected_sha256, ModDonorMedia& media, std::string* reason);

}  // namespace CorvaneV4
