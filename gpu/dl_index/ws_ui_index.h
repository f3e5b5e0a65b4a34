// What primitive set-up reads of the display-list index and the sprite tags.
//
// The index (built at every linked-list DMA start of channel 2, see
// display_list_index.h) keeps the 2D primitives of the display list's
// front-most ordering-table layer, in mode 1 only, grouped into UI groups
// with an anchor each: set-up finds the item of the command it draws by
// the command's source address, checks that the command is still the one
// indexed (word count and ws_packet_hash of its words) and squashes it about
// the anchor. A stale item means the list changed: set-up then calls
// ws_index_drop().
//
// The sprite-anchor table holds the tags that native modules set through
// the sprite-tag service: per display-list packet (key = physical word
// offset of its header) an anchor x and the frame it was set in. Readers
// take an entry only while it is at most 2 frames old.
//
// Addresses here are physical word offsets (mem_phys_word_offset). All of
// it runs on the emulation thread.
#pragma once
#include "platform/types.h"

struct CpuContext;

// ---- Packet hash: FNV-1a style over the bytes of n words, then n.
// ws_packet_hash(nullptr, 0) == 0x44BD2BD473CCF799.
u64 ws_packet_hash(const u32* words, u32 n);

// ---- Kept UI items (at most 2048, in display-list order)
constexpr u32 WS_UI_ITEM_CAP = 2048;
constexpr u32 WS_PACKET_CAP = 8192;

struct WsUiItem {
    u32 key;          // grouping key, never 0
    i32 x, width;     // x relative to the view origin
    i32 y, height;
    i32 anchor_x;     // group anchor x in screen pixels (view origin added)
    i32 group;        // group number (index of the group's root record)
    u32 src;          // physical word offset of the command's first word
    u16 rank;         // ordering-table rank of the command
    i32 y0, h0;       // y and height as first indexed
    u8 command;       // command byte (bits 24-31 of the first word)
    u8 full_draw_area;// the draw area in force spanned the display width
    u8 dual_draw;     // drawn once per split half
    u8 non_axis;      // triangle, or quad that is no axis-aligned rectangle
    i32 anchor_y;     // group anchor y
    u32 word_count;   // words of the command
    u64 hash;         // ws_packet_hash of the command's words
};

u32 ws_ui_item_count();                 // 0 while nothing is indexed
const WsUiItem* ws_ui_items();          // ws_ui_item_count() entries
// The first kept item whose src equals `src` (physical word offset), or
// null. The caller checks word_count and hash against the command.
const WsUiItem* ws_ui_find_item(u32 src);
bool ws_ui_index_dense();               // 32+ items kept: all anchored at the view centre
u16 ws_ui_rank();                       // 0xFFFF = none
u32 ws_ui_index_generation();           // bumped at every build step and drop
// ws_index_drop() (display_list_index.h) empties the index: items,
// packets, UI rank and dense flag.

// ---- UI rectangle grouping
struct WsUiRect {
    u32 key;          // in: grouping key
    i32 x, width;     // in
    i32 y, height;    // in
    i32 anchor_x;     // out: anchor relative to the view origin
    i32 group;        // out: index of the group's root record
};
// Groups `count` records in a view `view_width` wide. centre_all: every
// record anchored at the view centre, its own group. in_place: each group
// anchored at its own centre, else at the left edge, centre or right edge
// of the view by the third its extent lies in. Result 1 when nothing was
// done (no records, no array, view_width <= 0), 0 after grouping, `count`
// after centre-all.
i32 ws_group_ui_rects(WsUiRect* records, i32 count, i32 view_width, bool centre_all, bool in_place);

// ---- Sprite tags
constexpr u32 WS_SPRITE_ANCHOR_SLOTS = 4096;
constexpr u32 WS_SPRITE_ANCHOR_PROBES = 8;
constexpr u32 WS_SPRITE_TAG_FRAMES = 2;   // a tag holds in its frame and the 2 after it
// The anchor x of the tag for `key` (a physical word offset) set at most
// 2 frames before `now`; false when there is none.
bool ws_sprite_anchor_find(u32 key, u32 now, i32* anchor_x);
// The current GP0 command (gp0_cmd_source_addr) comes from a packet tagged
// in the last 2 frames (its header at source - 4, or the source itself).
bool ws_is_tagged_command();
i32 ws_take_hud_counts();               // 0: no primitive is counted here
bool ws_is_world_tagging_active();      // false: no world tags are recorded

// Native service table slot 14: tags the packet whose address is in a0 with
// the anchor x held in the low halfword of the configured anchor word.
extern "C" void ws_sprite_tag_service(CpuContext* ctx);

// ws_classify_primitive (0 world, 1 2D/HUD, 2 textured edge) is declared
// in widescreen.h beside the engine's other per-primitive queries.
