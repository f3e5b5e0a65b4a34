// Least form of the display-list index's UI items and of the sprite tags
// until they exist: nothing is indexed or tagged and every primitive
// counts as world. The packet hash is the real one.
#include "gpu/widescreen.h"
#include "gpu/ws_ui_index.h"

u64 ws_packet_hash(const u32* words, u32 n) {
    constexpr u64 PRIME = 0x100000001B3ull;
    u64 h = 0x14650FB0739D0383ull;
    for (u32 i = 0; i < n; ++i)
        for (u32 b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * PRIME;
    return (h ^ n) * PRIME;
}

u32 ws_ui_item_count() { return 0; }
const WsUiItem* ws_ui_items() { return nullptr; }
const WsUiItem* ws_ui_find_item(u32) { return nullptr; }
bool ws_ui_index_dense() { return false; }
u16 ws_ui_rank() { return 0xFFFF; }
u32 ws_ui_index_generation() { return 0; }
bool ws_sprite_anchor_find(u32, u32, i32*) { return false; }
bool ws_is_tagged_command() { return false; }
i32 ws_classify_primitive() { return 0; }
