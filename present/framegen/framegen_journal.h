// The frame journal: four slots that keep each real frame in a form that
// can be replayed and analysed (its drawing records in order, the draw
// state at its start and, per triangle, where its vertices were on screen
// and in view space). The render thread's executor feeds every record
// through framegen_journal_observe; the planner closes journals at flips.
// Render thread, except the reset (render thread parked) and the reset
// request (any thread).
#pragma once
#include "platform/types.h"
#include "present/framegen/framegen_vertex_list.h"

struct RenderRingRecord;

constexpr i32 FRAMEGEN_JOURNALS = 4;
constexpr i32 FRAMEGEN_SNAPSHOT_WORDS = 27;

// Draw-state snapshot word positions.
enum : i32 {
    FG_SNAP_SEMI_ENABLED, FG_SNAP_SEMI_MODE, FG_SNAP_SET_MASK, FG_SNAP_CHECK_MASK,
    FG_SNAP_TW_MASK_X, FG_SNAP_TW_MASK_Y, FG_SNAP_TW_OFFSET_X, FG_SNAP_TW_OFFSET_Y,
    FG_SNAP_TEX_R, FG_SNAP_TEX_G, FG_SNAP_TEX_B, FG_SNAP_TEX_RAW,
    FG_SNAP_AREA_LEFT, FG_SNAP_AREA_TOP, FG_SNAP_AREA_RIGHT, FG_SNAP_AREA_BOTTOM,
    FG_SNAP_OFFSET_X, FG_SNAP_OFFSET_Y, FG_SNAP_WIDE_ACTIVE, FG_SNAP_WIDE_KEY,
    FG_SNAP_WINDOW_ANCHOR, FG_SNAP_WINDOW_ORIGIN, FG_SNAP_WINDOW_LEFT, FG_SNAP_WINDOW_RIGHT,
    FG_SNAP_FLAT_BACKDROP, FG_SNAP_SPLIT_WIDTH, FG_SNAP_WORLD_TAGGING,
};

// The payload of the geometry record (op 38): what the GTE knew of the
// next triangle's three vertices. A key of 0: no view-space data.
struct FramegenGeometry {
    u32 keys[3];
    i32 screen[6];   // x0, y0, x1, y1, x2, y2
    i32 view[9];     // x, y, z of vertex 0, 1, 2
    i32 proj[3];     // projection distance H
};
static_assert(sizeof(FramegenGeometry) == 84, "the op 38 payload");

// A captured command: i16 opcode, i16 draw tags, u32 payload bytes, the
// payload, padded to a multiple of 4.
struct FramegenJournal {
    u8* commands;
    u64 used, capacity;
    u32* command_offsets;
    u32 command_count, offsets_capacity;
    FramegenVertexList vertices;
    i32* command_vertex;      // per command: its record in `vertices`, -1 none
    u32 command_vertex_capacity;
    i32 snapshot[FRAMEGEN_SNAPSHOT_WORDS];
    i32 valid;
    i32 wide;                 // shown by a wide present
    i32 display[4];           // x, y, width, height (VRAM units)
    i32 wide_width, extra_columns, scale;
    i32 filter, aspect;
};

struct FramegenDisplayBuffer {
    i32 x, y, width, height;
};
// Recently presented display buffers (the planner keeps it), oldest first.
struct FramegenDisplayTable {
    FramegenDisplayBuffer entries[4];
    i32 count;
};

struct FramegenJournalState {
    i32 capture;        // the slot being filled
    i32 newest, older;  // the last two closed
    i32 pending;        // display-table entry the capture draws into, -1 none
    i32 capture_interrupted;
};

FramegenJournal* framegen_journal(i32 index);   // 0..3
FramegenJournalState& framegen_journal_state();
FramegenDisplayTable& framegen_display_table();

// The executor's step for every record, before it runs: keeps the draw
// state, and while generation is on captures the record.
void framegen_journal_observe(const RenderRingRecord* header, const u8* payload);
// The draw state as the records seen so far left it (what the next
// journal's snapshot will copy).
void framegen_journal_draw_state(i32 out[FRAMEGEN_SNAPSHOT_WORDS]);
// Closes the capture journal (building its vertex list) and starts the next.
void framegen_close_journal();
// Every journal invalid, no pending buffer, the capture restarted.
void framegen_journal_reset();
// The journals can no longer be trusted (the context was given away, the
// texture mode changed); the planner acts on it at the next present.
void framegen_journal_request_reset();
bool framegen_journal_take_reset_request();

// Tests: frees everything and puts the indexes back to their start values.
void framegen_journal_reset_for_test();
