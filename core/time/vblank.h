// The two event producers the clock steps besides the devices: the
// vertical blank (period by video standard) and the SPU sample tick that
// drives the host audio pump every 768 cycles (one 44.1 kHz sample).
// Time is guest CPU cycles.
#pragma once
#include "platform/types.h"

constexpr u32 VBLANK_CYCLES_NTSC = 564480, VBLANK_CYCLES_PAL = 677376;
constexpr u32 SPU_SAMPLE_CYCLES = 768;

u32  clock_cycles_to_vblank(void);
void clock_advance_vblank(u32 cycles);
void clock_check_vblank(void);          // raises every VBlank that is due
u32  clock_get_vblank_elapsed(void);
void clock_set_vblank_elapsed(u32 cycles);
u64  clock_get_vblank_count(void);
void vblank_reset(void);                // phase, count and SIO exchange mark

bool set_video_standard(bool pal);      // true when the standard changed
bool clock_is_pal(void);
u32  clock_get_standard_switch_count(void);
u32  clock_get_cycles_per_line(void);
u32  clock_get_lines_per_frame(void);

// What the VBlank producer and the sample tick ask of the devices, as the
// machine layer installs it. Until then no frame work runs, no memory-card
// exchange holds a VBlank back and the sample tick stays off.
struct VblankDeviceHooks {
    void (*frame)(void);                  // the GPU's frame work and the whole host frame
    u32 (*card_exchange_count)(void);     // SIO0 byte exchanges since reset
    bool (*card_transfer_active)(void);   // a memory-card transaction is in progress
    bool (*sample_irq_enabled)(void);     // the SPU's interrupt enable gates the sample tick
};
void vblank_install_device_hooks(const VblankDeviceHooks* hooks);   // null: none

void clock_set_spu_sample_callback(void (*callback)(void));
u32  clock_cycles_to_spu_sample(void);
void clock_spu_sample_step(void);
u64  clock_get_spu_sample_count(void);
