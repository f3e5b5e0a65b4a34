// Mod arenas: bump allocation and the save-state block.
#include <cstring>

#include "core/bus/mem_internal.h"
#include "platform/le_bytes.h"

// Hands out zeroed guest memory from two fixed arrays by raising a fill level, and saves or
// restores the used parts as one block. The two fill levels drive everything: they place the next
// allocation, size the block and decide whether a block fits. The same allocations must therefore
// have been made before a block is read back.
MemArenas g_arenas;

namespace {
constexpr u32 k_block_version = 1;
constexpr u32 k_block_marker = 0x800000;
// Four 32-bit words: version, marker and the two fill levels.
constexpr u32 k_header = 16;

// Returns the offset of the new allocation, or ~0u when it does not fit.
u32 bump(u32* fill, u8* storage, u32 size, u32 length, u32 alignment) {
    if (alignment == 0) alignment = 1;
    if (length == 0 || alignment > 4096 || (alignment & (alignment - 1))) return ~0u;
    // Rounds the fill level up to the alignment: 0x13 with alignment 0x10 gives 0x22, masked to
    // 0x20. The 64-bit sum cannot wrap.
    u64 off = ((u64)*fill + alignment - 1) & ~(u64)(alignment - 1);
    // off is tested against size first, so the subtraction cannot go below zero. A failed request
    // leaves the fill level as it was.
    if (off > size || size - off < length) return ~0u;
    std::memset(storage + off, 0, length);
    *fill = (u32)off + length;
    return (u32)off;
}

void put32(u8* p, u32 v) { le_put_u32(p, v); }
u32 get32(const u8* p) { return le_get_u32(p); }
bool empty(void) { return g_arenas.exp_fill == 0 && g_arenas.high_fill == 0; }
}  // namespace

u32 mem_alloc_exp_arena(u32 length, u32 alignment) {
    u32 off = bump(&g_arenas.exp_fill, g_arenas.exp, MEM_EXP_ARENA_SIZE, length, alignment);
    return off == ~0u ? 0 : 0x9F000000u | off;
}

u32 mem_alloc_high_arena(u32 length, u32 alignment) {
    u32 off = bump(&g_arenas.high_fill, g_arenas.high, MEM_HIGH_ARENA_SIZE, length, alignment);
    return off == ~0u ? 0 : 0x80800000u + off;
}

u32 mem_arena_state_size(void) { return empty() ? 0 : g_arenas.exp_fill + g_arenas.high_fill + k_header; }

u32 mem_arena_state_check(void) {
    if (empty()) return 0;
    // Mixes the fill levels only, not the arenas' contents. A result of 0 becomes 1, because 0
    // stands for empty arenas.
    u32 h = g_arenas.exp_fill * 0x9E3779B1u;
    h ^= (g_arenas.high_fill << 16 | g_arenas.high_fill >> 16) + 0x7F4A7C15u;
    return h ? h : 1;
}

void mem_arena_state_write(u8* block) {
    // The caller provides at least mem_arena_state_size() bytes.
    if (empty() || !block) return;
    put32(block, k_block_version);
    put32(block + 4, k_block_marker);
    put32(block + 8, g_arenas.exp_fill);
    put32(block + 12, g_arenas.high_fill);
    std::memcpy(block + k_header, g_arenas.exp, g_arenas.exp_fill);
    std::memcpy(block + k_header + g_arenas.exp_fill, g_arenas.high, g_arenas.high_fill);
}

// Fill levels are never taken from a block: it must match the arenas as
// the mods of this launch allocated them.
bool mem_arena_state_validate(const u8* block, u32 size) {
    // With both arenas empty the expected size is 0, which is below the header, so no block
    // validates.
    if (!block || size < k_header || size != mem_arena_state_size()) return false;
    return get32(block) == k_block_version && get32(block + 4) == k_block_marker &&
           get32(block + 8) == g_arenas.exp_fill && get32(block + 12) == g_arenas.high_fill;
}

bool mem_arena_state_read(const u8* block, u32 size) {
    // Checked in full before the first copy, so a block that does not match changes neither arena.
    if (!mem_arena_state_validate(block, size)) return false;
    std::memcpy(g_arenas.exp, block + k_header, g_arenas.exp_fill);
    std::memcpy(g_arenas.high, block + k_header + g_arenas.exp_fill, g_arenas.high_fill);
    return true;
}
