// SPU: the console's sound processor behind its I/O window
// 0x1F801C00-0x1F801FFF, with 512 KiB of sound RAM, 24 ADPCM voices, the
// reverb unit and the CD audio input.
//
// Time: the SPU makes one stereo sample per 768 guest CPU cycles (44,100 a
// guest second). It runs lazily: every register access, DMA word and CD
// audio push first calls spu_catch_up, which produces every sample due up
// to clock_now(). The samples land in a 16,384-frame output ring that the
// host audio side drains.
//
// Everything runs on the emulation thread; nothing here locks.
#pragma once
#include "platform/types.h"

constexpr u32 SPU_CTRL_IRQ_ENABLE = 1u << 6;   // also gates the 768-cycle sample events
constexpr u32 SPU_SAMPLE_PERIOD = 768;          // guest cycles per output sample
constexpr u32 SPU_OUTPUT_FRAMES = 16384;        // output ring capacity

// The guest bus (16-bit and 32-bit accesses; a 32-bit access acts on the
// one halfword register at its address) and DMA channel 4 (one word each).
u32  spu_read_register(u32 address);
void spu_write_register(u32 address, u32 value);
u32  spu_write_transfer_word(u32 word);         // returns the new transfer address
u32  spu_dma_read_word(void);
u32  spu_get_control(void);                     // SPUCNT, without catching up

// Sound RAM, for the save-state chunk of its bytes.
u8*  spu_get_ram(void);
u32  spu_ram_size(void);                        // 0x80000

// Start-up: sound RAM, registers, voices, rings and plug-in slots cleared;
// the SPU clock anchors at the next catch-up.
void spu_reset(void);

// Produces every sample due up to the current guest cycle.
void spu_catch_up(void);

// Asked once per catch-up whether its samples are to be withheld from the
// output ring (they are still computed). None registered: never withhold.
typedef bool (*SpuPauseQuery)(u64 elapsed_cycles, u64 samples, u64 start_cycle);
void audio_set_pause_query(SpuPauseQuery query);

// The output ring: stereo frames of two s16 (left, right). A full ring
// drops its oldest frame for each new one.
u32  spu_read_output(s16* frames, u32 n);       // copies and removes up to n frames
u32  spu_output_available(void);
void spu_drop_output(u32 n);
void spu_flush_output(void);

// CD audio input: stereo frames at 44,100 Hz from the CD-ROM drive (CD-DA
// and decoded XA), each a u32 with the left s16 in the low half and the
// right in the high half. The ring holds 8 seconds (352,800 frames) and
// drops its oldest frames when a push overflows it; the mixer takes one
// frame per output sample while the SPU is enabled.
constexpr u32 CDAUDIO_RING_FRAMES = 352800;
void cdaudio_push_frames(const u32* frames, i32 count);   // catches the SPU up first
// Empties and zeroes the ring: the drive calls it when it stops its sound
// (a read of XA audio starts, Stop, Pause, a reset, a reinsert).
void cdaudio_reset_ring(void);

// Save-state chunk of the CD audio ring (layout in spu_cdaudio.cpp). A load
// of any other shape is refused and changes nothing.
u32  cdaudio_ring_state_size(void);
void cdaudio_save_ring(u8* out);
bool cdaudio_load_ring(const u8* data, u32 size);
