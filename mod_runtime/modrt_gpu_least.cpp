// Stand-in until the mod runtime exists: no plug-ins, no translation
// patches, no registered packet blocks.
#include "mod_runtime/modrt_gpu.h"

void modrt_run_frame_callbacks() {}
void xlate_on_vram_upload(i32, i32, i32, i32) {}
u32 modrt_packet_texture_bank_id(u32, const u32*, u32) { return 0; }
bool modrt_read_htp1_block(u32, float*, float*) { return false; }
