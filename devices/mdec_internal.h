// State and building blocks shared by the MDEC's source files.
#pragma once
#include "devices/mdec.h"

constexpr u32 MDEC_DATA_ADDRESS = 0x1F801820;
constexpr u32 MDEC_CONTROL_ADDRESS = 0x1F801824;
constexpr u16 MDEC_END_OF_BLOCK = 0xFE00;   // also padding before a block
constexpr u32 MDEC_MAX_PARAMS = 2 * 0xFFFF; // halfwords a decode command can ask for
constexpr u64 MDEC_NO_DECODE = ~0ull;

// Command word fields.
constexpr u32 MDEC_CMD_BIT15 = 1u << 25;
constexpr u32 MDEC_CMD_SIGNED = 1u << 26;
constexpr u32 MDEC_CMD_DEPTH_SHIFT = 27;   // 0 4-bit, 1 8-bit, 2 24-bit, 3 15-bit
constexpr u32 MDEC_CMD_SHIFT = 29;
enum MdecDepth : u8 { MDEC_DEPTH_4 = 0, MDEC_DEPTH_8 = 1, MDEC_DEPTH_24 = 2, MDEC_DEPTH_15 = 3 };

// Statistics kept in the save state; they do not affect decoding.
struct MdecStats {
    u32 macroblocks;       // decoded since reset
    u32 blocks;
    u32 last_result;       // 1 complete; else 1 + the 1-based block (Cr Cb Y1-Y4) that ran dry
    u32 last_consumed;     // halfwords the last decode used
    u32 last_param_count;
    u32 dma_in_words;      // announced by channel 0 starts
    u32 out_words_read;
    u32 reads_past_end;
};

struct MdecState {
    u32 command;
    u32 param_capacity;    // halfwords the current command expects
    u32 param_count;       // halfwords received
    u16* params;           // grown by doubling from 256 halfwords, kept across commands
    u32 params_alloc;
    u8* out;               // grown by doubling from 4,096 bytes, kept across commands
    u32 out_alloc;
    u32 out_len, out_pos;
    u8 out_bit15, out_signed, out_depth, current_block, busy, reserved;
    u8 in_request_enable, out_request_enable;
    u8 quant_luma[64], quant_chroma[64];   // by zig-zag position
    s16 scale[64];                         // row-major; row k, column m
    u32 last_status;
    MdecStats stats;
    u32 decode_count;      // never reset
    u64 last_decode_cycle; // MDEC_NO_DECODE: none
};
extern MdecState g_mdec;

extern const u8 mdec_zigzag[64];

// Buffers: grow to hold at least `need` units; false when allocation fails
// (the old buffer is kept).
bool mdec_grow_params(u32 need);
bool mdec_grow_output(u32 need);
u32 mdec_round_capacity(u32 current, u32 first, u32 need);

// Decoding, in mdec_decode.cpp.
void mdec_run_decode(void);
// Coefficients of one block from halfwords p[*pos..n); false when none are left.
bool mdec_decode_coefficients(const u16* p, u32 n, u32* pos, const u8* quant, s16 coef[64]);
// Inverse transform of row-major coefficients to row-major values -128..127.
void mdec_idct(const s16 scale[64], const s16 coef[64], s8 out[64]);
// The same with the table already transposed (st[m][k] = scale[k][m]), as
// a decode prepares it once per command.
void mdec_transpose_scale(const s16 scale[64], s16 st[64]);
void mdec_idct_transposed(const s16 st[64], const s16 coef[64], s8 out[64]);
// Eight 24-bit pixels of a macroblock row: eight Y values and the four Cr
// and Cb values under them.
void mdec_rgb24_x8(const s8 y[8], const s8 cr[4], const s8 cb[4], bool is_signed, u8 out[24]);

// The reset's self-test of the optimised paths, in mdec_selftest.cpp.
void mdec_self_test(void);
