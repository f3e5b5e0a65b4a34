// DMA controller: registers, channel starts and stops, completion.
// Paced progress is in dma_advance.cpp, the list walk in dma_list.cpp and
// dma_gpu_list.cpp, chunk 12 in dma_state.cpp.
#include <cstdio>

#include "diag/fatal.h"
#include "core/abi/cpu_context.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "devices/dma_internal.h"
#include "devices/mdec.h"

DmaState g_dma;

namespace {
void no_source(u32) {}
void no_word(u32) {}
u32 no_read(void) { return 0; }
void no_list(u32) {}
void no_list_entry(u32, u32) {}
bool no_data(void) { return false; }
void no_note(u32, bool) {}
constexpr DmaPorts k_no_ports = {no_source, no_word, no_read, no_list, no_list_entry, no_list_entry,
                                 no_read,   no_data, no_read, no_word, no_read,       no_note};
}  // namespace

DmaPorts g_dma_ports = k_no_ports;
void dma_install_ports(const DmaPorts* ports) { g_dma_ports = ports ? *ports : k_no_ports; }

namespace {

constexpr u32 SPU_CYCLES_PER_WORD = 48;

u32 block_size(u32 bcr) {
    const u32 bs = bcr & 0xFFFF;
    return bs ? bs : 0x10000;
}
u32 block_count(u32 bcr) {
    const u32 ba = bcr >> 16;
    return ba ? ba : 1;
}

// The general word count: BS (0 = 0x10000), times BA (0 = 1) in sync mode 1.
u32 word_count(const DmaChannelRegs& r) {
    const u32 bs = block_size(r.bcr);
    return dma_sync_mode(r.chcr) == 1 ? bs * block_count(r.bcr) : bs;
}

// Channel 2's block modes take BA x BS literally: either field 0 moves nothing.
u32 gpu_exact_count(u32 bcr) { return (bcr & 0xFFFF) * (bcr >> 16); }

// Channel 3 asks the drive for the sector's size when BCR gives none.
u32 cdrom_count(const DmaChannelRegs& r) {
    if ((r.bcr & 0xFFFF) == 0) return g_dma_ports.cdrom_sector_words();
    return word_count(r);
}

// Sync mode 1 (and channel 3 sized by the drive) may not ask for more than
// 0x80000 words; the guest cannot survive such a transfer.
void check_length(int ch) {
    const DmaChannelRegs& r = g_dma.ch[ch];
    const u32 mode = dma_sync_mode(r.chcr);
    const bool drive_sized = ch == DMA_CH_CDROM && (r.bcr & 0xFFFF) == 0;
    if (mode != 1 && !drive_sized) return;
    u32 words = word_count(r);
    if (ch == DMA_CH_GPU) words = gpu_exact_count(r.bcr);
    if (ch == DMA_CH_CDROM) words = cdrom_count(r);
    if (words <= DMA_INSANE_WORDS) return;
    char message[160];
    std::snprintf(message, sizeof message,
                  "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch, words,
                  r.madr, r.bcr, r.chcr);
    crash_fatal_halt(message);
}

void start_mdec(int ch) {
    DmaPacedTransfer& p = dma_paced(ch);
    if (p.active) return;   // a second start while running changes nothing
    const u32 words = word_count(g_dma.ch[ch]);
    p = DmaPacedTransfer{1, 1, words, words, 0, 0};
    if (ch == DMA_CH_MDEC_IN) mdec_note_dma_in_start(words);
}

void start_gpu(void) {
    DmaChannelRegs& r = g_dma.ch[DMA_CH_GPU];
    const u32 mode = dma_sync_mode(r.chcr);
    const bool from_ram = r.chcr & CHCR_FROM_RAM;
    if (from_ram && mode == 2) {
        dma_list_start();
        return;
    }
    u32 n = 0;
    if (from_ram) n = mode == 1 ? gpu_exact_count(r.bcr) : block_size(r.bcr);
    else if (mode == 1) n = gpu_exact_count(r.bcr);
    if (n == 0) {   // nothing to move (or a mode that reads nothing back)
        dma_complete_channel(DMA_CH_GPU);
        return;
    }
    const u32 step = dma_step(r.chcr);
    u32 a = dma_ram_address(r.madr);
    for (u32 i = 0; i < n; ++i) {
        if (from_ram) {
            const u32 word = mem_read32(a);
            g_dma_ports.gpu_set_source(a);
            g_dma_ports.gpu_write(word);
        } else {
            mem_write32(a, g_dma_ports.gpu_read());
        }
        a = dma_ram_address(a + step);
    }
    r.madr = a;
    g_dma.timer[DMA_CH_GPU] = DmaCompletionTimer{1, n, n};   // one cycle per word
}

void start_cdrom(void) {
    DmaChannelRegs& r = g_dma.ch[DMA_CH_CDROM];
    if (r.chcr & CHCR_FROM_RAM) {   // towards the drive: not a transfer the drive takes
        r.chcr &= ~(CHCR_START | CHCR_TRIGGER);
        return;
    }
    DmaPacedTransfer& p = dma_paced(DMA_CH_CDROM);
    if (p.active) return;
    const u32 words = cdrom_count(r);
    if (words == 0) {
        p = DmaPacedTransfer{};
        g_dma.timer[DMA_CH_CDROM] = DmaCompletionTimer{};
        dma_complete_channel(DMA_CH_CDROM);
        return;
    }
    p = DmaPacedTransfer{1, 0, words, words, 0, dma_ram_address(r.madr)};
}

void start_spu(void) {
    DmaChannelRegs& r = g_dma.ch[DMA_CH_SPU];
    const u32 n = word_count(r);
    const u32 step = dma_step(r.chcr);
    const bool from_ram = r.chcr & CHCR_FROM_RAM;
    u32 a = dma_ram_address(r.madr);
    for (u32 i = 0; i < n; ++i) {
        if (from_ram) g_dma_ports.spu_write(mem_read32(a));
        else mem_write32(a, g_dma_ports.spu_read());
        a = dma_ram_address(a + step);
    }
    r.madr = a;
    g_dma_ports.spu_transfer_done(n, from_ram);
    const u64 cycles = (u64)n * SPU_CYCLES_PER_WORD;
    g_dma.timer[DMA_CH_SPU] = DmaCompletionTimer{1, n, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)cycles};
}

// Expansion port: nothing is attached, so reads are dropped and writes store 0.
void start_pio(void) {
    DmaChannelRegs& r = g_dma.ch[DMA_CH_PIO];
    const u32 n = word_count(r);
    const u32 step = dma_step(r.chcr);
    const bool from_ram = r.chcr & CHCR_FROM_RAM;
    u32 a = dma_ram_address(r.madr);
    for (u32 i = 0; i < n; ++i) {
        if (from_ram) (void)mem_read32(a);
        else mem_write32(a, 0);
        a = dma_ram_address(a + step);
    }
    r.madr = a;
    dma_complete_channel(DMA_CH_PIO);
}

// Ordering-table clear: a chain of empty entries running downwards from
// MADR, each linking to the one below, the last holding the end marker.
// The direction bit is ignored and MADR is left as it was.
void start_otc(void) {
    const DmaChannelRegs& r = g_dma.ch[DMA_CH_OTC];
    const u32 n = block_size(r.bcr);
    u32 a = r.madr & ram_mask & 0x7FFFFF;
    for (u32 i = 0; i + 1 < n; ++i) {
        mem_write32(a & 0x7FFFFC, (a - 4) & 0xFFFFFC);
        a -= 4;
    }
    mem_write32(a & 0x7FFFFC, DMA_LIST_END);
    dma_complete_channel(DMA_CH_OTC);
}

// Starts the channel when CHCR asks for it and DPCR allows it; otherwise the
// request is ignored and the start bit stays set.
void run_channel(int ch) {
    DmaChannelRegs& r = g_dma.ch[ch];
    if (!(r.chcr & CHCR_START) || !dma_channel_enabled(ch)) return;
    if (ch != DMA_CH_OTC) r.chcr &= ~CHCR_TRIGGER;   // channel 6 reads its bit 28 back as written
    ++dma_active_depth;
    g_dma.source_pc = current_function_pc;
    check_length(ch);
    switch (ch) {
    case DMA_CH_MDEC_IN:
    case DMA_CH_MDEC_OUT: start_mdec(ch); break;
    case DMA_CH_GPU: start_gpu(); break;
    case DMA_CH_CDROM: start_cdrom(); break;
    case DMA_CH_SPU: start_spu(); break;
    case DMA_CH_PIO: start_pio(); break;
    case DMA_CH_OTC: start_otc(); break;
    }
    --dma_active_depth;
}

// A stop drops the channel's work without a flag or an interrupt.
void stop_channel(int ch) {
    if (ch == DMA_CH_MDEC_IN || ch == DMA_CH_MDEC_OUT || ch == DMA_CH_CDROM) dma_paced(ch) = DmaPacedTransfer{};
    if (ch == DMA_CH_GPU && g_dma.walker.active) g_dma.walker = DmaListWalker{};
    g_dma.timer[ch] = DmaCompletionTimer{};
}

void write_chcr(int ch, u32 value, u32 mask) {
    u32& chcr = g_dma.ch[ch].chcr;
    chcr = (chcr & ~mask) | (value & mask);
    // Channel 6 keeps only its start bit and bits 28 and 30; it always
    // steps backwards in one block, so bit 1 reads 1 and the rest 0.
    if (ch == DMA_CH_OTC) chcr = (chcr & CHCR_OTC_WRITABLE) | CHCR_STEP_BACK;
    if (!(mask & CHCR_START)) return;
    if (!(value & CHCR_START)) {
        stop_channel(ch);
        return;
    }
    run_channel(ch);
}

// Flags written as 1 are acknowledged. The interrupt is raised only on the
// rising edge of the line (bit 31).
void write_dicr(u32 value, u32 mask) {
    u32 d = g_dma.dicr;
    const bool was_high = dma_dicr_line(d);
    const u32 writable = DICR_WRITABLE & mask;
    d = (d & ~writable) | (value & writable);
    d &= ~(value & mask & DICR_FLAGS);
    g_dma.dicr = d;
    if (!was_high && ((d & DICR_FORCE) || ((d & DICR_MASTER) && (d & DICR_FLAGS))))
        irq_raise(IRQ_DMA, (d & DICR_FLAGS) >> DICR_FLAG_SHIFT);
}

}  // namespace

u32 dma_ram_address(u32 address) { return address & ram_mask & 0x7FFFFC; }

bool dma_dicr_line(u32 dicr) { return (dicr & DICR_FORCE) || ((dicr & DICR_MASTER) && (dicr & DICR_FLAGS)); }

void dma_complete_channel(int ch) {
    g_dma.ch[ch].chcr &= ch == DMA_CH_OTC ? ~CHCR_START : ~(CHCR_START | CHCR_TRIGGER);
    u32 d = g_dma.dicr;
    if (!(d & (1u << (DICR_ENABLE_SHIFT + ch))) || !(d & DICR_MASTER)) return;
    const bool was_high = dma_dicr_line(d);
    d |= 1u << (DICR_FLAG_SHIFT + ch);
    g_dma.dicr = d;
    if (!was_high) irq_raise(IRQ_DMA, (d & DICR_FLAGS) >> DICR_FLAG_SHIFT);
}

void dma_reset(void) {
    g_dma = DmaState{};
    g_dma.dpcr = DMA_DPCR_RESET;
    g_dma.ch[DMA_CH_OTC].chcr = CHCR_STEP_BACK;
}

u32 dma_register_read(u32 address) {
    const u32 off = address - DMA_BASE;
    if ((address & 3) || off >= 0x80) return 0;
    if (off < 0x10 * DMA_CHANNELS) {
        const DmaChannelRegs& r = g_dma.ch[off >> 4];
        switch (off & 0xF) {
        case 0x0: return r.madr;
        case 0x4: return r.bcr;
        case 0x8: return r.chcr;
        default: return 0;
        }
    }
    if (address == DMA_DPCR_ADDRESS) return g_dma.dpcr;
    if (address == DMA_DICR_ADDRESS) return (g_dma.dicr & ~DICR_LINE) | (dma_dicr_line(g_dma.dicr) ? DICR_LINE : 0);
    return 0;
}

void dma_register_write(u32 address, u32 value, u32 mask) {
    const u32 off = address - DMA_BASE;
    if ((address & 3) || off >= 0x80) return;
    if (off < 0x10 * DMA_CHANNELS) {
        const int ch = (int)(off >> 4);
        DmaChannelRegs& r = g_dma.ch[ch];
        switch (off & 0xF) {
        case 0x0: r.madr = (r.madr & ~mask) | (value & mask); break;
        case 0x4: r.bcr = (r.bcr & ~mask) | (value & mask); break;
        case 0x8: write_chcr(ch, value, mask); break;
        default: break;
        }
        return;
    }
    if (address == DMA_DPCR_ADDRESS) g_dma.dpcr = (g_dma.dpcr & ~mask) | (value & mask);
    else if (address == DMA_DICR_ADDRESS) write_dicr(value, mask);
}

void dma_register_write_word(u32 address, u32 value) { dma_register_write(address, value, 0xFFFFFFFFu); }

u32 dma_get_source_pc(void) { return g_dma.source_pc; }
