// The display-list index as DMA channel 2 drives it: rebuilt when a
// linked-list transfer starts (and after a DMA state load), checked against
// every header and packet the walk reads. Only in mode 1 with automatic UI
// squash on and a widened frame does it keep anything; what it keeps is read
// through ws_ui_index.h.
#pragma once
#include "platform/types.h"

void ws_index_display_list(u32 start);
void ws_check_list_header(u32 addr, u32 header);
void ws_check_list_packet(u32 addr, u32 count);
// Empties the index (no items, no packets, no UI rank, not dense): a
// changed command found while drawing, or a settings change.
void ws_index_drop();
// ws_index_drop and every counter back to zero (the switch changed).
void ws_index_reset();

u32 ws_index_packet_count();   // packets of the list indexed last

// Diagnostic counters. The build zeroes those of the build (up to
// dropped_src); the walk check's stay until ws_index_reset.
struct WsIndexCounters {
    u32 refused_opcode;   // commands that are no polygon or rectangle
    u32 not_axis;         // quads that are no axis-aligned rectangle (still indexed)
    u32 degenerate;       // rectangles of zero width or height
    u32 too_big;          // spanning the view, or both wide and tall
    u32 over_cap;         // commands past the item cap, lists past the packet cap
    u32 dropped_rank;     // items not in the UI layer nor belonging to it
    u32 backing_panels, enclosed_parts;
    u32 dropped_src[8];   // source words of the first dropped items
    u32 dropped_noted;
    u32 invalidations;    // walk check drops, by reason:
    u32 not_listed, header_differs, count_differs, content_differs;
    u32 last_key;         // the key the last drop was for
};
void ws_index_get_counters(WsIndexCounters* out);
