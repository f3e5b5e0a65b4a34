// Shared by the geometry-correction files (devices/pgxp_geometry*.cpp,
// devices/pgxp_lookup.cpp, devices/gte_view_capture.cpp) only.
#pragma once
#include <cstddef>

#include "platform/types.h"

// A zeroed table from the allocator in force (calloc unless a test set
// another); null when it fails. Release with std::free.
void* pgxp_table_allocate(size_t count, size_t size);

// The lookup counters start over (a geometry-correction switch).
void pgxp_reset_lookup_counters(void);

// A screen coordinate that has a table cell: -1024..1023.
inline bool pgxp_screen_in_range(s32 v) { return (u32)(v + 1024) < 2048u; }
// The cell of a packed screen position in a 2048 x 2048 table; the caller
// has checked both halves with pgxp_screen_in_range.
inline u32 pgxp_screen_cell(s32 x, s32 y) { return (u32)(y + 1024) * 2048u + (u32)(x + 1024); }
constexpr size_t PGXP_SCREEN_CELLS = 2048u * 2048u;
