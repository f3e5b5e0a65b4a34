// The renderer's side of the render-pass state: no render pass ever runs,
// so there is no stereo capture to drop and the flip-shown mark is never
// consulted. Both keep the calling rules of the renderer's public
// operations. Emulation thread.
#pragma once

void stereo_reset();
bool pass_set_flip_shown(bool shown);   // answers the flag
