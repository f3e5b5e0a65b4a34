// The GPU: register file, 1 MiB VRAM, the GP0 and GP1 ports, GPUSTAT and
// GPUREAD, the per-VBlank work and the host's per-frame hook. Everything
// runs on the emulation thread. The renderer backend is reached only
// through the renderer_ thunks (gpu/renderer/renderer.h).
#pragma once
#include "platform/types.h"

struct GpuDisplayInfo;

// Power-on and reset.
void gpu_power_on();                     // reset with VRAM cleared, configured standard
void gpu_reset(bool clear_vram);         // GP1(00) and power-on reset
void gpu_set_video_standard(bool pal);   // configured standard (disc region)

// Ports (the bus routes 0x1F801810/0x1F801814 here; DMA channel 2 too).
void gpu_write_gp0(u32 word);
void gpu_write_gp1(u32 word);
u32 gpu_read_status();                   // GPUSTAT
u32 gpu_read_data();                     // GPUREAD
void gpu_set_gp0_source_addr(u32 addr);  // guest address of the next GP0 word
u64 gpu_get_gp0_write_count();

// Per-VBlank work, called by the event clock's VBlank producer.
void gpu_on_vblank();
void gpu_set_vblank_hook(void (*hook)());   // null unregisters
void gpu_run_vblank_hook();                 // deferred path, at a safe point
void gpu_clear_vblank_pending();
void gpu_reset_vblank_hook_guard();

// VRAM and display read-outs for the host.
u16* gpu_get_vram();
bool gpu_is_display_24bit();
u32 gpu_clamp_24bit_width(u32 x, u32 width);
void gpu_reset_24bit_extent();
bool gpu_take_24bit_hold();
void gpu_clear_24bit_hold();
u32 gpu_convert_24bit_row(const GpuDisplayInfo* d, u32 row, u32* out, u32 count);
void gpu_set_screen_model(u32 model);    // 0 raw, 1 crt, 2 composite, 3 trinitron
u32 gpu_get_display_pixel_argb(const GpuDisplayInfo* d, u32 x, u32 y);
// Display row y, columns 0..count-1, as gpu_get_display_pixel_argb gives
// them one by one (the frame pump's conversion, a row at a time).
void gpu_get_display_row_argb(const GpuDisplayInfo* d, u32 y, u32* out, u32 count);

// Precision switches.
void gpu_set_perspective_texturing(bool on);
bool gpu_is_perspective_texturing();
void ws_set_projection_correction(bool on);

// Save-state chunk 7 (the register file and port state; VRAM is chunk 8).
u32 gpu_get_state_size();
void gpu_save_state(u8* buf);
bool gpu_load_state(const u8* buf, u32 size);
