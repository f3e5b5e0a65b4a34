// The display-list index as DMA channel 2 drives it: rebuilt when a
// linked-list transfer starts (and after a DMA state load), checked against
// every header and packet the walk reads.
#pragma once
#include "platform/types.h"

void ws_index_display_list(u32 start);
void ws_check_list_header(u32 addr, u32 header);
void ws_check_list_packet(u32 addr, u32 count);
// Empties the index (no items, no packets) as a settings change requires.
void ws_index_drop();
