// The frame journal fed by a scripted ring stream: which records it keeps,
// which journal they go to, when a journal closes and what its vertex list
// holds.
#include "render_gl/wide/gl_wide.h"
#include "tests/present/framegen/framegen_stream.h"

namespace {
using namespace framegen_test;

constexpr i32 A_Y = 0, B_Y = 240;   // the two display buffers, 320 x 240 each

class Journal : public Stream {
  protected:
    // Both display buffers known to the planner.
    void know_both_buffers() {
        present_at(0, A_Y);
        present_at(0, B_Y);
    }
    void draw_in(i32 y) { area(0, y, 319, y + 239); }
};

TEST_F(Journal, ATriangleBeforeAnyDisplayBufferStaysInTheCaptureJournal) {
    switch_on();
    draw_in(A_Y);
    triangle(10, 10, 50, 10, 10, 50);
    run(GL_OP_COPY_RECT, {0, 0, 100, 100, 8, 8});   // VRAM copies are never journalled
    EXPECT_EQ(state().capture, 2);
    EXPECT_EQ(state().newest, 1);
    EXPECT_EQ(state().pending, -1);
    EXPECT_EQ(opcodes(framegen_journal(2)), (std::vector<s16>{GL_OP_DRAW_AREA, GL_OP_FLAT_TRIANGLE}));
    // Every record still ran.
    EXPECT_EQ(recording_test::g_calls.size(), 3u);
}

TEST_F(Journal, NothingIsCapturedWhileGenerationIsOff) {
    draw_in(A_Y);
    triangle(10, 10, 50, 10, 10, 50);
    EXPECT_EQ(framegen_journal(2)->command_count, 0u);
}

TEST_F(Journal, TheFirstDrawingIntoTheOtherBufferClosesTheJournal) {
    switch_on();
    know_both_buffers();
    run(GL_OP_SEMI_TRANSPARENCY, {1, 2});
    draw_in(A_Y);
    triangle(10, 10, 50, 10, 10, 50);   // starts the capture in buffer A
    EXPECT_EQ(state().pending, 0);
    EXPECT_EQ(state().capture, 2);
    run(GL_OP_FLAT_RECT, {5, 5, 10, 10, 0});
    draw_in(B_Y);
    EXPECT_EQ(state().capture, 2);       // a draw-area change alone closes nothing
    triangle(10, 250, 50, 250, 10, 290);   // the first drawing into B closes A's journal
    EXPECT_EQ(state().newest, 2);
    EXPECT_EQ(state().older, 1);
    EXPECT_EQ(state().capture, 0);
    EXPECT_EQ(state().pending, 1);

    const FramegenJournal* a = framegen_journal(2);
    EXPECT_EQ(a->valid, 1);
    EXPECT_EQ(opcodes(a), (std::vector<s16>{GL_OP_FLAT_TRIANGLE, GL_OP_FLAT_RECT, GL_OP_DRAW_AREA}));
    EXPECT_EQ(a->display[0], 0);
    EXPECT_EQ(a->display[1], A_Y);
    EXPECT_EQ(a->display[2], 320);
    EXPECT_EQ(a->scale, 2);
    // The snapshot is the state when the capture started.
    EXPECT_EQ(a->snapshot[FG_SNAP_SEMI_ENABLED], 1);
    EXPECT_EQ(a->snapshot[FG_SNAP_SEMI_MODE], 2);
    EXPECT_EQ(a->snapshot[FG_SNAP_AREA_TOP], A_Y);
    EXPECT_EQ(a->snapshot[FG_SNAP_AREA_BOTTOM], A_Y + 239);
    ASSERT_EQ(a->vertices.count, 1u);
    EXPECT_EQ(a->command_vertex[0], 0);
    EXPECT_EQ(a->command_vertex[1], -1);

    // The next journal starts with B's drawing and the state it had.
    const FramegenJournal* b = framegen_journal(0);
    EXPECT_EQ(opcodes(b), (std::vector<s16>{GL_OP_FLAT_TRIANGLE}));
    EXPECT_EQ(b->snapshot[FG_SNAP_AREA_TOP], B_Y);
}

TEST_F(Journal, PresentingThePendingBufferClosesItsJournalWithDisplayRelativeRecords) {
    switch_on();
    know_both_buffers();
    present_at(0, A_Y);   // A on screen while B is drawn
    draw_in(B_Y);
    triangle(10, 250, 50, 250, 10, 290);
    present_at(0, B_Y);
    EXPECT_EQ(state().newest, 2);
    EXPECT_EQ(state().pending, -1);
    const FramegenJournal* j = framegen_journal(2);
    ASSERT_EQ(j->vertices.count, 1u);
    const FramegenVertexRecord& r = j->vertices.records[0];
    EXPECT_FLOAT_EQ(r.screen_x[1], 50.0f);
    EXPECT_FLOAT_EQ(r.screen_y[0], 10.0f);   // 250 - 240
    EXPECT_FLOAT_EQ(r.area[1], 0.0f);
    EXPECT_FLOAT_EQ(r.area[3], 239.0f);
    const u32 area_words[4] = {0, 0, 319, 239};
    EXPECT_EQ(r.view_key, framegen_fnv1a_words(FRAMEGEN_FNV_BASIS, area_words, 4));
}

TEST_F(Journal, SubmittedGeometryGoesToTheNextTriangleWhenItsPositionsMatch) {
    struct Case {
        const char* what;
        i32 x1;
        bool precise;
        u32 want_key;
    };
    const Case cases[] = {
        {"within 1.5", 51, false, 7},
        {"x1 two off", 52, false, 0},
        // Precise vertices replace the integer positions: 50.5 matches 50.
        {"precise", 60, true, 7},
    };
    for (const Case& c : cases) {
        reset();
        switch_on();
        know_both_buffers();
        draw_in(A_Y);
        run(GL_OP_FILL_RECT, {0, 0, 320, 240, 0});   // starts the capture in A
        geometry({10, 10, 50, 10, 10, 50});
        run(GL_OP_FLAT_RECT, {5, 5, 10, 10, 0});   // a rectangle leaves the geometry pending
        if (c.precise) run(GL_OP_PRECISE_VERTICES, {1, 10 << 16, 10 << 16, 101 << 15, 10 << 16, 10 << 16, 50 << 16});
        triangle(10, 11, c.x1, 10, 10, 49);
        triangle(10, 10, 50, 10, 10, 50);   // the geometry was used up by the first
        present_at(0, A_Y);
        const FramegenJournal* j = framegen_journal(2);
        ASSERT_EQ(j->vertices.count, 2u) << c.what;
        const FramegenVertexRecord& r = j->vertices.records[0];
        EXPECT_EQ(r.vertex_keys[0], c.want_key) << c.what;
        EXPECT_EQ(r.vertex_keys[2], c.want_key ? c.want_key + 2 : 0) << c.what;
        if (c.want_key) {
            EXPECT_FLOAT_EQ(r.view_pos[8], 108.0f) << c.what;
            EXPECT_FLOAT_EQ(r.proj_distance[1], 200.0f) << c.what;
        }
        if (c.precise) {
            EXPECT_FLOAT_EQ(r.screen_x[1], 50.5f);
        }
        EXPECT_EQ(j->vertices.records[1].vertex_keys[0], 0u) << c.what;
        // The same primitive keeps its hash wherever it is drawn.
        EXPECT_EQ(r.prim_hash, j->vertices.records[1].prim_hash) << c.what;
    }
}

// FNV-1a 32 a byte at a time, as plainly as it is defined.
u32 fnv_bytes(const std::vector<u32>& words) {
    u32 h = 0x811C9DC5u;
    for (u32 w : words)
        for (u32 b = 0; b < 4; ++b) h = (h ^ ((w >> (8 * b)) & 0xFFu)) * 16777619u;
    return h;
}

TEST_F(Journal, EveryTriangleKindIsNamedByItsIdentityWordsThenItsDisplayRelativeArea) {
    switch_on();
    know_both_buffers();
    present_at(0, A_Y);
    // Buffer B at y 240: three areas, the middle one off the display, so a
    // dropped primitive sits between kept ones.
    area(0, B_Y, 319, B_Y + 239);
    run(GL_OP_FLAT_TRIANGLE, {10, 250, 50, 250, 10, 290, 0x123456});
    run(GL_OP_SHADED_TRIANGLE, {11, 251, 0x10, 51, 251, 0x20, 11, 291, 0x30});
    area(400, B_Y, 500, 300);
    run(GL_OP_TEXTURED_TRIANGLE, {410, 250, 1, 2, 450, 250, 3, 4, 410, 290, 5, 6, 7, 8, 9});
    area(8, 250, 300, 470);
    run(GL_OP_TEXTURED_TRIANGLE, {12, 252, 0, 0, 52, 252, 255, 0, 12, 292, 0, 255, 512, 480, 0x1F});
    run(GL_OP_TEXTURED_SHADED_TRIANGLE,
        {13, 253, 1, 300, 0x80, 53, 253, 0x1FF, 2, 0x808080, 13, 293, 7, 9, 0, 16, 511, 0x9A, 1});
    area(-8, 200, 300, 470);   // reaches above and left of the display: negative words
    run(GL_OP_FLAT_TRIANGLE, {14, 254, 54, 254, 14, 294, 0});
    present_at(0, B_Y);

    const FramegenJournal* j = framegen_journal(state().newest);
    ASSERT_EQ(j->valid, 1);
    struct Want {
        u32 command;
        std::initializer_list<u32> identity;
        u32 area[4];
        float x0, y2;
    };
    const Want wants[] = {
        {0, {9, 0x123456}, {0, 0, 319, 239}, 10.0f, 50.0f},
        {1, {10}, {0, 0, 319, 239}, 11.0f, 51.0f},
        {5, {0, 255, 255u << 16, 11, 512, 480, 0x1F}, {8, 10, 300, 230}, 12.0f, 52.0f},
        {6, {1 | 300u << 16, 0x1FF | 2u << 16, 7 | 9u << 16, 12, 16, 511, 0x9A, 1}, {8, 10, 300, 230}, 13.0f, 53.0f},
        {8, {9, 0}, {(u32)-8, (u32)-40, 300, 230}, 14.0f, 54.0f},
    };
    ASSERT_EQ(j->vertices.count, 5u);
    for (u32 i = 0; i < 5; ++i) {
        const Want& w = wants[i];
        const FramegenVertexRecord& r = j->vertices.records[i];
        EXPECT_EQ(r.command, w.command) << i;
        EXPECT_EQ(j->command_vertex[w.command], (i32)i) << i;
        std::vector<u32> words(w.identity);
        words.insert(words.end(), w.area, w.area + 4);
        EXPECT_EQ(r.prim_hash, fnv_bytes(words)) << i;
        EXPECT_EQ(r.view_key, fnv_bytes({w.area[0], w.area[1], w.area[2], w.area[3]})) << i;
        for (u32 k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r.area[k], (float)(i32)w.area[k]) << i;
        EXPECT_FLOAT_EQ(r.screen_x[0], w.x0) << i;
        EXPECT_FLOAT_EQ(r.screen_y[2], w.y2) << i;
    }
    EXPECT_EQ(j->command_vertex[3], -1);   // the triangle off the display
}

TEST_F(Journal, APrimitiveOutsideTheDisplayGetsNoVertexRecord) {
    switch_on();
    know_both_buffers();
    draw_in(A_Y);
    triangle(10, 10, 50, 10, 10, 50);
    area(400, 0, 500, 100);   // off both display buffers: stays in A's journal
    triangle(410, 10, 450, 10, 410, 50);
    present_at(0, A_Y);
    const FramegenJournal* j = framegen_journal(2);
    EXPECT_EQ(j->command_count, 3u);
    EXPECT_EQ(j->vertices.count, 1u);
    EXPECT_EQ(j->command_vertex[2], -1);
}

TEST_F(Journal, WhenAllFourJournalsAreTakenThePlanEndsAndCaptureTakesTheLowest) {
    switch_on();
    know_both_buffers();
    FramegenJournalState& s = framegen_journal_state();
    s.capture = 3, s.newest = 1, s.older = 2;
    framegen_plan_set_for_test(true, 0, 2);
    draw_in(A_Y);
    triangle(10, 10, 50, 10, 10, 50);
    present_at(0, A_Y);   // closes journal 3: newest 3, older 1
    EXPECT_EQ(s.newest, 3);
    EXPECT_EQ(s.older, 1);
    EXPECT_EQ(s.capture, 0);
    EXPECT_FALSE(framegen_plan_view().active);
}

TEST_F(Journal, SwitchingOrChangingTheMethodResetsTheJournals) {
    switch_on();
    know_both_buffers();
    draw_in(A_Y);
    triangle(10, 10, 50, 10, 10, 50);
    present_at(0, A_Y);
    ASSERT_EQ(framegen_journal(2)->valid, 1);
    frame_generation_method(0);   // no change: nothing happens
    EXPECT_EQ(framegen_journal(2)->valid, 1);
    frame_generation_method(1);
    EXPECT_EQ(framegen_journal(2)->valid, 0);
    EXPECT_EQ(state().pending, -1);

    draw_in(B_Y);
    triangle(10, 250, 50, 250, 10, 290);
    present_at(0, B_Y);
    ASSERT_EQ(framegen_journal(state().newest)->valid, 1);
    frame_generation(false);
    for (i32 i = 0; i < FRAMEGEN_JOURNALS; ++i) EXPECT_EQ(framegen_journal(i)->valid, 0);
    EXPECT_EQ(framegen_journal(state().capture)->command_count, 0u);
}

TEST_F(Journal, AResetRequestInvalidatesTheClosedJournalsAndTheCapture) {
    switch_on();
    know_both_buffers();
    draw_in(A_Y);
    triangle(10, 10, 50, 10, 10, 50);
    present_at(0, A_Y);
    draw_in(B_Y);
    triangle(10, 250, 50, 250, 10, 290);
    framegen_journal_request_reset();
    present_at(0, B_Y);   // takes the request, then closes the interrupted capture
    EXPECT_EQ(framegen_journal(2)->valid, 0);
    EXPECT_EQ(framegen_journal(state().newest)->valid, 0);
}
}  // namespace

// A frame shown by wide presents keeps the native-wide geometry it was drawn
// with, and the wide present names the surface's 4:3 centre as its buffer;
// without native-wide surfaces a journal records none.
TEST_F(Journal, AJournalKeepsTheNativeWideGeometryItWasDrawnWith) {
    struct Case {
        i32 width, extra;
        i32 want_width, want_extra, want_buffer_width;
    };
    const Case cases[] = {
        {426, 53, 426, 53, 320},
        {640, 100, 640, 100, 440},
        {0, 0, 0, 0, 320},
    };
    const GlWideState saved = gl_wide;
    for (const Case& c : cases) {
        reset();
        gl_wide.width = c.width, gl_wide.extra = c.extra;
        switch_on();
        present_record(GL_OP_PRESENT_OVERSIZE_WIDE, {0, A_Y, 240, 0});
        present_record(GL_OP_PRESENT_OVERSIZE_WIDE, {0, B_Y, 240, 0});
        const FramegenDisplayTable& table = framegen_display_table();
        ASSERT_EQ(table.count, 2) << c.width;
        EXPECT_EQ(table.entries[0].width, c.want_buffer_width) << c.width;
        EXPECT_EQ(table.entries[0].height, 240) << c.width;
        draw_in(A_Y);
        triangle(10, 10, 50, 10, 10, 50);
        present_record(GL_OP_PRESENT_OVERSIZE_WIDE, {0, A_Y, 240, 0});
        const FramegenJournal* j = framegen_journal(state().newest);
        ASSERT_EQ(j->valid, 1) << c.width;
        EXPECT_EQ(j->wide, 1) << c.width;
        EXPECT_EQ(j->display[2], c.want_buffer_width) << c.width;
        EXPECT_EQ(j->wide_width, c.want_width) << c.width;
        EXPECT_EQ(j->extra_columns, c.want_extra) << c.width;
    }
    gl_wide = saved;
}
