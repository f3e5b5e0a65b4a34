// Least form until the display-list index exists: nothing is indexed, so
// there is nothing to check.
#include "gpu/display_list_index.h"

void ws_index_display_list(u32) {}
void ws_check_list_header(u32, u32) {}
void ws_check_list_packet(u32, u32) {}
void ws_index_drop() {}
