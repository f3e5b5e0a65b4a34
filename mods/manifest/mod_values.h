// The value rules every part of the mod-package code shares: ids, package-
// relative paths, semantic versions, hex byte texts, SHA-256 digest texts,
// patch value encodings, integer option texts and release channels. None
// of them throws on bad input: they answer false, null or empty.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace CorvaneV4 {

// A parsed version text: major.minor.patch, then optionally '-' and a
// pre-release text (everything after the first '-', possibly empty).
struct SemanticVersion {
    s64 major = 0;
    s64 minor = 0;
    s64 patch = 0;
    std::string prerelease;
    bool valid = false;
};

// Values of the guarded patches, by number: 0 "u8", 1 "u16le", 2 "u32le",
// 3 "mips_lui_ori_u32" (a 32-bit value split over a LUI/ORI pair).
enum ModEncoding : i32 { MOD_ENCODING_U8 = 0, MOD_ENCODING_U16LE, MOD_ENCODING_U32LE, MOD_ENCODING_MIPS_LUI_ORI_U32 };

// Release channels of packages and features.
enum ModChannel : i32 { MOD_CHANNEL_STABLE = 0, MOD_CHANNEL_EXPERIMENTAL = 1, MOD_CHANNEL_DEVELOPER = 2 };

// Ids of packages, features, options, resources and plug-ins: 1 to 96 bytes
// of a-z, 0-9, '-', '.' and '_', neither starting nor ending with '.'.
bool mod_is_valid_id(std::string_view text);
// A path inside a package: 1 to 512 bytes, not rooted, no drive, and no
// empty, "." or ".." element between the '/' or '\\' separators.
bool mod_is_safe_relative_path(std::string_view text);
// Three runs of digits (each within the signed 64-bit range, leading zeros
// allowed) joined by '.', then optionally '-' and a pre-release text.
SemanticVersion mod_parse_semver(std::string_view text);
// Starts with "https://" or "http://", exactly (no case folding).
bool mod_is_web_url(std::string_view text);
// Pairs of hex digits of either case; white space and '_' are dropped
// first. Clears `bytes` and fills it; false for an odd count or a non-digit.
bool mod_parse_hex_bytes(std::string_view text, std::vector<u8>& bytes);
// The digest rule: exactly 64 bytes of 0-9 and a-f.
bool mod_is_sha256_text(std::string_view text);
// SHA-256 of the bytes as 64 lower-case hex digits.
std::string mod_sha256_hex(const std::vector<u8>& bytes);
// The encoding named exactly by `text`.
bool mod_parse_encoding(std::string_view text, i32& encoding);
// Bytes an encoding covers (1, 2, 4, or 8 for the LUI/ORI pair) and the
// largest value it holds; 0 for an unknown number.
u32 mod_encoding_width(i32 encoding);
u64 mod_encoding_max(i32 encoding);
// Whether the 8 bytes are a linked LUI/ORI pair: two little-endian MIPS
// words, LUI r, imm (source register 0, r not 0), then ORI r, r, imm.
bool mod_is_linked_lui_ori(const u8* bytes);
// An integer option text: a signed 64-bit decimal whose plain rendering is
// the text itself (so "+5", "05", " 5" and "-0" are refused).
bool mod_parse_integer_text(std::string_view text, s64& value);
// "stable", "experimental" or "developer", exactly.
bool mod_parse_channel(std::string_view text, i32& channel);

}  // namespace CorvaneV4
