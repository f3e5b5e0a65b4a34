// MDEC save-state chunk 15 (version 2 written, versions 1 and 2 read).
//
// Little-endian, packed:
//     0   4  version
//     4   4  command
//     8   4  param_capacity
//    12   4  last_status
//    16  32  statistics: macroblocks, blocks, last result, halfwords
//            consumed, parameter count, channel-0 words, words read,
//            reads past the end
//    48   4  out_pos
//    52   8  reserved (0)
//    60   8  out_bit15, out_signed, out_depth, current_block, busy,
//            reserved, in_request_enable, out_request_enable
//    68  64  quant_luma
//   132  64  quant_chroma
//   196 128  scale, 64 signed halfwords, row-major
//   324   4  param_count
//   328   4  out_len
//   332   8  cycles since the last colour decode, all ones for none
//   340      param_count halfwords, then out_len output bytes
//
// Version 1 differs only in that a stored age of exactly 1,000 meant none.
#include <cstdlib>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "platform/le_bytes.h"
#include "devices/mdec_internal.h"

namespace {

constexpr u32 VERSION = 2;
constexpr u32 HEADER = 340;
constexpr u32 MAX_STORED_PARAMS = 0x400000;
constexpr u32 MAX_STORED_OUTPUT = 0x800000;
constexpr u64 VERSION1_NO_DECODE = 1000;

u32 stat_field(const MdecStats& s, int i) {
    const u32 f[8] = {s.macroblocks,      s.blocks,       s.last_result,    s.last_consumed,
                      s.last_param_count, s.dma_in_words, s.out_words_read, s.reads_past_end};
    return f[i];
}

// Every count and index is checked against what the decoder itself can
// produce: a damaged or hostile chunk must not leave a parameter count
// beyond its buffer or flags that spill into other status bits.
bool chunk_ok(const u8* in, u32 size) {
    if (!in || size < HEADER) return false;
    const u32 version = le_get_u32(in);
    if (version != 1 && version != 2) return false;
    const u32 capacity = le_get_u32(in + 8);
    const u32 out_pos = le_get_u32(in + 48);
    const u32 count = le_get_u32(in + 324);
    const u32 out_len = le_get_u32(in + 328);
    if (count > MAX_STORED_PARAMS || out_len > MAX_STORED_OUTPUT || out_len < out_pos) return false;
    if ((u64)size - HEADER < (u64)out_len + 2ull * count) return false;
    if (capacity > MDEC_MAX_PARAMS || count > capacity) return false;
    const u8* flags = in + 60;
    if (flags[0] > 1 || flags[1] > 1 || flags[2] > 3 || flags[3] > 7 || flags[4] > 1) return false;
    return flags[6] <= 1 && flags[7] <= 1;
}

// Buffers big enough for the restored contents and for every parameter the
// restored command still expects.
bool reserve_buffers(u32 capacity, u32 count, u32 out_len) {
    u32 need = capacity > count ? capacity : count;
    return mdec_grow_params(need ? need : 1) && mdec_grow_output(out_len ? out_len : 1);
}

}  // namespace

u32 mdec_state_size(void) {
    const u64 size = (u64)HEADER + 2ull * g_mdec.param_count + g_mdec.out_len;
    return size > 0xFFFFFFFFu ? 0 : (u32)size;
}

void mdec_save_state(u8* out) {
    const MdecState& m = g_mdec;
    std::memset(out, 0, HEADER);
    le_put_u32(out + 0, VERSION);
    le_put_u32(out + 4, m.command);
    le_put_u32(out + 8, m.param_capacity);
    le_put_u32(out + 12, m.last_status);
    for (int i = 0; i < 8; ++i) le_put_u32(out + 16 + 4 * i, stat_field(m.stats, i));
    le_put_u32(out + 48, m.out_pos);
    const u8 flags[8] = {m.out_bit15,         m.out_signed, m.out_depth, m.current_block, m.busy, 0,
                         m.in_request_enable, m.out_request_enable};
    std::memcpy(out + 60, flags, 8);
    std::memcpy(out + 68, m.quant_luma, 64);
    std::memcpy(out + 132, m.quant_chroma, 64);
    for (int i = 0; i < 64; ++i) le_put_u16(out + 196 + 2 * i, (u16)m.scale[i]);
    le_put_u32(out + 324, m.param_count);
    le_put_u32(out + 328, m.out_len);
    u64 age = MDEC_NO_DECODE;
    if (m.last_decode_cycle != MDEC_NO_DECODE)
        age = cycle_counter >= m.last_decode_cycle ? cycle_counter - m.last_decode_cycle : 0;
    le_put_u64(out + 332, age);
    u8* p = out + HEADER;
    for (u32 i = 0; i < m.param_count; ++i, p += 2) le_put_u16(p, m.params[i]);
    if (m.out_len) std::memcpy(p, m.out, m.out_len);
}

bool mdec_validate_state(const u8* in, u32 size) { return chunk_ok(in, size); }

bool mdec_load_state(const u8* in, u32 size) {
    if (!chunk_ok(in, size)) return false;
    const u32 capacity = le_get_u32(in + 8);
    const u32 count = le_get_u32(in + 324);
    const u32 out_len = le_get_u32(in + 328);
    if (!reserve_buffers(capacity, count, out_len)) return false;   // grown buffers change nothing seen
    MdecState& m = g_mdec;
    m.command = le_get_u32(in + 4);
    m.param_capacity = capacity;
    m.last_status = le_get_u32(in + 12);
    u32 s[8];
    for (int i = 0; i < 8; ++i) s[i] = le_get_u32(in + 16 + 4 * i);
    m.stats = MdecStats{s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]};
    m.out_pos = le_get_u32(in + 48);
    const u8* flags = in + 60;
    m.out_bit15 = flags[0];
    m.out_signed = flags[1];
    m.out_depth = flags[2];
    m.current_block = flags[3];
    m.busy = flags[4];
    m.reserved = 0;
    m.in_request_enable = flags[6];
    m.out_request_enable = flags[7];
    std::memcpy(m.quant_luma, in + 68, 64);
    std::memcpy(m.quant_chroma, in + 132, 64);
    for (int i = 0; i < 64; ++i) m.scale[i] = (s16)le_get_u16(in + 196 + 2 * i);
    m.param_count = count;
    m.out_len = out_len;
    const u8* p = in + HEADER;
    for (u32 i = 0; i < count; ++i, p += 2) m.params[i] = le_get_u16(p);
    if (out_len) std::memcpy(m.out, p, out_len);
    const u64 age = le_get_u64(in + 332);
    const bool none = age == MDEC_NO_DECODE || age > cycle_counter || (le_get_u32(in) == 1 && age == VERSION1_NO_DECODE);
    m.last_decode_cycle = none ? MDEC_NO_DECODE : cycle_counter - age;
    return true;
}
