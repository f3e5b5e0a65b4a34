// Texture banks: blocks of console-format texels a mod supplies. While one
// is selected, textured primitives sample it instead of VRAM at the same
// texel positions (its texel (x, y) stands for VRAM (x, y)); with the
// live-palette form the bank gives the texel indices and the CLUT is
// still read from VRAM. A bank's texels are asked of the mod runtime once
// and stay as a texture until shutdown. The context's thread.
#pragma once
#include "platform/types.h"

// The GPU's selection (through its renderer port) for the next
// primitives; the low 16 bits are the bank id, 0 returns to VRAM (and
// answers 1). Answers 0 when banks cannot be used now (no pipeline, the
// HD-texture mode, dual raster) or the bank has no texels.
bool gl_select_texture_bank(u32 id);
bool gl_select_texture_bank_live_clut(u32 id);

u32 gl_bank_texture();        // the selected bank's texture, 0 when none
bool gl_bank_live_clut();     // ... its palette is read from VRAM
void gl_bank_deselect();
// Shutdown: the textures deleted (with a context) or forgotten.
void gl_texture_banks_release(bool with_context);
