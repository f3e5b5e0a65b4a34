// DMA controller: paced progress of the MDEC and CD-ROM channels and the
// list walk, completion timers, and the next-event queries.
#include <algorithm>

#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "devices/dma_internal.h"
#include "devices/mdec.h"
#include "core/dispatch/native_port.h"

namespace {

// The largest u32, so std::min replaces it with any real cycle count and it survives only when
// nothing is pending.
constexpr u32 NO_EVENT = 0xFFFFFFFFu;
constexpr u32 MDEC_IN_CYCLES_PER_WORD = 1;
constexpr u32 MDEC_OUT_CYCLES_PER_WORD = 14;
// Overlay capture leaves out the top 256 KiB of the first 2 MiB (the stack
// and heap of most games); transfers there are not code.
constexpr u32 CAPTURE_SKIP_LO = 0x1C0000, CAPTURE_SKIP_HI = 0x1FFFFF;
constexpr u32 IRQ_DMA_BIT = 1u << 3;

// An unsigned sum that wraps comes out below its first operand: 0xFFFFFFF0 + 0x20 gives 0x10, so
// the result is pinned at 0xFFFFFFFF instead.
u32 add_saturating(u32 a, u32 b) { return a + b < a ? 0xFFFFFFFFu : a + b; }

// The record, the CHCR start bit and the DPCR enable must all agree. While either register bit is
// clear, the advance functions return early and leave the remaining words and credit as they were.
bool paced_running(int ch) {
    return dma_paced(ch).active && (g_dma.ch[ch].chcr & CHCR_START) && dma_channel_enabled(ch);
}

// Channel 0 stepping upwards hands the MDEC runs of words straight from RAM.
u32 feed_mdec_runs(DmaPacedTransfer& p, u32* address, u32 n) {
    const u8* base = mem_get_ram();
    const u32 size = mem_get_ram_size();
    u32 a = *address, moved = 0;
    // Each pass hands over one contiguous run, cut at the end of RAM because the device reads
    // through a raw pointer. The device may take less than offered, so only the words it took are
    // counted, and the address is wrapped before the next run.
    while (moved < n && p.remaining_words && mdec_dma_in_ready()) {
        const u32 room = (size - a) / 4;   // words to the end of RAM
        const u32 want = std::min({p.remaining_words, n - moved, room});
        const u32 took = mdec_dma_write_words(reinterpret_cast<const u32*>(base + a), want);
        if (!took) break;
        moved += took;
        p.remaining_words -= took;
        a = dma_ram_address(a + 4 * took);
    }
    *address = a;
    return moved;
}

// The word-by-word path serves channel 1 and a channel 0 that steps backwards. Readiness is tested
// before each word, so the return value can be below n and the caller charges only for what moved.
u32 move_mdec_words(int ch, DmaPacedTransfer& p, u32* address, u32 n, u32 step) {
    u32 a = *address, moved = 0;
    while (moved < n && p.remaining_words) {
        if (ch == DMA_CH_MDEC_IN) {
            if (!mdec_dma_in_ready()) break;
            mdec_dma_write_word(mem_read32(a));
        } else {
            if (!mdec_dma_out_ready()) break;
            mem_write32(a, mdec_dma_read_word());
        }
        ++moved;
        --p.remaining_words;
        a = dma_ram_address(a + step);
    }
    *address = a;
    return moved;
}

void advance_mdec(int ch, u32 cycles) {
    if (!paced_running(ch)) return;
    DmaPacedTransfer& p = dma_paced(ch);
    DmaChannelRegs& r = g_dma.ch[ch];
    const bool from_ram = r.chcr & CHCR_FROM_RAM;
    if (from_ram != (ch == DMA_CH_MDEC_IN)) {   // wrong direction: done at once
        p = DmaPacedTransfer{};
        dma_complete_channel(ch);
        return;
    }
    // This test comes before the credit is added: otherwise 1400 stalled cycles would let channel
    // 1 release 100 words in one burst.
    if (ch == DMA_CH_MDEC_IN ? !mdec_dma_in_ready() : !mdec_dma_out_ready()) return;   // no credit while stalled
    p.credit = add_saturating(p.credit, cycles);
    const u32 cost = ch == DMA_CH_MDEC_IN ? MDEC_IN_CYCLES_PER_WORD : MDEC_OUT_CYCLES_PER_WORD;
    const u32 n = p.credit / cost;
    if (!n) return;
    u32 a = dma_ram_address(r.madr);
    const u32 step = dma_step(r.chcr);
    const u32 moved = (ch == DMA_CH_MDEC_IN && step == 4) ? feed_mdec_runs(p, &a, n) : move_mdec_words(ch, p, &a, n, step);
    // Only moved words are paid for. With 30 cycles of credit at 14 per word, n is 2 and 2 cycles
    // carry over; if the device stops after one word, 16 stay.
    p.credit -= moved * cost;
    r.madr = a;
    if (p.remaining_words) return;
    p = DmaPacedTransfer{};
    // Cleared before completion so that advance_timers, which runs later in the same step, cannot
    // complete this channel a second time.
    g_dma.timer[ch] = DmaCompletionTimer{};
    dma_complete_channel(ch);
}

bool outside_capture_skip(u32 a) { return a < CAPTURE_SKIP_LO || a > CAPTURE_SKIP_HI; }

// Bytes from a to the end of RAM, at most 4 x words.
u32 ram_span(u32 a, u32 words) {
    // The product is taken in 64 bits because 4 x 0x40000000 would wrap to 0 in 32. With 2 MiB of
    // RAM, 0x800 words from 0x1FF000 give 0x1000 bytes, not 0x2000.
    const u32 size = mem_get_ram_size();
    if (a >= size) return 0;
    return (u32)std::min<u64>(4ull * words, size - a);
}

void advance_cdrom(u32 cycles) {
    DmaPacedTransfer& p = dma_paced(DMA_CH_CDROM);
    DmaChannelRegs& r = g_dma.ch[DMA_CH_CDROM];
    if (!paced_running(DMA_CH_CDROM)) return;
    if (r.chcr & CHCR_FROM_RAM) {
        // Turned towards the drive while it ran: ended as a start in that
        // direction is, with nothing raised. Left running, it would ask for
        // an event every cycle that no word ever satisfies.
        p = DmaPacedTransfer{};
        g_dma.timer[DMA_CH_CDROM] = DmaCompletionTimer{};
        r.chcr &= ~(CHCR_START | CHCR_TRIGGER);
        return;
    }
    if (!g_dma_ports.cdrom_data_ready()) return;
    p.credit = add_saturating(p.credit, cycles);
    u32 a = dma_ram_address(r.madr);
    const u32 step = dma_step(r.chcr);
    // The two counts are equal only until the first word moves, so the old contents are handed
    // over before the loop below overwrites them.
    if (p.remaining_words == p.total_words && outside_capture_skip(a))
        capture_preserve_before_overwrite(a, ram_span(a, p.remaining_words));
    u32 moved = 0;
    // Readiness is asked again for each word, since a read can use up the drive's data. Unspent
    // credit stays for the next step.
    while (p.remaining_words && moved < p.credit && g_dma_ports.cdrom_data_ready()) {   // one word per cycle
        mem_write32(a, g_dma_ports.cdrom_read());
        mem_mark_code_dirty(a, 4);
        --p.remaining_words;
        ++moved;
        a = dma_ram_address(a + step);
    }
    p.credit -= moved;
    r.madr = a;
    if (p.remaining_words) return;
    // MADR has moved on by now, so the block's start comes from aux, read before the record is
    // cleared. Only an upward transfer is recorded, because a downward one does not fill the bytes
    // that follow its start.
    const u32 start = p.aux;
    if (p.total_words && step == 4 && outside_capture_skip(start) && start < mem_get_ram_size())
        capture_record_dma_seed(start, ram_span(start, p.total_words), mem_get_ram() + start);
    p = DmaPacedTransfer{};
    g_dma.timer[DMA_CH_CDROM] = DmaCompletionTimer{};
    dma_complete_channel(DMA_CH_CDROM);
}

void advance_timers(u32 cycles) {
    for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
        DmaCompletionTimer& t = g_dma.timer[ch];
        if (!t.active) continue;
        // A timer expires when the step equals its remainder: with 10 left, a step of 4 leaves 6
        // and a step of 10 completes the channel.
        if (cycles < t.remaining) {
            t.remaining -= cycles;
            continue;
        }
        t = DmaCompletionTimer{};
        dma_complete_channel(ch);
    }
}

bool completion_enabled(int ch) {
    return (g_dma.dicr & DICR_MASTER) && (g_dma.dicr & (1u << (DICR_ENABLE_SHIFT + ch)));
}

// Cycles until the next transfer end or timer expiry; with only_enabled,
// only channels whose completion raises the interrupt count.
u32 cycles_to_completion(bool only_enabled) {
    u32 best = NO_EVENT;
    static const int k_paced[3] = {DMA_CH_MDEC_IN, DMA_CH_MDEC_OUT, DMA_CH_CDROM};
    for (int ch : k_paced) {
        const DmaPacedTransfer& p = dma_paced(ch);
        if (!p.active || !p.remaining_words || (only_enabled && !completion_enabled(ch))) continue;
        // The comparison guards the unsigned subtraction: 100 words with 30 credit give 70, and
        // 120 credit gives 0 rather than a huge number.
        best = std::min(best, p.remaining_words > p.credit ? p.remaining_words - p.credit : 0u);
    }
    if (g_dma.walker.active && (!only_enabled || completion_enabled(DMA_CH_GPU)))
        best = std::min(best, std::max(g_dma.walker.wait, 1u));
    for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
        const DmaCompletionTimer& t = g_dma.timer[ch];
        if (t.active && (!only_enabled || completion_enabled(ch))) best = std::min(best, t.remaining);
    }
    return best;
}

// The list walker is left out on purpose, which lets both callers treat a walk on its own as a
// short case.
bool paced_or_timed_work(void) {
    u32 any = g_dma.paced[0].active | g_dma.paced[1].active | g_dma.paced[2].active;
    for (const DmaCompletionTimer& t : g_dma.timer) any |= t.active;
    return any != 0;
}

}  // namespace

void dma_advance(u32 cycles) {
    if (!cycles) return;
    if (!paced_or_timed_work()) {   // the common cases: idle, or only a list walking
        if (g_dma.walker.active) {
            ++dma_active_depth;
            dma_list_advance(cycles);
            --dma_active_depth;
        }
        return;
    }
    ++dma_active_depth;
    advance_mdec(DMA_CH_MDEC_IN, cycles);
    advance_mdec(DMA_CH_MDEC_OUT, cycles);
    dma_list_advance(cycles);
    advance_cdrom(cycles);
    // Timers run last, after the paced channels that finished in this step have cleared theirs.
    advance_timers(cycles);
    --dma_active_depth;
}

u32 dma_cycles_to_next_event(void) {
    const u32 walk = dma_list_cycles_to_event();
    if (!paced_or_timed_work()) return walk;
    u32 best = NO_EVENT;
    if (paced_running(DMA_CH_MDEC_IN) && dma_paced(DMA_CH_MDEC_IN).remaining_words) {
        // A channel turned the wrong way asks for the very next cycle, whatever the device's
        // state, so that advance_mdec can end it.
        if (!(g_dma.ch[DMA_CH_MDEC_IN].chcr & CHCR_FROM_RAM)) return 1;
        if (mdec_dma_in_ready()) best = 1;
    }
    if (paced_running(DMA_CH_MDEC_OUT) && dma_paced(DMA_CH_MDEC_OUT).remaining_words) {
        if (g_dma.ch[DMA_CH_MDEC_OUT].chcr & CHCR_FROM_RAM) return 1;
        // With 5 cycles of credit the next word is 9 away; with 14 or more it is due at once,
        // reported as 1. A stalled device adds no event, as its credit does not grow.
        const u32 credit = dma_paced(DMA_CH_MDEC_OUT).credit;
        if (mdec_dma_out_ready())
            best = std::min(best, credit >= MDEC_OUT_CYCLES_PER_WORD ? 1u : MDEC_OUT_CYCLES_PER_WORD - credit);
    }
    if (paced_running(DMA_CH_CDROM) && dma_paced(DMA_CH_CDROM).remaining_words) {
        if (g_dma.ch[DMA_CH_CDROM].chcr & CHCR_FROM_RAM) return 1;
        if (g_dma_ports.cdrom_data_ready()) best = 1;
    }
    best = std::min(best, walk);
    for (const DmaCompletionTimer& t : g_dma.timer)
        if (t.active) best = std::min(best, t.remaining);
    return best;
}

u32 dma_cycles_to_event(u32 irq_mask) { return (irq_mask & IRQ_DMA_BIT) ? cycles_to_completion(false) : NO_EVENT; }

u32 dma_cycles_to_completion(u32 irq_mask) {
    return (irq_mask & IRQ_DMA_BIT) ? cycles_to_completion(true) : NO_EVENT;
}

// Whether the drive has data is not tested here, so a transfer partway through its words also
// counts.
bool dma_cdrom_channel_waiting(void) {
    const u32 chcr = g_dma.ch[DMA_CH_CDROM].chcr;
    return dma_paced(DMA_CH_CDROM).active && (chcr & CHCR_START) && !(chcr & CHCR_FROM_RAM) &&
           dma_channel_enabled(DMA_CH_CDROM);
}
