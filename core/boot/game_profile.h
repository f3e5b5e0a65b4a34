// Constants of the one game (and the retail BIOS it shipped with) that the
// runtime acts on, kept in one table. Tests whose fixtures would collide
// with these addresses switch the profile off.
#pragma once
#include "platform/types.h"

struct GameProfile {
    // CRC-32 of the retail BIOS image whose kernel and shell the guarded
    // store filters recognise.
    u32 retail_bios_crc32;
    // Guarded store filters (current guest function of the store).
    u32 kernel_low_clear_fn;        // clears words 0x0-0xF after the boot point
    u32 word0_clear_fns[6];         // clear word 0
    u32 word0_keyed_fns[4];         // clear word 0, dropped only while their own code is intact
    u32 card_evcb_fn;               // sets a card event block's status back
    // A routine that copies a packet from RAM into GP0 word by word; a0
    // points one word past the word being written.
    u32 gp0_copy_fn;
    // Game addresses whose general dispatches are counted per frame (the
    // second one also for interpreter re-entries).
    u32 watched_site_a;
    u32 watched_site_b;
    // A guest word each interrupt delivery record samples.
    u32 irq_sample_word;
    // Where the game's layered 2D background lives: the layer records, the
    // ring of columns, the map size and the layer stride (the defaults of
    // the widescreen background table of game.toml).
    u32 bg2d_layer_base;
    u32 bg2d_ring_base;
    u32 bg2d_map_size_addr;
    u32 bg2d_layer_stride_addr;
};

// Null while the profile is switched off.
const GameProfile* game_profile(void);
void game_profile_set_enabled(bool on);
