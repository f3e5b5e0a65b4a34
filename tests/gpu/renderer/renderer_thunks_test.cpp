// The backend table layout, backend selection, the thunks' forwarding, the
// VRAM-write events and the texture boxes sent for dumping.
#include <cstddef>
#include <functional>

#include "gpu/sw/sw_backend.h"
#include "tests/gpu/gpu_test_util.h"

namespace {

// The unit of the table layout: the name and each slot take one pointer.
constexpr std::size_t P = sizeof(void*);

class ThunkTest : public GpuTest {
protected:
    // Restarts the GPU on `table` with the recording tracker attached and an empty log. gpu_start
    // comes first because it detaches the tracker and sets both flags to false, which would undo
    // the lines after it. The power-on therefore runs with no tracker to receive events.
    void use(const RendererBackend* table, bool tracker_active = false, bool dump = false) {
        gpu_start(table);
        renderer_set_tracker(&k_recording_tracker);
        g_fake_tracker_active = tracker_active;
        g_fake_tracker_dump = dump;
        call_log().clear();
    }
};

}  // namespace

// Ties slot numbers to byte offsets. Slot s lies at (1 + s) pointers, so with 8-byte pointers
// set_dither, slot 11, is at 96. The size check adds that nothing but the name and the numbered
// slots is in the struct, padding included.
TEST(RendererTable, FortyThreeSlotsInFixedOrder) {
    static_assert(sizeof(RendererBackend) == (1 + RENDERER_SLOT_COUNT) * P);
    struct Slot {
        std::size_t offset, slot;
    } slots[] = {
        {offsetof(RendererBackend, init), 0},
        {offsetof(RendererBackend, texture_filter), 3},
        {offsetof(RendererBackend, set_perspective_w), 10},
        {offsetof(RendererBackend, set_dither), 11},
        {offsetof(RendererBackend, fill_rect), 12},
        {offsetof(RendererBackend, draw_flat_triangle), 14},
        {offsetof(RendererBackend, draw_textured_shaded_triangle), 17},
        {offsetof(RendererBackend, draw_shaded_line), 22},
        {offsetof(RendererBackend, render_display), 23},
        {offsetof(RendererBackend, poke), 25},
        {offsetof(RendererBackend, oversize_upload), 27},
        {offsetof(RendererBackend, set_draw_area), 29},
        {offsetof(RendererBackend, set_draw_offset), 31},
        {offsetof(RendererBackend, configure_wide_surface), 32},
        {offsetof(RendererBackend, wide_dump_full), 39},
        {offsetof(RendererBackend, set_vertex_depths), 40},
        {offsetof(RendererBackend, vram_write_notify), 41},
        {offsetof(RendererBackend, hd_upload), 42},
    };
    // The name comes first, which is why every slot offset has 1 added.
    EXPECT_EQ(offsetof(RendererBackend, name), 0u);
    for (const Slot& s : slots) EXPECT_EQ(s.offset, (1 + s.slot) * P) << "slot " << s.slot;
}

TEST(RendererTable, SoftwareInstanceLacksOnlyItsOptionalSlots) {
    EXPECT_STREQ(sw_backend.name, "software");
    // Reads the table as a plain array of pointers and steps over the name, so that index i is
    // slot i.
    const void* const* slots = reinterpret_cast<const void* const*>(&sw_backend) + 1;
    for (u32 i = 0; i < RENDERER_SLOT_COUNT; ++i) {
        // The comparison works both ways: these four must be null and every other slot must be
        // filled. They are the dither, vertex depth, notify and hd_upload slots.
        const bool absent = i == 11 || i == 40 || i == 41 || i == 42;
        EXPECT_EQ(slots[i] == nullptr, absent) << "slot " << i;
    }
}

// Type 7 stands for a number that is none of the known renderers: it ends up on software as well,
// but without a message.
TEST(RendererSelect, UnavailableBackendsFallBackToSoftwareWithTheirMessage) {
    struct Case {
        i32 type;
        const char* out;
    } cases[] = {
        {RENDERER_OPENGL,
         "corvane: renderer = opengl requested but unavailable \xE2\x80\x94 falling back to "
         "software\n"},
        {RENDERER_VULKAN,
         "corvane: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to "
         "software\n"},
        {RENDERER_SOFTWARE, ""},
        {7, ""},
    };
    for (const Case& c : cases) {
        // Starts each case on another table and type, so finding software afterwards shows that
        // renderer_select made the change.
        renderer_use_backend(&k_recording_full, RENDERER_OPENGL);
        ::testing::internal::CaptureStdout();
        // The capture is opened just before this call and closed right after it, so the text
        // compared comes from the selection alone. An open capture must be ended before the next
        // case starts another.
        renderer_select(c.type);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out) << c.type;
        EXPECT_EQ(renderer_get_type(), RENDERER_SOFTWARE) << c.type;
        EXPECT_EQ(renderer_active(), &sw_backend) << c.type;
    }
    // Refreshing only matters while OpenGL is active.
    renderer_use_backend(&k_recording_full, RENDERER_SOFTWARE);
    // The recording table is active here under the software type, so a refresh that went by
    // anything but the type could replace it.
    renderer_refresh_opengl();
    EXPECT_EQ(renderer_active(), &k_recording_full);
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    // A null table stands for the software one, which fills the wide slots.
    EXPECT_TRUE(renderer_has_wide_display());
}

// Calls the thunks with mostly distinct, rising arguments, so that two exchanged ones change the
// logged line. Return values are checked inside the lambdas against the recorder's fixed answers.
TEST_F(ThunkTest, EveryThunkReachesTheActiveBackend) {
    use(&k_recording_full);
    // render_display and vram_transfer_out are forwarded to the software backend, so these buffers
    // need room for the 2 by 2 pixels asked for.
    u32 out32[4] = {};
    u16 out16[4] = {};
    u32 w = 0, h = 0;
    i32 l, t, r, b;
    struct Case {
        std::function<void()> call;
        const char* want;
    } cases[] = {
        {[] { renderer_set_scale(2); }, "set_scale 2"},
        {[] { EXPECT_EQ(renderer_get_scale(), 3u); }, "get_scale"},
        {[] { EXPECT_EQ(renderer_set_texture_filter(1), 1u); }, "texture_filter 1"},
        {[] { EXPECT_EQ(renderer_get_texture_filter(), 2u); }, "get_texture_filter"},
        {[] { renderer_set_semi_transparency(true, 3); }, "set_semi_transparency 1 3"},
        {[] { renderer_set_mask_bits(true, false); }, "set_mask_bits 1 0"},
        {[] { renderer_set_texture_window(0xABCDE); }, "set_texture_window 0xABCDE"},
        {[] { renderer_set_texture_color(1, 2, 3, true); }, "set_texture_color 1 2 3 1"},
        {[] { renderer_set_precise_vertices(true, 1, 2, 3, 4, 5, 6); },
         "set_precise_vertices 1 1 2 3 4 5 6"},
        {[] { EXPECT_EQ(renderer_set_perspective_w(true, 1, 0.5f, 0.25f), 7); },
         "set_perspective_w 1 1 0.5 0.25"},
        {[] { renderer_set_dither(true); }, "set_dither 1"},
        {[] { renderer_fill_rect(1, 2, 3, 4, 0x7FFF); }, "fill_rect 1 2 3 4 0x7FFF"},
        {[] { renderer_copy_rect(1, 2, 3, 4, 5, 6); }, "copy_rect 1 2 3 4 5 6"},
        {[] { renderer_draw_flat_triangle(1, 2, 3, 4, 5, 6, 7); },
         "draw_flat_triangle 1 2 3 4 5 6 0x0007"},
        {[] { renderer_draw_shaded_triangle(1, 2, 3, 4, 5, 6, 7, 8, 9); },
         "draw_shaded_triangle 1 2 0x0003 4 5 0x0006 7 8 0x0009"},
        {[] { renderer_draw_textured_triangle(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); },
         "draw_textured_triangle 1 2 3 4 5 6 7 8 9 10 11 12 clut 13 14 page 0x00F"},
        {[] {
             // Colours and page are logged in hexadecimal: the third colour 15 becomes 0x00000F
             // and page 18 becomes 0x012, while the clut position 16 17 stays decimal.
             renderer_draw_textured_shaded_triangle(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                    15, 16, 17, 18, true);
         },
         "draw_textured_shaded_triangle 1 2 3 4 0x000005 6 7 8 9 0x00000A 11 12 13 14 0x00000F "
         "clut 16 17 page 0x012 raw 1"},
        {[] { renderer_draw_flat_rect(1, 2, 3, 4, 5); }, "draw_flat_rect 1 2 3 4 0x0005"},
        {[] { renderer_draw_textured_rect(1, 2, 3, 4, 5, 6, 7, 8, 9); },
         "draw_textured_rect 1 2 3 4 5 6 clut 7 8 page 0x009"},
        {[] { renderer_draw_scaled_textured_rect(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11); },
         "draw_scaled_textured_rect 1 2 3 4 5 6 7 8 clut 9 10 page 0x00B"},
        {[] { renderer_draw_flat_line(1, 2, 3, 4, 5); }, "draw_flat_line 1 2 3 4 0x0005"},
        {[] { renderer_draw_shaded_line(1, 2, 3, 4, 5, 6); },
         "draw_shaded_line 1 2 0x0003 4 5 0x0006"},
        {[&] { EXPECT_EQ(renderer_render_display(out32, 8, 1, 2, 2, 2), 4); },
         "render_display 8 1 2 2 2"},
        {[&] { EXPECT_EQ(renderer_render_display_hires(out32, 16, 1, 2, 2, 2), 11); },
         "render_display_hires 16 1 2 2 2"},
        {[] { renderer_poke(1, 2, 3); }, "poke 1 2 0x0003"},
        {[&] { renderer_vram_transfer_out(1, 2, 2, 2, out16); }, "vram_transfer_out 1 2 2 2"},
        {[] { renderer_hd_upload(true); }, "hd_upload 1"},
        {[] { renderer_set_draw_area(1, 2, 3, 4); }, "set_draw_area 1 2 3 4"},
        {[] { renderer_set_draw_offset(-1, -2); }, "set_draw_offset -1 -2"},
        {[] { renderer_configure_wide_surface(426, 53); }, "configure_wide_surface 426 53"},
        {[] { renderer_set_wide_window(false, 0, 0, 0); }, "set_wide_window 0 0 0 0"},
        {[] { EXPECT_EQ(renderer_begin_wide_target(320), 1); }, "begin_wide_target 320"},
        {[] { renderer_end_wide_target(); }, "end_wide_target"},
        {[] { renderer_fill_wide_rows(1, 2, 3, 4); }, "fill_wide_rows 1 2 3 0x0004"},
        {[] { renderer_fill_wide_columns(1, 2, 3, 4, 3); }, "fill_wide_columns 1 2 3 0x0004 3"},
        {[&] { EXPECT_EQ(renderer_render_wide_display(out32, 8, 2, 3, 4), 13); },
         "render_wide_display 8 2 3 4"},
        {[&] { EXPECT_EQ(renderer_wide_dump_full(out32, 4, &w, &h, 5), 17); },
         "wide_dump_full 4 5"},
        {[] { renderer_set_vertex_depths(true, 1, 2, 3); }, "set_vertex_depths 1 1 2 3"},
    };
    for (const Case& c : cases) {
        call_log().clear();
        c.call();
        // Has to be an ASSERT, since front() on an empty vector is undefined.
        ASSERT_FALSE(call_log().empty()) << c.want;
        // Only the first line is compared, so lines a thunk might add after its own call are not
        // checked here.
        EXPECT_EQ(call_log().front(), c.want);
    }
    // Reading the area and reading VRAM leave no log line, so these two thunks are checked by the
    // values that come back through the software backend.
    renderer_set_draw_area(5, 6, 7, 8);
    renderer_get_draw_area(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<i32>{l, t, r, b}), (std::vector<i32>{5, 6, 7, 8}));
    // (9, 9) lies outside the area 5..7 by 6..8 just set, and the earlier set_mask_bits case is
    // still in force; the poke is expected to store 0x1234 unchanged all the same.
    renderer_poke(9, 9, 0x1234);
    EXPECT_EQ(renderer_vram_read(9, 9), 0x1234);
}

// The plain table already lacks four slots, and ten more are emptied here. The slots left still
// record, so a thunk that went to a wrong slot would leave a line.
TEST_F(ThunkTest, AbsentOptionalSlotsDoNothingAndAnswerZero) {
    RendererBackend bare = k_recording_plain;
    bare.set_precise_vertices = nullptr;
    bare.set_perspective_w = nullptr;
    bare.configure_wide_surface = nullptr;
    bare.set_wide_window = nullptr;
    bare.begin_wide_target = nullptr;
    bare.end_wide_target = nullptr;
    bare.fill_wide_rows = nullptr;
    bare.fill_wide_columns = nullptr;
    bare.render_wide_display = nullptr;
    bare.wide_dump_full = nullptr;
    use(&bare);
    u32 out[4];
    u32 w = 0, h = 0;
    renderer_set_dither(true);
    renderer_set_vertex_depths(true, 1, 2, 3);
    renderer_hd_upload(true);
    renderer_set_precise_vertices(true, 1, 2, 3, 4, 5, 6);
    // Zero can only come from the thunk itself, as the recorder would have answered 7 here and 1,
    // 13 and 17 for the wide calls below.
    EXPECT_EQ(renderer_set_perspective_w(true, 1, 1, 1), 0);
    renderer_configure_wide_surface(1, 2);
    renderer_set_wide_window(true, 1, 2, 3);
    EXPECT_EQ(renderer_begin_wide_target(0), 0);
    renderer_end_wide_target();
    renderer_fill_wide_rows(0, 0, 1, 0);
    renderer_fill_wide_columns(0, 0, 1, 0, 3);
    EXPECT_EQ(renderer_render_wide_display(out, 4, 0, 0, 1), 0);
    EXPECT_EQ(renderer_wide_dump_full(out, 4, &w, &h, 0), 0);
    // The answer follows the slots of the active table: the same question gives true for the
    // software table.
    EXPECT_FALSE(renderer_has_wide_display());
    EXPECT_TRUE(call_log().empty());
}

// Dumping is on while tracking is off, so the dump line can serve as a view of the texture window
// and blending state the renderer remembers.
TEST_F(ThunkTest, InitResetsTheTrackerFirstAndForgetsRememberedState) {
    use(&k_recording_full, false, true);
    renderer_set_texture_window(0x12345);
    renderer_set_semi_transparency(true, 1);
    // Drops the lines of the two setters, so the exact comparison below sees the initialisation
    // alone.
    call_log().clear();
    renderer_init(gpu_get_vram());
    EXPECT_EQ(call_log(), (std::vector<std::string>{"hd_renderer_reset", "init"}));
    call_log().clear();
    renderer_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0);
    // State kept across the initialisation would show as window 0x12345 and semi 1. The box ends
    // are inclusive: 4 texels from 0 are 0..3.
    EXPECT_EQ(calls_matching({"hd_dump"}).at(0),
              "hd_dump_textured_draw page 0x000 clut 0 0 u 0..3 v 0..3 window 0x00000 semi 0");
}

// The plain table has no notify slot, so events reach the tracker directly. A copy is announced
// before it runs and finished after it, while fills, pokes and uploads are reported once the
// backend has done them. A poke counts as a 1 by 1 write.
TEST_F(ThunkTest, EventsGoToTheTrackerInTheirOrder) {
    use(&k_recording_plain, true);
    const u16 px[2] = {0x1234, 0x5678};
    renderer_copy_rect(1, 2, 3, 4, 5, 6);
    renderer_fill_rect(7, 8, 9, 10, 0);
    renderer_poke(11, 12, 0);
    // Beginning an upload gives only the transfer event; the backend is not called until the
    // commit brings the pixels. renderer_upload_rect does the write without a begin event.
    renderer_begin_upload(1, 2, 2, 1);
    renderer_commit_upload(1, 2, 2, 1, px);
    renderer_upload_rect(3, 4, 2, 1, px);
    const std::vector<std::string> want = {
        "hd_note_vram_copy 1 2 3 4 5 6",
        "copy_rect 1 2 3 4 5 6",
        "hd_finish_vram_copy",
        "fill_rect 7 8 9 10 0x0000",
        "hd_note_vram_write 7 8 9 10",
        "poke 11 12 0x0000",
        "hd_note_vram_write 11 12 1 1",
        "hd_note_transfer_begin 1 2 2 1",
        "oversize_upload 1 2 2 1",
        "hd_note_vram_upload 1 2 2 1 first 0x1234",
        "oversize_upload 3 4 2 1",
        "hd_note_vram_upload 3 4 2 1 first 0x1234",
    };
    EXPECT_EQ(call_log(), want);
}

// With a notify slot filled, the same events go there and none of the tracker's hd_note lines
// appear, although the tracker is active. hd_upload 1 and 0 enclose the begin and commit pair,
// while a direct upload has neither.
TEST_F(ThunkTest, EventsGoToTheNotifySlotWhenTheBackendHasOne) {
    use(&k_recording_full, true);
    const u16 px[1] = {0x4321};
    renderer_copy_rect(1, 2, 3, 4, 5, 6);
    renderer_begin_upload(1, 2, 1, 1);
    renderer_commit_upload(1, 2, 1, 1, px);
    renderer_upload_rect(0, 0, 1, 1, px);
    // The first number is the kind: 3 before a copy, with the destination 3 4 5 6 followed by the
    // source 1 2; 4 after it; 2 when an upload begins; 1 once its pixels are written.
    const std::vector<std::string> want = {
        "notify 3 3 4 5 6 1 2", "copy_rect 1 2 3 4 5 6", "notify 4 0 0 0 0 0 0",
        "hd_upload 1",          "notify 2 1 2 1 1 0 0",  "oversize_upload 1 2 1 1",
        "notify 1 1 2 1 1 0 0", "hd_upload 0",           "oversize_upload 0 0 1 1",
        "notify 1 0 0 1 1 0 0",
    };
    EXPECT_EQ(call_log(), want);
}

// Uses the table that has a notify slot, so both routes, notify and tracker, are shown to stay
// quiet for a copy, a fill and a draw.
TEST_F(ThunkTest, NoEventsWhileTheTrackerIsInactive) {
    use(&k_recording_full, false);
    renderer_copy_rect(1, 2, 3, 4, 5, 6);
    renderer_fill_rect(0, 0, 1, 1, 0);
    renderer_draw_flat_rect(0, 0, 4, 4, 0);
    EXPECT_TRUE(calls_matching({"notify", "hd_"}).empty());
}

TEST_F(ThunkTest, DrawnAreaEventsAreClippedToTheDrawingArea) {
    use(&k_recording_plain, true);
    // Both corners belong to the area, so it covers x 10..100 and y 10..50.
    renderer_set_draw_area(10, 10, 100, 50);
    // An event carries the shape's bounding box cut to the area. The rectangle at (95, 45) keeps
    // 95..100 by 45..50, hence 6 6. The triangle spanning 0..30 by 0..20 keeps 10..30 by 10..20,
    // hence 21 11. The line's ends count too: 20..40 by 11..30 is 21 20. Zero width, or a box
    // wholly outside, gives no event.
    struct Case {
        std::function<void()> draw;
        const char* want;   // null: no event
    } cases[] = {
        {[] { renderer_draw_flat_rect(20, 20, 5, 6, 0); }, "hd_note_vram_write 20 20 5 6"},
        {[] { renderer_draw_flat_rect(20, 20, 0, 6, 0); }, nullptr},
        {[] { renderer_draw_flat_rect(95, 45, 20, 20, 0); }, "hd_note_vram_write 95 45 6 6"},
        {[] { renderer_draw_flat_triangle(200, 0, 300, 0, 250, 40, 0); }, nullptr},
        {[] { renderer_draw_flat_triangle(0, 0, 30, 12, 15, 20, 0); },
         "hd_note_vram_write 10 10 21 11"},
        {[] { renderer_draw_shaded_line(40, 30, 0, 20, 11, 0); }, "hd_note_vram_write 20 11 21 20"},
        {[] { renderer_draw_textured_rect(0, 0, 11, 11, 0, 0, 0, 0, 0); },
         "hd_note_vram_write 10 10 1 1"},
    };
    for (const Case& c : cases) {
        call_log().clear();
        c.draw();
        // Leaves out the backend's own draw line, which is logged even when the drawn area is
        // empty.
        const auto events = calls_matching({"hd_note"});
        if (c.want) EXPECT_EQ(events, std::vector<std::string>{c.want}) << c.want;
        else EXPECT_TRUE(events.empty());
    }
}

TEST_F(ThunkTest, TextureBoxesForDumping) {
    // Boxes hold the texels really sampled. Mirrored u from 10 towards 2 stops at 3. A rectangle
    // of 100 from u 200 would reach 299, past 255, so it takes the full range. In a triangle the
    // far edge is not drawn: u rising 0 to 16 ends at 15, and u falling 16 to 0 ends at 1. Where u
    // changes along both x and y that trimming is not applied.
    struct Case {
        const char* what;
        std::function<void()> draw;
        const char* box;   // "u a..b v c..d"
    } cases[] = {
        {"scaled rect, mirrored u", [] { renderer_draw_scaled_textured_rect(0, 0, 8, 8, 10, 0, 2, 8, 0, 0, 0); },
         "u 3..10 v 0..7"},
        {"1:1 rect wrapping through the page",
         [] { renderer_draw_textured_rect(0, 0, 100, 4, 200, 0, 0, 0, 0); }, "u 0..255 v 0..3"},
        {"scaled rect with an empty axis", [] { renderer_draw_scaled_textured_rect(0, 0, 8, 8, 5, 5, 5, 9, 0, 0, 0); },
         "u 5..5 v 5..8"},
        {"triangle: u grows with x, v with y",
         [] { renderer_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0); },
         "u 0..15 v 0..15"},
        {"the same triangle wound the other way",
         [] { renderer_draw_textured_triangle(0, 0, 0, 0, 0, 16, 0, 16, 16, 0, 16, 0, 0, 0, 0); },
         "u 0..15 v 0..15"},
        {"u shrinking along x raises the minimum",
         [] { renderer_draw_textured_triangle(0, 0, 16, 0, 16, 0, 0, 0, 0, 16, 16, 16, 0, 0, 0); },
         "u 1..16 v 0..15"},
        {"u changing along both axes keeps its range",
         [] { renderer_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 16, 0, 0, 0, 0); },
         "u 0..16 v 0..0"},
        {"valid perspective weights give the plain range",
         [] {
             // The same triangle as in the "u grows with x" case, whose box is 0..15; with valid
             // weights the vertex values are taken untrimmed, giving 0..16.
             renderer_set_perspective_w(true, 1, 1, 1);
             renderer_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
         },
         "u 0..16 v 0..16"},
    };
    for (const Case& c : cases) {
        // Starting afresh for each case keeps the weights, window and log of one from reaching the
        // next.
        use(&k_recording_plain, false, true);
        c.draw();
        const auto dumps = calls_matching({"hd_dump"});
        // One draw must give exactly one dump line; the ASSERT also guards the index below.
        ASSERT_EQ(dumps.size(), 1u) << c.what;
        EXPECT_NE(dumps[0].find(c.box), std::string::npos) << c.what << ": " << dumps[0];
    }
}

// The first half has an active tracker with the dump switch off; the second has the switch on but
// the OpenGL type.
TEST_F(ThunkTest, DumpingNeedsItsSwitchAndANonOpenGLRenderer) {
    use(&k_recording_plain, true, false);
    renderer_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0);
    EXPECT_TRUE(calls_matching({"hd_dump"}).empty());
    use(&k_recording_full, true, true);
    // Comes after use(), which registers the table under the software type; the table stays the
    // same and only the type differs.
    renderer_use_backend(&k_recording_full, RENDERER_OPENGL);
    renderer_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0);
    EXPECT_TRUE(calls_matching({"hd_dump"}).empty());
}

// Weights hold for one draw. Even a flat triangle, which has no texture, uses them up, so the
// textured one after it gets the trimmed box.
TEST_F(ThunkTest, DrawsClearTheWeightsValidMark) {
    use(&k_recording_plain, false, true);
    renderer_set_perspective_w(true, 1, 1, 1);
    renderer_draw_flat_triangle(0, 0, 1, 0, 0, 1, 0);
    call_log().clear();
    renderer_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    // Weights still in force would give "u 0..16", as in the perspective case of
    // TextureBoxesForDumping.
    EXPECT_NE(calls_matching({"hd_dump"}).at(0).find("u 0..15"), std::string::npos);
    renderer_set_perspective_w(true, 1, 0, 1);   // a zero weight is not valid
    call_log().clear();
    // The recorder answers 7 for these weights as for good ones, so it is the zero among them, not
    // the backend's answer, that leads to the trimmed box.
    renderer_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    EXPECT_NE(calls_matching({"hd_dump"}).at(0).find("u 0..15"), std::string::npos);
}
