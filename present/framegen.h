// What the GPU asks of frame generation: whether it is on, and the geometry
// of each drawn triangle (its view-space records and screen positions).
#pragma once
#include "platform/types.h"

struct GteViewVertex;

bool framegen_is_enabled();
// records: three entries, one per vertex; xs, ys: screen positions.
void framegen_submit_geometry(const GteViewVertex* records, const i32* xs, const i32* ys);
