// Per-part CRC-32 digests of the machine state, one record a frame: what
// the rollback self-check compares between a recording and its replays.
// Device parts digest their owners' save-state blobs (serialised into
// scratch buffers kept between calls); a blob of size 0, or one whose
// buffer cannot grow, digests as 0. Emulation thread only.
#pragma once
#include "platform/types.h"

struct CpuContext;

struct StateDigest {
    u32 pad;        // the frame's 64 bytes of pad notes
    u32 cpu;        // registers, PC taken as 0, HI, LO, Status/Cause/EPC, GTE
    u32 clk;        // cycle counter, I_STAT, I_MASK, cycles since VBlank, icache tags
    u32 tim;        // the root counters
    u32 ram;        // main RAM
    u32 dirty;      // the modified-code page bitmap
    u32 title;      // a title profile's own word: 0 (no profile is ever registered)
    u32 core;       // cpu, clk, tim, ram and dirty as 20 little-endian bytes
    u32 av;         // GPU blob (its last 12 bytes as 0) and VRAM
    u32 aux[2];     // SPU (blob digest, then SPU RAM), MDEC blob
    u32 cd;         // CD-ROM drive blob
    u32 spad;       // scratchpad
    u32 dma;        // DMA blob
    u32 sio[4];     // SIO0 sections: registers, pads, cards, timing
    u32 sio_rest;   // the rest of the SIO0 blob
};

// cpu to core from `ctx` (its PC as it is) and the live machine.
void savestate_digest_core(const CpuContext* ctx, StateDigest* out);
u32 savestate_digest_av(void);
u32 savestate_digest_aux(void);   // the MDEC blob
u32 savestate_digest_spu(void);   // SPU RAM left out when PSX_RB_SPU_DIG_REGS_ONLY=1
u32 savestate_digest_cd(void);
u32 savestate_digest_spad(void);
u32 savestate_digest_dma(void);
// The four SIO0 sections and the rest; all five 0 when the blob's layout
// does not describe it.
void savestate_digest_sio(u32 sections[4], u32* rest);
// A whole record of `ctx` and the live machine, pad notes excepted (0), the
// context's PC taken as 0.
void rollback_selfcheck_digest_frame(const CpuContext* ctx, StateDigest* out);
// The number of compared parts that differ (cpu, clk, tim, ram, dirty, av,
// aux, cd, spad, dma, sioR, sioP, sioM, sioT), their names joined by ","
// into `parts` (128 bytes; null: not written).
int rollback_selfcheck_compare(const StateDigest* a, const StateDigest* b, char parts[128]);
