/*
 * Forwards the GPU's calls to the mod runtime through a stored table of function pointers, each
 * wrapper testing its own entry so that an absent one yields nothing, 0, false or null.
 */
#include "gpu/renderer/modrt_port.h"

namespace {
ModRuntimeGpuPort s_port;
}  // namespace

// The table is copied, so the caller's need not outlive the call; null clears every entry.
void modrt_install_gpu_port(const ModRuntimeGpuPort* port) { s_port = port ? *port : ModRuntimeGpuPort{}; }

void modrt_run_frame_callbacks() {
    if (s_port.run_frame_callbacks) s_port.run_frame_callbacks();
}
void xlate_on_vram_upload(i32 x, i32 y, i32 w, i32 h) {
    if (s_port.on_vram_upload) s_port.on_vram_upload(x, y, w, h);
}
u32 modrt_packet_texture_bank_id(u32 packet_addr, const u32* words, u32 count) {
    return s_port.packet_texture_bank_id ? s_port.packet_texture_bank_id(packet_addr, words, count) : 0;
}
bool modrt_read_htp1_block(u32 packet_addr, float weights[3], float positions[6]) {
    return s_port.read_htp1_block && s_port.read_htp1_block(packet_addr, weights, positions);
}
const u16* modrt_select_texture_bank(u32 id, i32* width, i32* height) {
    // Only the low half of the id is tested: 0x30000 is refused, while 0x30001 is passed on whole.
    if (!(id & 0xFFFFu) || !width || !height || !s_port.select_texture_bank) return nullptr;
    return s_port.select_texture_bank(id, width, height);
}
bool modrt_texture_bank_applies(bool bank_active, bool check_mask, i32 semi_mode) {
    return s_port.texture_bank_applies && s_port.texture_bank_applies(bank_active, check_mask, semi_mode);
}
