// Least form of the aspect-cone sites until their table exists: no site is
// loaded, so the evaluator never matches and the plain result stands.
#include "gpu/ws_sites.h"

bool ws_eval_aspect_cone_site(const CpuContext*, u32, u32, i32, i32*) { return false; }
