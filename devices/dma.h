// DMA controller: seven channels between main RAM and the devices, with the
// registers at 0x1F801080-0x1F8010FF (per channel MADR +0, BCR +4, CHCR +8 at
// 0x1F801080 + 16 x channel; DPCR 0x1F8010F0; DICR 0x1F8010F4).
//
//   0 MDEC in, 1 MDEC out, 3 CD-ROM and the channel-2 linked-list walk are
//   paced by the event clock (a few words per elapsed cycle); 2 in block
//   mode, 4 SPU, 5 and 6 (ordering-table clear) move everything when started.
//   A completed channel sets its DICR flag and raises interrupt 3 on the
//   rising edge of the DICR master flag.
//
// Time is guest CPU cycles; the event clock steps it (step 3 of its order).
#pragma once
#include "core/bus/memory.h"
#include "platform/types.h"

// dma_active_depth (core/bus/memory.h) is above 0 while DMA moves data.

// The far ends of the channels that leave this folder, and the widescreen
// engine's display-list index that channel 2's linked-list walk drives. The
// machine layer wires them; until then no device answers (reads give 0,
// writes are dropped, the drive never has data).
struct DmaPorts {
    // Channel 2, the GPU: the guest address of the next GP0 word, a GP0
    // word, a GPUREAD word.
    void (*gpu_set_source)(u32 address);
    void (*gpu_write)(u32 word);
    u32 (*gpu_read)(void);
    // The display-list index: rebuilt from a list's start, checked against
    // every header and packet the walk reads.
    void (*list_index)(u32 start);
    void (*list_header)(u32 address, u32 header);
    void (*list_packet)(u32 address, u32 count);
    // Channel 3, the CD-ROM drive.
    u32 (*cdrom_sector_words)(void);
    bool (*cdrom_data_ready)(void);
    u32 (*cdrom_read)(void);
    // Channel 4, the SPU.
    void (*spu_write)(u32 word);
    u32 (*spu_read)(void);
    void (*spu_transfer_done)(u32 words, bool from_ram);   // the audio trace's record
};
void dma_install_ports(const DmaPorts* ports);   // null: none

void dma_reset(void);
u32 dma_register_read(u32 address);
// Byte-lane write: new = (old & ~mask) | (value & mask); address word-aligned.
void dma_register_write(u32 address, u32 value, u32 mask);
void dma_register_write_word(u32 address, u32 value);
// Guest function that started the transfer now moving data (the writer of DMA stores).
u32 dma_get_source_pc(void);

void dma_advance(u32 cycles);                 // paced progress and completion timers
u32  dma_cycles_to_next_event(void);          // the clock's event source; 0xFFFFFFFF: none
u32  dma_cycles_to_event(u32 irq_mask);       // interrupt look-ahead (line 3)
u32  dma_cycles_to_completion(u32 irq_mask);  // idle-loop skip: only enabled completions
bool dma_cdrom_channel_waiting(void);         // channel 3 armed towards RAM, waiting for data

// Save-state chunk 12 (layout in dma_state.cpp). A load of any other size,
// or with a count or index out of range, is refused and changes nothing.
constexpr u32 DMA_STATE_SIZE = 253;
u32  dma_state_size(void);
void dma_save_state(u8* out);
bool dma_load_state(const u8* in, u32 size);
