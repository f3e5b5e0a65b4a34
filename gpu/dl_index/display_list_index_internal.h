// State of the display-list index shared by its files (the build and walk
// check, the finish). Not for use outside them.
#pragma once
#include "gpu/dl_index/display_list_index.h"
#include "gpu/dl_index/ws_ui_index.h"

constexpr u16 WS_RANK_NONE = 0xFFFF;

struct WsPacketRecord {
    u32 key;      // physical word offset of the header
    u32 header;
    u32 count;    // header >> 24
    u64 hash;     // ws_packet_hash of the packet's words
};

struct DlIndex {
    WsPacketRecord packets[WS_PACKET_CAP];
    u32 packet_count;
    WsUiItem items[WS_UI_ITEM_CAP];
    u32 item_count;
    // Item numbers by src (ties by number), rebuilt on the first lookup
    // after the items changed.
    u16 item_order[WS_UI_ITEM_CAP];
    bool item_order_valid;
    // Packet numbers by key (ties by number), valid for sorted_generation
    // and sorted_count.
    u16 sorted[WS_PACKET_CAP];
    u32 sorted_generation, sorted_count;
    bool sorted_valid;
    u32 generation;
    u16 ui_rank;
    bool dense;
    WsIndexCounters c;
};
extern DlIndex g_dl;

// The view the build measures against.
struct DlView {
    i32 origin;          // x of the shown split half, 0 without split
    i32 vw;              // split half or display width, 320 when unknown
    i32 dh;              // display height as the display gives it (may be 0)
    i32 display_width;   // likewise
};

// The finish at the end of the list: UI rank, backing panels, enclosed
// parts, compaction, density, grouping, anchors and the split dual draw.
void dl_finish(const DlView& v, u16 max_rank);
