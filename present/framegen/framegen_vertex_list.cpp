// Growth of a frame's vertex list and the hash that names primitives.
#include "present/framegen/framegen_vertex_list.h"

#include <cstdlib>

namespace {
constexpr u32 FIRST_CAPACITY = 1024;
}

void framegen_draw_list_clear(FramegenVertexList* list) { list->count = 0; }

i32 framegen_draw_list_append(FramegenVertexList* list, const FramegenVertexRecord* record) {
    if (list->count == list->capacity) {
        if (list->capacity > UINT32_MAX / 2) return 0;
        const u32 grown = list->capacity ? list->capacity * 2 : FIRST_CAPACITY;
        void* p = std::realloc(list->records, (size_t)grown * sizeof(FramegenVertexRecord));
        if (!p) return 0;
        list->records = (FramegenVertexRecord*)p;
        list->capacity = grown;
    }
    list->records[list->count++] = *record;
    return 1;
}

void framegen_draw_list_release(FramegenVertexList* list) {
    std::free(list->records);
    *list = FramegenVertexList{};
}

// A zero byte only multiplies by the prime, so a run of them is one
// multiplication by its power. The words hashed here (texture coordinates,
// CLUT and page words, draw areas) are mostly small, which shortens the
// chain of dependent multiplications from four a word to one or two.
u32 framegen_fnv1a_words(u32 hash, const u32* words, i32 count) {
    constexpr u32 p1 = 16777619u, p2 = p1 * p1, p3 = p2 * p1, p4 = p3 * p1;
    for (i32 i = 0; i < count; ++i) {
        const u32 w = words[i];
        if ((w & 0xFFFFFF00u) == 0) {
            hash = (hash ^ w) * p4;
        } else if ((w & 0xFFFF0000u) == 0) {
            hash = (((hash ^ (w & 0xFFu)) * p1) ^ (w >> 8)) * p3;
        } else if ((w & 0xFF00FF00u) == 0) {
            hash = (((hash ^ (w & 0xFFu)) * p2) ^ (w >> 16)) * p2;
        } else {
            for (u32 b = 0; b < 4; ++b) hash = (hash ^ ((w >> (8 * b)) & 0xFFu)) * p1;
        }
    }
    return hash;
}
