// The direct "opengl" renderer table and the renderer's port to the GPU.
// Its draw slots are the software rasteriser's on the CPU copy until the
// GPU draw paths exist (render_gl/vram/gl_vram_ops.h).
#pragma once
#include "platform/types.h"

struct RendererBackend;

// Installs the renderer's port (gpu/renderer/gl_port.h); called once by
// start-up before it chooses the renderer.
void gl_install_renderer_port();
const RendererBackend* gl_direct_backend();

// Slot "init": the emulator's VRAM becomes the current VRAM, and the
// software rasteriser's (which keeps the CPU copy) with its state reset.
void gl_init(u16* vram);
u16* gl_current_vram();   // null before slot "init"
// Another buffer becomes the current CPU copy (render-thread mode moves it
// between the emulator's VRAM and the render copy); no state is reset.
void gl_set_current_vram(u16* vram);
