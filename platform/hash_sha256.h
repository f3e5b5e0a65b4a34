// SHA-256 (FIPS 180-4). Fingerprints disc tables of contents, package files,
// data packs and netplay profiles. Contexts are owned by the caller; there is
// no shared state besides the one-time CPU feature probe.
#pragma once
#include <cstddef>
#include <string>
#include "platform/types.h"

struct Sha256Context {
    u32 h[8];          // chaining values
    u64 total;         // bytes fed so far
    u8 buffer[64];     // partial block
    u64 buffered;      // bytes held in `buffer` (0..63 between calls)
};

void sha256_init(Sha256Context* ctx);
void sha256_update(Sha256Context* ctx, const void* data, size_t len);
// Compresses one 64-byte block into the chaining values.
void sha256_transform(Sha256Context* ctx, const u8* block);
void sha256_final(Sha256Context* ctx, u8 out[32]);
void sha256_compute(const void* data, size_t len, u8 out[32]);

// SHA-256 of a whole file, read in 1 MiB chunks. 0: digest written;
// 1: the file cannot be opened; 2: a read failed (digest not written).
int sha256_hash_file(const std::string& path, u8 out[32]);

// Digest as 64 lower-case hex digits.
std::string sha256_hex(const u8 digest[32]);

// Tests: compress with the portable code only (true) or let the CPU's SHA
// instructions be used when present (false, the default).
void sha256_force_portable(bool on);
