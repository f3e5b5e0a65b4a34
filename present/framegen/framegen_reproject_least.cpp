// Until reprojection exists every frame is made by redraw.
#include "present/framegen/framegen_reproject.h"

bool framegen_reproject_init() { return false; }
bool framegen_reproject(const FramegenJournal*, const FramegenJournal*, double, u32, i32, i32, i32, i32, float, i32) {
    return false;
}
bool framegen_prim_moved(const FramegenVertexList*, u32) { return false; }
bool framegen_depth_rect(u32*, float, float, float, float) { return false; }
void framegen_reproject_release() {}
