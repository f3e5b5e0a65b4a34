// Stand-in for the shadow mixer until it is built: always off, so the
// integer mix is the output.
#include "disc_audio/spu_shadow.h"

bool spu_shadow_is_enabled(void) { return false; }
void spu_shadow_reset(void) {}
void spu_shadow_process(s16*, u32) {}
