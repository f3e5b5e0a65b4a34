// Whole-file reads of package files (overlay payloads and the like).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/types.h"

namespace CorvaneV4 {

// The largest file read whole: 256 MiB.
constexpr u64 MOD_READ_FILE_LIMIT = 268435456;

// Reads the whole file as raw bytes into `bytes`. False with the error text
// (when `error` is not null) "cannot open <path>" (also for anything that
// is not a regular file), "archive is too large" (over the limit) or
// "cannot read <path>". An empty file answers true with no bytes.
bool mod_read_file(const std::filesystem::path& path, std::vector<u8>& bytes, std::string* error);

}  // namespace CorvaneV4
