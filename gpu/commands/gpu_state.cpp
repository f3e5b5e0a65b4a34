// GPU register file and VRAM storage, power-on and reset, the known display
// buffers, the split-view ages and the precision switches.
#include <cstring>

#include "core/time/vblank.h"
#include "devices/pgxp.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "gpu/widescreen/widescreen.h"

GpuState g_gpu;
u16 g_vram[VRAM_HEIGHT * VRAM_WIDTH];

static bool s_configured_pal;      // standard from the disc region (NTSC until set)
static bool s_perspective_texturing;
static bool s_projection_correction;
static u32 s_projection_vertices;

// Display buffers survive resets (they describe the game's buffer layout);
// power-on, a new machine, starts without any.
static u32 s_display_buffers[GPU_MAX_DISPLAY_BUFFERS];
static u32 s_display_buffer_count;

// Split view: ages of the two halves, this frame's drawn flags and extent.
static u8 s_half_age[2] = {GPU_HALF_NOT_DRAWN, GPU_HALF_NOT_DRAWN};
static bool s_half_drawn[2];
static u16 s_extent_w, s_extent_h;            // written this frame
static u16 s_last_extent_w, s_last_extent_h;  // remembered

u32 gpu_display_buffer_count() { return s_display_buffer_count; }
u32 gpu_display_buffer_x(u32 index) { return s_display_buffers[index]; }

bool gpu_is_display_buffer(u32 x) {
    for (u32 i = 0; i < s_display_buffer_count; ++i)
        if (s_display_buffers[i] == x) return true;
    return false;
}

// GP1(05): an origin not seen before is appended, the oldest dropped at four.
void gpu_note_display_buffer(u32 x) {
    if (gpu_is_display_buffer(x)) return;
    if (s_display_buffer_count == GPU_MAX_DISPLAY_BUFFERS) {
        std::memmove(s_display_buffers, s_display_buffers + 1,
                     sizeof(u32) * (GPU_MAX_DISPLAY_BUFFERS - 1));
        --s_display_buffer_count;
    }
    s_display_buffers[s_display_buffer_count++] = x;
}

void gpu_note_split_half_drawn(u32 half) { s_half_drawn[half & 1] = true; }
void gpu_clear_split_halves_drawn() { s_half_drawn[0] = s_half_drawn[1] = false; }
void gpu_note_split_extent(u16 width, u16 height) { s_extent_w = width, s_extent_h = height; }
u8 gpu_get_split_half_age(u32 half) { return s_half_age[half & 1]; }

void gpu_reset_split_view() {
    s_half_drawn[0] = s_half_drawn[1] = false;
    s_half_age[0] = s_half_age[1] = GPU_HALF_NOT_DRAWN;
    s_extent_w = s_extent_h = 0;
}

// A new split extent makes both halves count as not drawn; then each half
// is either fresh (drawn this frame) or one frame older, saturating at 255.
void gpu_age_split_view() {
    if (s_extent_w != 0 && (s_extent_w != s_last_extent_w || s_extent_h != s_last_extent_h)) {
        s_half_age[0] = s_half_age[1] = GPU_HALF_NOT_DRAWN;
        s_last_extent_w = s_extent_w;
        s_last_extent_h = s_extent_h;
    }
    for (u32 i = 0; i < 2; ++i) {
        if (s_half_drawn[i]) s_half_age[i] = 0;
        else if (s_half_age[i] != GPU_HALF_NOT_DRAWN) ++s_half_age[i];
        s_half_drawn[i] = false;
    }
    s_extent_w = s_extent_h = 0;
}

void gpu_reset(bool clear_vram) {
    ws_reset_frame_history();
    if (clear_vram) std::memset(g_vram, 0, sizeof g_vram);
    renderer_init(g_vram);
    // Port, draw state and display state: everything starts at zero ...
    std::memset(&g_gpu, 0, sizeof g_gpu);
    g_gpu.gp0_next_source_addr = GP0_SOURCE_UNKNOWN;
    g_gpu.gp0_cmd_source_addr = GP0_SOURCE_UNKNOWN;
    gp0_reset_port_extras();
    renderer_set_dither(false);
    gpu_reset_split_view();
    set_video_standard(false);
    // ... except a blanked display and the standard display ranges.
    g_gpu.display_disabled = 1;
    g_gpu.h_display_x1 = 512;
    g_gpu.h_display_x2 = 3072;
    g_gpu.v_display_y1 = 16;
    g_gpu.v_display_y2 = 256;
    gpu_reset_poll_counter();
    ws_reset_movie_verdict();
}

void gpu_power_on() {
    gpu_reset(true);
    s_display_buffer_count = 0;
    g_gpu.video_mode = s_configured_pal ? 1 : 0;
    set_video_standard(s_configured_pal);
}

void gpu_set_video_standard(bool pal) {
    s_configured_pal = pal;
    g_gpu.video_mode = pal ? 1 : 0;
    set_video_standard(pal);
}

u16* gpu_get_vram() { return g_vram; }

void gpu_set_perspective_texturing(bool on) {
    s_perspective_texturing = on;
    if (on) pgxp_set_enabled(true);
    else ws_update_vertex_tracking();
}

bool gpu_is_perspective_texturing() { return s_perspective_texturing; }

// Projection correction is never switched on in this system; start-up
// calls this once with false to put the GTE and tracking in a known state.
void ws_set_projection_correction(bool on) {
    s_projection_correction = on;
    s_projection_vertices = 0;
    gte_set_native_wide(on);
    if (on || s_perspective_texturing) pgxp_set_enabled(true);
    else ws_update_vertex_tracking();
}
