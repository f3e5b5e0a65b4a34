// Plug-in sample slots and the extra voices that play them.
#include "disc_audio/spu/spu_samples.h"

#include <cstring>
#include <vector>

#include "disc_audio/spu/spu_internal.h"

namespace {

// Sample data is copied into one vector per slot, and a slot counts as taken once its vector holds
// bytes. Registration has to come first, since binding a guest voice or starting an extra voice is
// refused for an empty slot. Voice changes go into the shared g_spu, while sample data is handed
// out one 16-byte block at a time.
std::vector<u8> s_slots[SPU_SAMPLE_SLOTS + 1];   // index 0 unused

// Played where a voice runs past its slot: silence that ends the voice.
constexpr u8 k_silent_end[16] = {0, BLOCK_END};

bool slot_taken(u32 slot) { return slot >= 1 && slot <= SPU_SAMPLE_SLOTS && !s_slots[slot].empty(); }

void set_volume(u32 v, u32 side, u16 value) {
    g_spu.plugin_setup[v][VREG_VOL_L + side] = value;
    SpuSweep& s = g_spu.volume[SPU_GUEST_VOICES + v][side];
    // A fixed volume applies at once, doubled: 0x3FFF becomes 0x7FFE. In sweep mode the current
    // value stays as the sweep's starting level.
    if (!(value & SWEEP_MODE)) s.value = (s16)(value << 1);
    s.counter = 0;
}

}  // namespace

bool spu_sample_register(u32 slot, const u8* data, u32 length) {
    if (slot < 1 || slot > SPU_SAMPLE_SLOTS || !data || length == 0 || length % 16 || length > SPU_RAM_BYTES)
        return false;
    std::vector<u8>& s = s_slots[slot];
    // Taken slots are never rewritten, so block pointers already handed out stay valid until the
    // reset.
    if (!s.empty()) return s.size() == length && std::memcmp(s.data(), data, length) == 0;
    s.assign(data, data + length);
    return true;
}

bool spu_sample_bind_voice(u32 voice, u32 slot) {
    if (voice >= SPU_GUEST_VOICES || (slot != 0 && !slot_taken(slot))) return false;
    g_spu.voice[voice].bound_source = slot;
    return true;
}

bool spu_sample_start_voice(u32 voice, u32 slot, const u16 setup[8], u32 mode) {
    if (voice >= SPU_GUEST_VOICES || !slot_taken(slot) || !setup || mode > 3) return false;
    spu_catch_up();   // the voice starts at this guest cycle, like a key-on write
    g_spu.plugins = true;
    std::memcpy(g_spu.plugin_setup[voice], setup, sizeof g_spu.plugin_setup[voice]);
    g_spu.plugin_mode[voice] = (u8)mode;
    set_volume(voice, 0, setup[VREG_VOL_L]);
    set_volume(voice, 1, setup[VREG_VOL_R]);
    const u32 v = SPU_GUEST_VOICES + voice;
    g_spu.voice[v].bound_source = slot;
    spu_key_on(v);
    return true;
}

void spu_sample_key_off(u32 mask) {
    // Samples due before this moment are produced first, with the voices still keyed on.
    spu_catch_up();
    for (u32 i = 0; i < SPU_GUEST_VOICES; ++i)
        if (mask & (1u << i)) spu_key_off(SPU_GUEST_VOICES + i);
}

void spu_sample_set_volume(u32 voice, u16 left, u16 right) {
    if (voice >= SPU_GUEST_VOICES) return;
    spu_catch_up();
    set_volume(voice, 0, left);
    set_volume(voice, 1, right);
}

u32 spu_sample_voice_mask(void) {
    u32 mask = 0;
    for (u32 i = 0; i < SPU_GUEST_VOICES; ++i)
        if (g_spu.voice[SPU_GUEST_VOICES + i].active) mask |= 1u << i;
    return mask;
}

const u8* spu_slot_block(u32 slot, u32 offset) {
    // In a 32-byte slot, offset 16 gives the last block and offset 32 the silent end.
    if (!slot_taken(slot) || offset + 16 > s_slots[slot].size()) return k_silent_end;
    return &s_slots[slot][offset];
}

void spu_samples_reset(void) {
    // Swapping with an empty vector frees the memory, which clear() need not do.
    for (std::vector<u8>& s : s_slots) std::vector<u8>().swap(s);
}
