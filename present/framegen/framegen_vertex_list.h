// The per-primitive vertex list of one captured frame: where each triangle's
// vertices were on screen and, for geometry that came through the GTE, in
// view space with a key naming the model vertex. The camera estimate and the
// warps read it; the draw journal builds it when a frame closes.
#pragma once
#include "platform/types.h"

constexpr u32 FRAMEGEN_FNV_BASIS = 0x811C9DC5u;

struct FramegenVertexRecord {
    u32 command;            // command index in the journal
    u32 prim_hash;          // identity of the primitive (not its position)
    u32 view_key;           // hash of the draw area: equal keys form one view
    float area[4];          // draw area left, top, right, bottom (display-relative)
    u32 vertex_keys[3];     // 0 = the vertex has no view-space data
    float screen_x[3];      // display-relative
    float screen_y[3];
    float view_pos[9];      // x, y, z of vertex 0, 1, 2; z is the depth
    float proj_distance[3]; // projection distance H of each vertex
};

struct FramegenVertexList {
    FramegenVertexRecord* records;
    u32 count;
    u32 capacity;
};

// count = 0; the storage is kept for the next frame.
void framegen_draw_list_clear(FramegenVertexList* list);
// 1, or 0 when the list could not grow (then it is unchanged). Capacity
// starts at 1024 records and doubles.
i32 framegen_draw_list_append(FramegenVertexList* list, const FramegenVertexRecord* record);
// Frees the storage; the list becomes empty with capacity 0.
void framegen_draw_list_release(FramegenVertexList* list);

// FNV-1a over the words' bytes, lowest byte first; count <= 0 returns hash.
u32 framegen_fnv1a_words(u32 hash, const u32* words, i32 count);
