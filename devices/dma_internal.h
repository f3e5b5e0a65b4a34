// State and helpers shared by the DMA controller's source files.
#pragma once
#include "devices/dma.h"
#include "devices/dma_list.h"

constexpr int DMA_CHANNELS = 7;
constexpr u32 DMA_BASE = 0x1F801080;
constexpr u32 DMA_DPCR_ADDRESS = 0x1F8010F0;
constexpr u32 DMA_DICR_ADDRESS = 0x1F8010F4;
constexpr u32 DMA_DPCR_RESET = 0x07654321;   // priorities are kept but never used

constexpr int DMA_CH_MDEC_IN = 0, DMA_CH_MDEC_OUT = 1, DMA_CH_GPU = 2, DMA_CH_CDROM = 3,
              DMA_CH_SPU = 4, DMA_CH_PIO = 5, DMA_CH_OTC = 6;

// CHCR
constexpr u32 CHCR_FROM_RAM = 1u << 0;    // direction: RAM to device
constexpr u32 CHCR_STEP_BACK = 1u << 1;   // address steps by -4
constexpr u32 CHCR_SYNC_SHIFT = 9;        // 2 bits: 0 one block, 1 BA blocks, 2 linked list
constexpr u32 CHCR_START = 1u << 24;      // start / busy
constexpr u32 CHCR_TRIGGER = 1u << 28;    // cleared when a transfer starts
constexpr u32 CHCR_OTC_WRITABLE = CHCR_START | CHCR_TRIGGER | 1u << 30;   // channel 6

// DICR
constexpr u32 DICR_WRITABLE = 0x00FF807F;   // bits 0-6 (stored only), 15, 16-22, 23
constexpr u32 DICR_FORCE = 1u << 15;
constexpr u32 DICR_ENABLE_SHIFT = 16;       // per-channel interrupt enables
constexpr u32 DICR_MASTER = 1u << 23;
constexpr u32 DICR_FLAG_SHIFT = 24;         // per-channel flags, written 1 acknowledges
constexpr u32 DICR_FLAGS = 0x7F000000;
constexpr u32 DICR_LINE = 1u << 31;         // computed on read

constexpr u32 DMA_INSANE_WORDS = 0x80000;

// Paced transfer of channels 0, 1 and 3.
struct DmaPacedTransfer {
    u8 active;
    u8 started;             // set when channels 0/1 start; kept only
    u32 total_words;
    u32 remaining_words;
    u32 credit;             // cycles accumulated towards the next words
    u32 aux;                // channel 3: RAM start address
};

// Channels 2 (block modes) and 4 complete a while after their data moved.
struct DmaCompletionTimer {
    u8 active;
    u32 words;
    u32 remaining;          // cycles
};

struct DmaChannelRegs {
    u32 madr, bcr, chcr;
};

struct DmaState {
    DmaChannelRegs ch[DMA_CHANNELS];
    u32 dpcr;
    u32 dicr;                 // bit 31 never stored
    DmaPacedTransfer paced[3];   // channels 0, 1, 3
    DmaListWalker walker;
    DmaCompletionTimer timer[DMA_CHANNELS];
    u32 source_pc;
};
extern DmaState g_dma;
extern DmaPorts g_dma_ports;

inline DmaPacedTransfer& dma_paced(int ch) { return g_dma.paced[ch == DMA_CH_CDROM ? 2 : ch]; }   // 0, 1 or 3
inline bool dma_channel_enabled(int ch) { return (g_dma.dpcr >> (4 * ch + 3)) & 1; }
inline u32 dma_sync_mode(u32 chcr) { return (chcr >> CHCR_SYNC_SHIFT) & 3; }
inline u32 dma_step(u32 chcr) { return (chcr & CHCR_STEP_BACK) ? 0xFFFFFFFCu : 4u; }
u32 dma_ram_address(u32 address);     // word address inside main RAM
bool dma_dicr_line(u32 dicr);         // what bit 31 reads as

void dma_complete_channel(int ch);
void dma_list_start(void);            // channel 2 linked list from RAM
void dma_list_advance(u32 cycles);
// Cycles to the list walk's next event for the clock: its next step, or,
// while the walk holds the CPU and no paced channel can change RAM under
// it, the first step that could end it (the steps before that one have no
// effect anyone could time: the CPU does not run, and only the end raises
// the interrupt). 0xFFFFFFFF when no list walks.
u32 dma_list_cycles_to_event(void);
extern const DmaListOps dma_gpu_list_ops;
