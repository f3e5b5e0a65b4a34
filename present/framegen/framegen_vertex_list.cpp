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

u32 framegen_fnv1a_words(u32 hash, const u32* words, i32 count) {
    for (i32 i = 0; i < count; ++i)
        for (u32 b = 0; b < 4; ++b) hash = (hash ^ ((words[i] >> (8 * b)) & 0xFFu)) * 16777619u;
    return hash;
}
