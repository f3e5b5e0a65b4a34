// The translation files: every ".toml" file directly inside the
// translations folder, read into the tables the hooks apply. Keys:
// [[entry]] (src_hex, the language's text or "en", term, ram_addr),
// [[glyph_label]] (addr, src_hex, text, width), [[vram_patch]] (src_hex,
// x, y, w, h, "<lang>_hex" or "en_hex") and [[msg_sep]] (addr); the last
// three only while the language applies anything.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

// Pairs of hex digits, first digit high; one character left over at the
// end is ignored. Shorter than two characters, or any other character in a
// pair: empty.
std::vector<u8> xlate_hex_to_bytes(const std::string& hex);
// The same bytes as 16-bit pixels, low byte first; an odd byte count gives
// nothing.
std::vector<u16> xlate_hex_to_pixels(const std::string& hex);
// The lookup key of a source string: FNV-1a with its 64-bit prime from the
// start value 0x14650FB0739D0383. Only the key is kept, so the hook never
// compares strings.
u64 xlate_text_key(const u8* bytes, size_t size);
// The same key a byte at a time, for a reader that hashes as it goes.
constexpr u64 XLATE_KEY_START = 0x14650FB0739D0383ull;
inline u64 xlate_key_step(u64 key, u8 byte) { return (key ^ byte) * 0x100000001B3ull; }

// Reads the folder again for the current language, replacing every table,
// and prints the summary line. The caller holds the translation lock. A
// missing folder loads nothing (applying off, no line); unreadable or
// invalid files are skipped. An array element that is not a table raises
// the TOML library's error with what was read so far kept, the counters at
// 0 and applying as it was.
void xlate_load();
