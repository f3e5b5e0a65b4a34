// One overlay capture write: a JSON file of capture records (the executed
// code's RAM with its executed and entered words) published as the latest
// capture file, filed under its content hash in the history folder beside
// it, and, with the durable history on, copied to the snapshot folder and
// noted in the addendum file. Every file is written under a temporary name,
// committed to disk and renamed into place, so no reader ever sees half a
// file. Safe to call from several threads at once.
#pragma once
#include <cstdio>

#include "platform/types.h"

// The pages considered are 0 up to 32 x page_words (bit p & 31 of word
// p >> 5 of `pages`: page p holds executed code); the RAM bytes cover them
// (page_words x 128 KiB). The word maps are those of core/cpu/interp.h.
// `reason` names the capture in the addendum ("snapshot" when null).
// Result: the capture's content hash (never 0), or 0 on failure.
u64 capture_write_files(u32 page_words, const u32* pages, const u32* dispatch_entry, const u32* segments,
                        const u32* executed, const u8* ram, const char* reason, u64 sequence);

// The records of pages [first_page, end_page) into f; *first is true until
// the file's first record is written. False on a write error.
bool capture_format_record(std::FILE* f, u32 first_page, u32 end_page, bool* first, const u32* pages,
                           const u32* dispatch_entry, const u32* segments, const u32* executed, const u8* ram,
                           u32 ram_size);

// The content hash: 64-bit FNV-1a from this system's own initial value.
constexpr u64 CAPTURE_FNV_INIT = 0x14650FB0739D0383ull;
constexpr u64 CAPTURE_FNV_PRIME = 0x100000001B3ull;
u64 capture_fnv1a64(u64 hash, const u8* bytes, size_t n);
