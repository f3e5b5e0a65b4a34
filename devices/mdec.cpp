// MDEC: registers, commands and parameters, status, output reads, buffers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "devices/mdec_internal.h"

// Collects command and parameter words in one shared state, runs each command when its last
// halfword arrives, and hands decoded bytes back a word at a time. Single writes and DMA blocks
// both start with begin_command, then fill params until param_count reaches param_capacity, which
// triggers execute_command. Status bits and DMA readiness are worked out on demand from those
// counters and from the unread span between out_pos and out_len.
MdecState g_mdec;

namespace {

constexpr u32 PARAMS_FIRST = 256;      // halfwords
constexpr u32 OUTPUT_FIRST = 4096;     // bytes
// Both limits assume 33,868,800 cycles a second.
constexpr u32 CYCLES_PER_10MS = 338688;
constexpr u32 CYCLES_PER_5MS = 169344;

// Clears every field but the buffers and their allocations, the tables and
// the playback-detection fields; then the reset defaults.
void clear_fields(void) {
    MdecState& m = g_mdec;
    m.command = m.param_capacity = m.param_count = 0;
    m.out_len = m.out_pos = 0;
    m.out_bit15 = m.out_signed = m.busy = m.reserved = 0;
    m.in_request_enable = m.out_request_enable = 0;
    m.out_depth = MDEC_DEPTH_15;
    m.current_block = 4;
    m.last_status = 0;
    m.stats = MdecStats{};
}

void end_command(void) {
    g_mdec.param_capacity = 0;
    g_mdec.param_count = 0;
    g_mdec.busy = 0;
}

// Command 2: 64 bytes of luma quantisers, then optionally 64 of chroma.
void load_quant_tables(void) {
    MdecState& m = g_mdec;
    // Each halfword holds two entries, low byte first: i = 5 takes the high byte of params[2].
    for (int i = 0; i < 64; ++i) m.quant_luma[i] = (u8)(m.params[i / 2] >> (8 * (i & 1)));
    if (m.command & 1) {
        for (int i = 0; i < 64; ++i) m.quant_chroma[i] = (u8)(m.params[32 + i / 2] >> (8 * (i & 1)));
    } else {
        std::memcpy(m.quant_chroma, m.quant_luma, 64);
    }
}

// Command 3: the guest sends the basis row by row; it is kept transposed
// and with the low three bits dropped.
void load_scale_table(void) {
    // Entry h moves to column h / 8 of row h % 8, so h = 10 lands at index 17. The cast to s16
    // comes before the shift so that negative entries keep their sign.
    for (int h = 0; h < 64; ++h) g_mdec.scale[(h & 7) * 8 + (h >> 3)] = (s16)((s16)g_mdec.params[h] >> 3);
}

void execute_command(void) {
    switch (g_mdec.command >> MDEC_CMD_SHIFT) {
    case 1: mdec_run_decode(); break;
    case 2: load_quant_tables(); break;
    case 3: load_scale_table(); break;
    default: break;
    }
    // Must follow the command, because mdec_run_decode takes its input length from param_count,
    // which this clears.
    end_command();
}

void begin_command(u32 w) {
    MdecState& m = g_mdec;
    m.command = w;
    m.out_bit15 = (w & MDEC_CMD_BIT15) ? 1 : 0;
    m.out_signed = (w & MDEC_CMD_SIGNED) ? 1 : 0;
    m.out_depth = (u8)((w >> MDEC_CMD_DEPTH_SHIFT) & 3);
    m.current_block = 4;
    m.param_count = 0;
    m.busy = 1;
    u32 capacity = 0;
    switch (w >> MDEC_CMD_SHIFT) {
    // The low 16 bits count words of two halfwords each; a count of zero ends the command at once.
    case 1: capacity = 2 * (w & 0xFFFF); break;
    case 2: capacity = (w & 1) ? 64 : 32; break;
    case 3: capacity = 64; break;
    default: break;   // no parameters: only the flag bits take effect
    }
    if (capacity == 0 || !mdec_grow_params(capacity)) {
        end_command();
        return;
    }
    // Set only once the buffer can hold this many halfwords, since the parameter writers check
    // against param_capacity and not params_alloc.
    m.param_capacity = capacity;
}

bool collecting(void) { return g_mdec.busy && g_mdec.param_count < g_mdec.param_capacity; }
bool output_waiting(void) { return g_mdec.out_pos < g_mdec.out_len; }

u32 status_word(void) {
    const MdecState& m = g_mdec;
    // Words still expected, rounded up, minus one: 64 halfwords left give 31, and one left gives
    // 0. With nothing being collected the field reads 0xFFFF.
    u32 s = collecting() ? ((m.param_capacity - m.param_count + 1) / 2 - 1) & 0xFFFF : 0xFFFF;
    s |= (u32)(m.current_block & 7) << 16;
    s |= (u32)(m.out_bit15 & 1) << 23;
    s |= (u32)(m.out_signed & 1) << 24;
    s |= (u32)(m.out_depth & 3) << 25;
    const bool in_ready = mdec_dma_in_ready();
    if (output_waiting() && m.out_request_enable) s |= 1u << 27;
    if (in_ready && m.in_request_enable) s |= 1u << 28;
    if (m.busy) s |= 1u << 29;
    if (!in_ready) s |= 1u << 30;
    if (!output_waiting()) s |= 1u << 31;
    return s;
}

}  // namespace

u32 mdec_round_capacity(u32 current, u32 first, u32 need) {
    // Doubling in 64 bits lets the size pass 32 bits without wrapping; such a size returns 0,
    // which both growers treat as failure. A need of 300 with nothing allocated gives 512 when
    // first is 256.
    u64 size = std::max(current, first);
    while (size < need) size *= 2;
    return size > 0xFFFFFFFFu ? 0 : (u32)size;
}

bool mdec_grow_params(u32 need) {
    MdecState& m = g_mdec;
    if (m.params && m.params_alloc >= need) return true;
    const u32 size = mdec_round_capacity(m.params_alloc, PARAMS_FIRST, need);
    // The result goes to a temporary first, so a failed realloc leaves the old buffer and its
    // recorded size in place.
    u16* grown = size ? static_cast<u16*>(std::realloc(m.params, (size_t)size * 2)) : nullptr;
    if (!grown) return false;
    m.params = grown;
    m.params_alloc = size;
    return true;
}

bool mdec_grow_output(u32 need) {
    MdecState& m = g_mdec;
    if (m.out && m.out_alloc >= need) return true;
    const u32 size = mdec_round_capacity(m.out_alloc, OUTPUT_FIRST, need);
    u8* grown = size ? static_cast<u8*>(std::realloc(m.out, size)) : nullptr;
    if (!grown) return false;
    m.out = grown;
    m.out_alloc = size;
    return true;
}

void mdec_reset(void) {
    MdecState& m = g_mdec;
    clear_fields();
    std::memset(m.quant_luma, 1, sizeof m.quant_luma);
    std::memset(m.quant_chroma, 1, sizeof m.quant_chroma);
    m.last_decode_cycle = MDEC_NO_DECODE;
    mdec_self_test();
    // Set after the self-test, so the table, sign and depth start from these values whatever it
    // leaves in them.
    std::memset(m.scale, 0, sizeof m.scale);
    m.out_signed = 0;
    m.out_depth = MDEC_DEPTH_15;
}

void mdec_write_command_word(u32 w) {
    MdecState& m = g_mdec;
    if (!collecting()) {
        begin_command(w);
        return;
    }
    m.params[m.param_count++] = (u16)w;
    // The check keeps an odd remaining count from writing past the capacity.
    if (m.param_count < m.param_capacity) m.params[m.param_count++] = (u16)(w >> 16);
    if (m.param_count >= m.param_capacity) execute_command();
}

u32 mdec_status_read(u32 address) {
    if (address == MDEC_DATA_ADDRESS) return mdec_dma_read_word();
    if (address != MDEC_CONTROL_ADDRESS) return 0;
    g_mdec.last_status = status_word();
    return g_mdec.last_status;
}

void mdec_control_write(u32 address, u32 value) {
    if (address == MDEC_DATA_ADDRESS) {
        mdec_write_command_word(value);
        return;
    }
    if (address != MDEC_CONTROL_ADDRESS) return;
    if (value & (1u << 31)) clear_fields();   // waiting output is dropped, tables stay
    // Stored after a possible reset, which zeroes both enables; the same write can therefore reset
    // and enable requests.
    g_mdec.in_request_enable = (value >> 30) & 1;
    g_mdec.out_request_enable = (value >> 29) & 1;
}

// Ready when idle or part-way through parameters, but not while output waits.
bool mdec_dma_in_ready(void) { return !output_waiting() && !(g_mdec.busy && !collecting()); }
bool mdec_dma_out_ready(void) { return output_waiting(); }
void mdec_dma_write_word(u32 word) { mdec_write_command_word(word); }

u32 mdec_dma_write_words(const u32* words, u32 n) {
    MdecState& m = g_mdec;
    u32 taken = 0;
    // A decode that produces output ends the loop, leaving the remaining words to the caller, who
    // learns from the return value how many were taken.
    while (taken < n && !output_waiting()) {
        if (!m.busy) {   // a command word
            mdec_write_command_word(words[taken++]);
            continue;
        }
        if (!collecting()) break;
        const u32 room = m.param_capacity - m.param_count;
        // Rounding up lets a last word fill a single free halfword: room 5 takes 3 words but
        // copies 5 halfwords.
        const u32 k = std::min(n - taken, (room + 1) / 2);
        const u32 halves = std::min(2 * k, room);
        std::memcpy(m.params + m.param_count, words + taken, (size_t)halves * 2);   // little-endian halves
        m.param_count += halves;
        taken += k;
        if (m.param_count >= m.param_capacity) execute_command();
    }
    return taken;
}

u32 mdec_dma_read_word(void) {
    MdecState& m = g_mdec;
    if (!output_waiting()) {
        ++m.stats.reads_past_end;
        return 0;
    }
    // A tail shorter than four bytes is returned with its upper bytes zero.
    const u32 take = std::min(4u, m.out_len - m.out_pos);
    u32 v = 0;
    for (u32 i = 0; i < take; ++i) v |= (u32)m.out[m.out_pos + i] << (8 * i);
    m.out_pos += take;
    ++m.stats.out_words_read;
    if (m.out_pos >= m.out_len) m.out_pos = m.out_len = 0;
    return v;
}

void mdec_note_dma_in_start(u32 words) { g_mdec.stats.dma_in_words += words; }

u32 mdec_get_decode_count(void) { return g_mdec.decode_count; }

bool mdec_is_recently_active(u32 n) {
    const u64 last = g_mdec.last_decode_cycle;
    if (last == MDEC_NO_DECODE) return false;
    // A counter behind the recorded decode counts as no time passed, where plain subtraction would
    // wrap to a huge age. For n = 2 the limit is 846,720 cycles.
    const u64 since = cycle_counter >= last ? cycle_counter - last : 0;
    return since <= (u64)n * CYCLES_PER_10MS + CYCLES_PER_5MS;
}
