/*
 * Computes SHA-256 over buffers, streams and files. Whole blocks are compressed straight from the
 * caller's memory, and only the odd bytes between calls wait in the context's 64-byte buffer. Both
 * paths lead to one dispatcher that picks the CPU's SHA instructions or the portable rounds. A
 * digest takes an init, then updates in message order, then one final; init must run again before
 * the context serves another message.
 */
#include "platform/hash_sha256.h"

#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr u32 kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must stay in 1..31: with 0 the left shift would be by 32, which is undefined.
inline u32 rotr(u32 x, int n) { return (x >> n) | (x << (32 - n)); }
// Each byte is widened before its shift; as a promoted int, a first byte of 0x80 or more would be
// shifted into the sign bit.
inline u32 load_be32(const u8* p) {
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | (u32)p[3];
}

void compress_portable(u32 state[8], const u8* data, size_t blocks) {
    while (blocks--) {
        // Sixteen words are enough, since no schedule word reaches back further than 16 places.
        u32 w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
        u32 a = state[0], b = state[1], c = state[2], d = state[3];
        u32 e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            u32 wt;
            if (t < 16) {
                wt = w[t];
            } else {
                u32 w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
                u32 s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
                u32 s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
                // Slot t & 15 still holds word t-16 when it is overwritten. For t = 16, slot 0
                // becomes w[0] + s0(w[1]) + w[9] + s1(w[14]).
                wt = w[t & 15] = w[t & 15] + s0 + w[(t - 7) & 15] + s1;
            }
            u32 t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[t] + wt;
            u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each register takes its neighbour's old value before that
            // neighbour changes, so `a` is set last.
            h = g; g = f; f = e; e = d + t1;
            d = c; c = b; b = a; a = t1 + t2;
        }
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;
        data += 64;
    }
}

#if defined(__x86_64__)
// The x86 SHA extensions keep the state as two vectors, {A,B,E,F} and
// {C,D,G,H}, and run two rounds per instruction.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_shani(u32 state[8], const u8* data, size_t blocks) {
    // Reverses the bytes within each 32-bit lane, as message words are big-endian.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The lane notes here run from the lowest lane to the highest.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&state[0]), 0xB1);  // b a d c
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&state[4]), 0x1B);  // h g f e
    __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);                                        // f e b a
    // Must follow the line above, which still needs e and f from the lanes replaced here.
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);                                              // h g d c
    while (blocks--) {
        const __m128i abef_in = abef, cdgh_in = cdgh;
        __m128i w[4];
        for (int g = 0; g < 16; ++g) {
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * g)), byte_swap);
            } else {
                // w[g&3] holds the words of group g-4; the other slots g-3..g-1.
                __m128i x = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
                // Adds the words seven places back. For g = 4 these are words 9..12: the last
                // three of group 2 and the first of group 3.
                x = _mm_add_epi32(x, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
                w[g & 3] = _mm_sha256msg2_epu32(x, w[(g + 3) & 3]);
            }
            __m128i m = _mm_add_epi32(w[g & 3], _mm_loadu_si128((const __m128i*)&kRound[4 * g]));
            // Each instruction returns the new {A,B,E,F}, while the old one becomes the new
            // {C,D,G,H}. The two variables therefore swap roles here and swap back on the next
            // line, whose shuffle brings up the upper two words of `m`.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(m, 0x0E));
        }
        abef = _mm_add_epi32(abef, abef_in);
        cdgh = _mm_add_epi32(cdgh, cdgh_in);
        data += 64;
    }
    tmp = _mm_shuffle_epi32(abef, 0x1B);                                          // a b e f
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);                                         // g h c d
    _mm_storeu_si128((__m128i*)&state[0], _mm_blend_epi16(tmp, cdgh, 0xF0));     // a b c d
    _mm_storeu_si128((__m128i*)&state[4], _mm_alignr_epi8(cdgh, tmp, 8));        // e f g h
}

// All three features are required because compress_shani is compiled for all of them. The leaf 1
// bits are saved first, as the second query overwrites `c`.
bool cpu_has_sha() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && ((b >> 29) & 1);
}
#endif

bool g_force_portable = false;

void compress(u32 state[8], const u8* data, size_t blocks) {
#if defined(__x86_64__)
    // Probed once, on the first call. The override is read each time, so it takes effect from the
    // next call, and both paths leave the same state.
    static const bool has_sha = cpu_has_sha();
    if (has_sha && !g_force_portable) {
        compress_shani(state, data, blocks);
        return;
    }
#endif
    compress_portable(state, data, blocks);
}

}  // namespace

void sha256_force_portable(bool on) { g_force_portable = on; }

void sha256_init(Sha256Context* ctx) {
    static const u32 initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->h, initial, sizeof initial);
    ctx->total = 0;
    ctx->buffered = 0;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

// Leaves `total` and `buffered` alone, so a block fed here is not counted in the length
// sha256_final appends.
void sha256_transform(Sha256Context* ctx, const u8* block) { compress(ctx->h, block, 1); }

// Two calls of 100 bytes: the first compresses one block and buffers 36 bytes; the second adds 28
// to complete that block, compresses another directly and buffers the last 8.
void sha256_update(Sha256Context* ctx, const void* data, size_t len) {
    const u8* p = static_cast<const u8*>(data);
    ctx->total += len;
    if (ctx->buffered > 0) {
        size_t take = 64 - ctx->buffered;
        if (take > len) take = len;
        std::memcpy(ctx->buffer + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        len -= take;
        // Still short of a block: falling through would reset `buffered` to 0 and lose the bytes.
        if (ctx->buffered < 64) return;
        compress(ctx->h, ctx->buffer, 1);
        ctx->buffered = 0;
    }
    if (len >= 64) {
        size_t blocks = len / 64;
        compress(ctx->h, p, blocks);
        p += blocks * 64;
        len -= blocks * 64;
    }
    if (len) std::memcpy(ctx->buffer, p, len);
    ctx->buffered = len;
}

void sha256_final(Sha256Context* ctx, u8 out[32]) {
    u64 bits = ctx->total * 8;
    size_t n = (size_t)ctx->buffered;
    ctx->buffer[n++] = 0x80;
    // The length needs the last 8 bytes of a block. With 55 bytes buffered, n is 56 and one block
    // suffices; with 56, n is 57, so this block is zero-filled and the length goes into a second.
    if (n > 56) {
        std::memset(ctx->buffer + n, 0, 64 - n);
        compress(ctx->h, ctx->buffer, 1);
        n = 0;
    }
    std::memset(ctx->buffer + n, 0, 56 - n);
    for (int i = 0; i < 8; ++i) ctx->buffer[56 + i] = (u8)(bits >> (56 - 8 * i));
    compress(ctx->h, ctx->buffer, 1);
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = (u8)(ctx->h[i] >> 24);
        out[4 * i + 1] = (u8)(ctx->h[i] >> 16);
        out[4 * i + 2] = (u8)(ctx->h[i] >> 8);
        out[4 * i + 3] = (u8)ctx->h[i];
    }
    ctx->buffered = 0;
}

void sha256_compute(const void* data, size_t len, u8 out[32]) {
    Sha256Context ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, data, len);
    sha256_final(&ctx, out);
}

int sha256_hash_file(const std::string& path, u8 out[32]) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 1;
    // The size is a multiple of 64, so full chunks are compressed in place without passing through
    // the context's buffer.
    std::vector<u8> chunk(1u << 20);
    Sha256Context ctx;
    sha256_init(&ctx);
    for (;;) {
        size_t got = std::fread(chunk.data(), 1, chunk.size(), f);
        if (got) sha256_update(&ctx, chunk.data(), got);
        // A short count means end of file or an error, told apart below. A file of exactly 1 MiB
        // takes a second read that returns 0.
        if (got < chunk.size()) break;
    }
    bool clean = std::feof(f) && !std::ferror(f);
    std::fclose(f);
    if (!clean) return 2;
    sha256_final(&ctx, out);
    return 0;
}

std::string sha256_hex(const u8 digest[32]) {
    static const char digits[] = "0123456789abcdef";
    std::string s(64, '0');
    for (int i = 0; i < 32; ++i) {
        s[2 * i] = digits[digest[i] >> 4];
        s[2 * i + 1] = digits[digest[i] & 15];
    }
    return s;
}
