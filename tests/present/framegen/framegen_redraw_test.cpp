// The journal redraw through a recording fake of the direct table: which
// records of a real frame are replayed and where its triangles go, in the
// plain, warped and reprojected cases.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "present/framegen/framegen_redraw.h"
#include "present/framegen/framegen_warp.h"
#include "tests/present/framegen/framegen_stream.h"
#include "tests/present/framegen/reproject_frames.h"

namespace {
using namespace framegen_test;
using namespace reproject_test;
using recording_test::g_calls;

// The drawing calls among the noted ones (state calls left out).
std::vector<std::string> draws() {
    std::vector<std::string> out;
    for (const std::string& c : g_calls)
        for (const char* name : {"fill(", "flat_tri(", "tex_tri(", "flat_rect(", "flat_line(", "wide_rows("})
            if (c.rfind(name, 0) == 0) out.push_back(c);
    return out;
}

class Redraw : public Stream {
  protected:
    void TearDown() override {
        framegen_journal_reset_for_test();
        Stream::TearDown();
    }
    // A hand-made journal in slot 3, display (0, 0, 320, 240).
    static FramegenJournal* journal() {
        FramegenJournal* j = framegen_journal(3);
        set_display(j, 0, 0, 320, 240);
        return j;
    }
};

TEST_F(Redraw, APlainFrameSkipsLeadingFillsAndWideFillsOfOtherBuffers) {
    frame_generation(true);
    present_at(0, 0);
    present_at(0, 240);
    run(GL_OP_FILL_RECT, {0, 0, 320, 240, 0x7C00});   // the clear: not replayed
    area(0, 0, 319, 239);
    triangle(10, 10, 50, 10, 10, 50);
    run(GL_OP_FILL_RECT, {400, 0, 10, 10, 1});   // beside the display: nothing
    run(GL_OP_FILL_RECT, {20, 20, 8, 8, 2});
    run(GL_OP_FLAT_RECT, {30, 30, 4, 4, 3});
    run(GL_OP_FLAT_LINE, {1, 2, 3, 4, 5});
    run(GL_OP_COPY_RECT, {0, 0, 0, 300, 8, 8});  // not part of a picture
    run(GL_OP_FILL_WIDE_ROWS, {0, 0, 4, 6});
    run(GL_OP_FILL_WIDE_ROWS, {320, 0, 4, 7});   // another buffer's key
    area(0, 240, 319, 479);                      // drawing elsewhere: nothing inside
    run(GL_OP_FLAT_RECT, {30, 260, 4, 4, 8});
    present_at(0, 0);
    const FramegenJournal* j = framegen_journal(state().newest);
    ASSERT_TRUE(j->valid);
    framegen_plan_set_estimate_for_test(FramegenCameraResult{}, nullptr, 0);
    g_calls.clear();
    EXPECT_EQ(framegen_redraw_journal(nullptr, j, 0.5, 1, false), FRAMEGEN_REDRAW_PLAIN);
    const std::vector<std::string> want = {"flat_tri(10,10,50,10,10,50,4660)", "fill(20,20,8,8,2)",
                                           "flat_rect(30,30,4,4,3)", "flat_line(1,2,3,4,5)", "wide_rows(0,0,4,6)"};
    EXPECT_EQ(draws(), want);
    // Without a wide generation surface no wide fill is replayed.
    g_calls.clear();
    framegen_redraw_journal(nullptr, j, 0.5, 0, false);
    EXPECT_EQ(draws().size(), 4u);
}

TEST_F(Redraw, WarpedPositionsAreTheVertexWarpsAndANaNDropsItsTriangle) {
    FramegenJournal* j = journal();
    const Camera cam = {160, 120, 200};
    add_triangle(j, {10, 60, 10}, {10, 10, 60}, true, {400, 400, 400}, cam);
    add_triangle(j, {100, 140, 100}, {100, 100, 140}, true, {400, 400, 400}, cam);
    j->vertices.records[1].proj_distance[2] = std::numeric_limits<float>::quiet_NaN();
    const FramegenCameraResult e = one_view(j, 30.0, 0.0, 0.0);
    const std::vector<FramegenPlacement> placements = camera_placements(j);
    framegen_plan_set_estimate_for_test(e, placements.data(), j->vertices.count);

    std::vector<float> x(6), y(6);
    FramegenCameraResult copy = e;
    framegen_warp_vertices(&j->vertices, &copy, placements.data(), 0.5, x.data(), y.data(), nullptr);
    ASSERT_FALSE(std::isnan(x[0] + x[1] + x[2] + y[0] + y[1] + y[2]));
    ASSERT_TRUE(std::isnan(x[3] + x[4] + x[5] + y[3] + y[4] + y[5]));
    ASSERT_NE(x[0], 10.0f);   // the camera moved: so do the vertices

    g_calls.clear();
    EXPECT_EQ(framegen_redraw_journal(nullptr, j, 0.5, 0, false), FRAMEGEN_REDRAW_WARPED);
    auto r = [](float v) { return (i32)std::floor(v + 0.5f); };
    const std::string tri = "flat_tri(" + std::to_string(r(x[0])) + "," + std::to_string(r(y[0])) + "," +
                            std::to_string(r(x[1])) + "," + std::to_string(r(y[1])) + "," + std::to_string(r(x[2])) +
                            "," + std::to_string(r(y[2])) + ",0)";
    EXPECT_EQ(draws(), std::vector<std::string>{tri});
    // The exact positions travel as precise vertices right before it.
    const std::string precise = "precise(1," + std::to_string(std::lround(x[0] * 65536.0)) + ",";
    bool found = false;
    for (size_t i = 1; i < g_calls.size(); ++i)
        if (g_calls[i] == tri) found = g_calls[i - 1].rfind(precise, 0) == 0;
    EXPECT_TRUE(found);
}

// A small textured triangle whose object placements put it 10 units to the
// right in the older frame: it moved on its own.
void add_moving(FramegenJournal* j, std::vector<FramegenPlacement>* placements, float x0, float w, float h,
                s16 op = GL_OP_TEXTURED_TRIANGLE) {
    const Camera cam = {160, 120, 100};
    const float sx[3] = {x0, x0 + w, x0}, sy[3] = {100, 100, 100 + h};
    add_triangle(j, {sx[0], sx[1], sx[2]}, {sy[0], sy[1], sy[2]}, true, {100, 100, 100}, cam);
    const FramegenVertexRecord& rec = j->vertices.records[j->vertices.count - 1];
    for (int k = 0; k < 3; ++k) {
        FramegenPlacement p{FRAMEGEN_PLACE_OBJECT, 0, 1, {}};
        p.position[0] = rec.view_pos[3 * k] + 10.0f;
        p.position[1] = rec.view_pos[3 * k + 1];
        p.position[2] = rec.view_pos[3 * k + 2];
        placements->push_back(p);
    }
    // The command becomes the textured kind (payload: x, y, u, v per vertex, clut x, clut y, page).
    const i32 cmd = (i32)j->command_count - 1;
    j->command_vertex[cmd] = -1;
    std::vector<i32> words;
    for (int k = 0; k < 3; ++k) words.insert(words.end(), {(i32)sx[k], (i32)sy[k], 0, 0});
    if (op == GL_OP_FLAT_TRIANGLE) words = {(i32)sx[0], (i32)sy[0], (i32)sx[1], (i32)sy[1], (i32)sx[2], (i32)sy[2], 0};
    else words.insert(words.end(), {0, 0, 0});
    add_command(j, op, words, (i32)j->vertices.count - 1);
    j->vertices.records[j->vertices.count - 1].command = j->command_count - 1;
}

TEST_F(Redraw, AReprojectedFrameRedrawsOnlySmallTexturedObjectsThatMovedAfterTheirViewWasSeen) {
    FramegenJournal* j = journal();
    std::vector<FramegenPlacement> placements;
    add_rect(j, 10, 10, 4, 4);
    add_command(j, GL_OP_FILL_RECT, {0, 0, 320, 240, 1}, -1);
    add_command(j, GL_OP_FLAT_LINE, {1, 2, 3, 4, 5}, -1);
    add_moving(j, &placements, 20, 20, 20);   // its view not seen yet
    const Camera cam = {160, 120, 100};
    add_triangle(j, {0, 320, 0}, {0, 0, 240}, true, {500, 500, 500}, cam);   // camera-placed: view 0 seen
    for (int k = 0; k < 3; ++k) placements.push_back(FramegenPlacement{FRAMEGEN_PLACE_CAMERA, 0, 1, {}});
    add_moving(j, &placements, 100, 20, 20);                         // drawn
    add_moving(j, &placements, 150, 120, 20);                        // too wide
    add_moving(j, &placements, 150, 20, 80);                         // too high
    add_moving(j, &placements, 200, 20, 20, GL_OP_FLAT_TRIANGLE);    // not textured
    add_command(j, GL_OP_FILL_RECT, {0, 0, 320, 240, 1}, -1);
    framegen_plan_set_estimate_for_test(one_view(j, 0.0, 0.0, 0.0), placements.data(), j->vertices.count);

    g_calls.clear();
    framegen_redraw_journal(nullptr, j, 0.5, 0, true);
    // Halfway back to 10 units right at depth 100 with H = 100: 5 pixels right.
    EXPECT_EQ(draws(), std::vector<std::string>{"tex_tri(105,100,0,0,125,100,0,0,105,120,0,0,0,0,0)"});
}
}  // namespace
