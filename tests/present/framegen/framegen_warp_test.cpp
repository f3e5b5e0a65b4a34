// Vertex warps at a fraction between two frames: camera and object
// projection with the depth clamp, edge snapping, shared positions, shared
// corners, small views in reprojection mode, margins and pose matrices; and
// the matching of 2-D primitives between frames.
#include "present/framegen/framegen_warp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/framegen_lists.h"

namespace {

// With depth 100 this makes one view-space unit equal one screen unit, so most expected shifts
// below can be read straight from the positions.
constexpr float H = 100.0f;

// One vertex of a hand-made record: its screen position, its placement and
// its view-space position in B (and, for an object, in A).
struct Vertex {
    // Only object vertices use a; for a camera vertex A's position follows from the view's motion,
    // so the helpers leave a at zero.
    float sx, sy;
    u8 kind;
    float b[3];
    float a[3];
};

// One hand-built warp input with its outputs. The placements run in step with the list, three per
// record, so vertex i belongs to record i / 3, corner i % 3. The frame owns the list's storage and
// releases it in the destructor.
struct Frame {
    FramegenVertexList list{};
    std::vector<FramegenPlacement> pl;
    FramegenCameraResult est{};
    std::vector<float> x, y;
    float margins[4 * FRAMEGEN_MAX_VIEWS];

    // The quaternion is stored w first, so a leading 1 with zeros is no rotation. A test then sets
    // only the translation it needs.
    Frame() {
        est.verdict_ok = 1;
        est.views = 1;
        est.view[0].rotation[0] = 1;
        set_area(0, 0, 0, 320, 240);
    }
    ~Frame() { framegen_draw_list_release(&list); }
    // The four values are edges, not a size: 10, 10, 110, 30 is a view of 100 by 20.
    void set_area(u32 v, float x1, float y1, float x2, float y2) {
        const float a[4] = {x1, y1, x2, y2};
        for (int k = 0; k < 4; ++k) est.view[v].area[k] = a[k];
    }
    // Appends one triangle and its three placements together, which keeps both arrays aligned. The
    // hash is the record's index, so no two primitives in a frame share one.
    void add(const Vertex (&v)[3], s8 view = 0) {
        FramegenVertexRecord r{};
        r.prim_hash = list.count;
        for (int k = 0; k < 3; ++k) {
            r.screen_x[k] = v[k].sx, r.screen_y[k] = v[k].sy;
            // Only camera and object vertices get a non-zero key, since only they come with
            // view-space data.
            r.vertex_keys[k] = v[k].kind == FRAMEGEN_PLACE_CAMERA || v[k].kind == FRAMEGEN_PLACE_OBJECT ? 1 : 0;
            for (int c = 0; c < 3; ++c) r.view_pos[3 * k + c] = v[k].b[c];
            r.proj_distance[k] = H;
            // A placement kind of zero belongs to no view and gets -1. The cast keeps the
            // conditional's type at s8; with a plain -1 it would be int, which the braces would
            // reject as narrowing.
            FramegenPlacement p{v[k].kind, v[k].kind ? view : (s8)-1, 0, {v[k].a[0], v[k].a[1], v[k].a[2]}};
            pl.push_back(p);
        }
        framegen_draw_list_append(&list, &r);
    }
    // The outputs are filled with values no test expects, -1 and 99, before each call, so an entry
    // the warp leaves unwritten cannot pass for a result of zero or carry over from an earlier
    // call.
    void warp(double f, bool with_margins = true) {
        x.assign(3 * list.count, -1.0f);
        y.assign(3 * list.count, -1.0f);
        for (float& m : margins) m = 99.0f;
        framegen_warp_vertices(&list, &est, pl.data(), f, x.data(), y.data(), with_margins ? margins : nullptr);
    }
    // Horizontal shift from B's screen position, by flat vertex index: i = 7 reads record 2,
    // corner 1.
    float dx(u32 i) const { return x[i] - list.records[i / 3].screen_x[i % 3]; }
    float dy(u32 i) const { return y[i] - list.records[i / 3].screen_y[i % 3]; }
};

// An object vertex that moves on screen by (dx, 0) at f = 0 (depth 100, H 100).
Vertex moving(float sx, float sy, float dx) {
    // At depth 100 with H 100 a view-space offset of dx is the same offset on screen. Changing
    // either constant would change the shift the tests expect.
    return {sx, sy, FRAMEGEN_PLACE_OBJECT, {sx, sy, 100}, {sx + dx, sy, 100}};
}
// Carries no view-space data, so any motion it gets has to come from the vertices around it.
Vertex neighbour(float sx, float sy) { return {sx, sy, FRAMEGEN_PLACE_NEIGHBOUR, {0, 0, 0}, {0, 0, 0}}; }
Vertex still(float sx, float sy) { return {sx, sy, FRAMEGEN_PLACE_UNCHANGED, {0, 0, 0}, {0, 0, 0}}; }
Vertex camera(float sx, float sy, float bx, float by, float bz) {
    return {sx, sy, FRAMEGEN_PLACE_CAMERA, {bx, by, bz}, {0, 0, 0}};
}

// The translation of 10 would shift every vertex if it were applied, so zero shifts show that the
// estimate was not used. Margins going from 99 to 0 show that they are still written on this path.
TEST(FramegenWarp, UnusableEstimateOrFullFractionKeepsBsPositions) {
    Frame fr;
    fr.est.view[0].translation[0] = 10;
    fr.add({camera(0, 10, 0, 0, 100), camera(50, 10, 50, 0, 100), camera(0, 60, 0, 50, 100)});
    for (const double f : {1.0, 1.5}) {
        fr.warp(f);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(fr.dx(i), 0.0f);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(fr.margins[k], 0.0f);
    }
    fr.est.verdict_ok = 0;
    fr.warp(0.0);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(fr.dx(i), 0.0f);
    EXPECT_EQ(fr.margins[0], 0.0f);
}

TEST(FramegenWarp, CameraAndObjectVerticesProjectWithTheDepthClamp) {
    Frame fr;
    fr.est.view[0].translation[0] = 10;   // p_B = p_A + (10, 0, 0)
    // A is B minus the translation, so at f = 0 each vertex goes left by 10 * H / 100. The screen
    // y of 10 differs from the projected y of 0 on purpose: the warp is expected to add a
    // difference of projections to the recorded position, not replace it.
    fr.add({camera(0, 10, 0, 0, 100), camera(60, 10, 60, 0, 100), camera(0, 80, 0, 70, 100)});
    fr.add({camera(200, 10, 0, 0, 0.5f), still(210, 10), still(200, 20)});   // too near to project
    fr.add({moving(150, 150, 6), still(170, 150), still(150, 170)});
    const double h = 200.0;   // the worked case: H 200 at depth 100 moves 20 units
    // Only this corner gets the longer distance, which shows that H is read per vertex: 200 * -10
    // / 100 = -20, while its neighbour at H 100 moves by -10.
    fr.list.records[0].proj_distance[0] = (float)h;
    fr.warp(0.0);
    EXPECT_FLOAT_EQ(fr.dx(0), -20.0f);
    EXPECT_FLOAT_EQ(fr.dx(1), -10.0f);   // H 100 elsewhere
    EXPECT_FLOAT_EQ(fr.dy(2), 0.0f);
    EXPECT_EQ(fr.dx(3), 0.0f);
    EXPECT_FLOAT_EQ(fr.dx(6), 6.0f);
    // Depth does not change between the frames here, so half the fraction gives exactly half of
    // each shift.
    fr.warp(0.5);
    EXPECT_FLOAT_EQ(fr.dx(0), -10.0f);
    EXPECT_FLOAT_EQ(fr.dx(6), 3.0f);
    EXPECT_EQ(fr.est.clamped, 0u);

    // A vertex at depth 200 that was at depth 10 in A is taken at depth 50.
    Frame near;
    // A's depth is 200 - 190 = 10. Unclamped, x would project to 100 * 20 / 10 = 200; at the
    // clamped depth of 50 it is 40, against 10 in B, so the expected shift is 30.
    near.est.view[0].translation[2] = 190;
    near.add({camera(20, 0, 20, 0, 200), still(40, 0), still(20, 40)});
    near.warp(0.0);
    EXPECT_EQ(near.est.clamped, 1u);
    EXPECT_FLOAT_EQ(near.dx(0), H * 20 / 50.0f - H * 20 / 200.0f);
}

// Covers the ways a vertex without its own motion gets one: from a moving edge it lies on, from
// the moving vertices of its own primitive, or not at all.
TEST(FramegenWarp, NeighboursSnapOntoMovingEdgesOrAverageSharedPositions) {
    Frame fr;
    fr.add({moving(100, 100, 2), moving(140, 100, 4), moving(120, 140, 3)});
    // Halfway from (100, 100) moving 2 to (140, 100) moving 4, so the interpolated shift is 2 +
    // 0.5 * 2 = 3.
    fr.add({neighbour(120, 100), still(300, 20), still(310, 20)});   // on the middle of the first edge
    // One unit off the edge is too far to snap, so the shift is the average (5 + 8) / 2 = 6.5.
    // Those two differ by 3, which is what raises the guessed count.
    fr.add({neighbour(120, 101), moving(200, 200, 5), moving(220, 200, 8)});   // 1 unit off it
    fr.add({neighbour(121, 101), still(300, 200), still(310, 200)});   // no moving primitive shares it
    fr.warp(0.0);
    EXPECT_FLOAT_EQ(fr.dx(3), 3.0f);
    EXPECT_FLOAT_EQ(fr.dy(3), 0.0f);
    EXPECT_FLOAT_EQ(fr.dx(6), 6.5f);   // the average of its primitive's moving vertices
    EXPECT_EQ(fr.dx(9), 0.0f);
    EXPECT_EQ(fr.est.guessed, 1u);   // (5, 0) and (8, 0) disagree by more than a unit
}

// The corner at (50, 50) gets 1 and 3 from two primitives of view 0 and must end at their average,
// 2, in both, or a crack would open between them. View 1 keeps its 7 because corners are merged
// only within a view.
TEST(FramegenWarp, PrimitivesSharingACornerMoveItTogether) {
    Frame fr;
    fr.add({moving(50, 50, 1), moving(90, 50, 1), moving(50, 90, 1)});
    fr.add({moving(50, 50, 3), moving(10, 50, 3), moving(50, 10, 3)});
    fr.add({moving(50, 50, 7), moving(10, 50, 7), moving(50, 10, 7)}, 1);   // another view
    // The estimate starts with one view, so the count and the area of view 1 must be set before
    // the warp. Its rotation can stay zero, as these object vertices bring their own position in
    // A.
    fr.est.views = 2;
    fr.set_area(1, 0, 0, 320, 240);
    fr.warp(0.0);
    EXPECT_FLOAT_EQ(fr.dx(0), 2.0f);
    EXPECT_FLOAT_EQ(fr.dx(3), 2.0f);
    EXPECT_FLOAT_EQ(fr.dx(1), 1.0f);
    EXPECT_FLOAT_EQ(fr.dx(6), 7.0f);
}

TEST(FramegenWarp, SmallViewsStayPutInReprojectionMode) {
    Frame fr;
    fr.est.views = 2;
    fr.set_area(1, 10, 10, 110, 30);   // 100 x 20 beside 320 x 240
    fr.add({moving(150, 150, 4), moving(170, 150, 4), moving(150, 170, 4)});
    fr.add({moving(20, 15, 4), moving(40, 15, 4), moving(20, 25, 4)}, 1);
    fr.warp(0.0);
    EXPECT_FLOAT_EQ(fr.dx(3), 4.0f);
    // The same frame is warped again with only the mode changed, so the small view's shift
    // dropping from 4 to 0 can come from nothing else.
    fr.est.mode = 1;
    fr.warp(0.0);
    EXPECT_FLOAT_EQ(fr.dx(0), 4.0f);
    EXPECT_EQ(fr.dx(3), 0.0f);
}

TEST(FramegenWarp, MarginsAreTheStripsTheWarpUncovers) {
    Frame fr;
    fr.est.view[0].translation[0] = -10;   // everything moves right by 10 at f = 0
    // Together with the next record this puts a vertex on each corner of the view's area, so the
    // margins depend on how far those edges move.
    fr.add({camera(0, 0, 0, 0, 100), camera(320, 0, 320, 0, 100), camera(0, 240, 0, 240, 100)});
    fr.add({camera(320, 240, 320, 240, 100), camera(160, 120, 160, 120, 100), camera(200, 120, 200, 120, 100)});
    fr.warp(0.0);
    EXPECT_FLOAT_EQ(fr.margins[0], 10.0f);   // left
    EXPECT_FLOAT_EQ(fr.margins[1], 0.0f);    // top
    // The right edge goes from 320 to 330, past the area. The margin is held at zero instead of
    // becoming -10.
    EXPECT_FLOAT_EQ(fr.margins[2], 0.0f);    // right: covered further out
    EXPECT_FLOAT_EQ(fr.margins[3], 0.0f);
    fr.warp(0.5, false);   // no margins asked for
    EXPECT_FLOAT_EQ(fr.dx(0), 5.0f);
}

TEST(FramegenWarp, EstimatedMotionBringsBBackToA) {
    FgLists l;
    double q[4];
    fg_quat_axis_angle(0.3, 1, 0, 0.06, q);
    const double t[3] = {2, -1, 3};
    const std::vector<FgPoint> b = fg_random_points(11, 90, 1);
    const double back[3] = {-t[0], -t[1], -t[2]}, conj[4] = {q[0], -q[1], -q[2], -q[3]}, one[4] = {1, 0, 0, 0};
    const double zero[3] = {0, 0, 0};
    // B is A rotated by q and then moved by t, so A is rebuilt in reverse: first subtract t with
    // no rotation, then apply the conjugate, which is the inverse of a unit quaternion. Swapping
    // the two steps would give a different A.
    fg_append_triangles(&l.a, fg_moved(fg_moved(b, one, back), conj, zero), 5);
    fg_append_triangles(&l.b, b, 5);
    FramegenCameraParams p;
    framegen_camera_params_default(&p);
    FramegenCameraResult est;
    std::vector<FramegenPlacement> pl(90);
    // The warp reads both the estimate and the placements filled in here, so a failed estimate has
    // to end the test.
    ASSERT_EQ(framegen_estimate_camera(&l.a, &l.b, &p, &est, pl.data()), 1);
    std::vector<float> x(90), y(90);
    framegen_warp_vertices(&l.b, &est, pl.data(), 0.0, x.data(), y.data(), nullptr);
    for (u32 i = 0; i < 90; ++i) {
        EXPECT_NEAR(x[i], l.a.records[i / 3].screen_x[i % 3], 2e-3) << i;
        EXPECT_NEAR(y[i], l.a.records[i / 3].screen_y[i % 3], 2e-3) << i;
    }
}

TEST(FramegenPose, IdentityAtTheEndAndAOnlyAtTheStart) {
    FramegenCameraResult est{};
    est.views = 1;
    fg_quat_axis_angle(0, 1, 0, 0.2, est.view[0].rotation);
    est.view[0].translation[0] = 4, est.view[0].translation[2] = -3;
    float m[9], o[3];
    ASSERT_EQ(framegen_camera_pose_at(&est, 0, 1.0, m, o), 1);
    // The matrix is 3 by 3, and indices 0, 4 and 8 are its diagonal.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(o[i], 0.0f, 1e-6f);
    // f = 0 carries a point of B back to where A had it.
    ASSERT_EQ(framegen_camera_pose_at(&est, 0, 0.0, m, o), 1);
    const std::vector<FgPoint> a = {{1, 10, -20, 100}};
    const FgPoint pb = fg_moved(a, est.view[0].rotation, est.view[0].translation)[0];
    const double bp[3] = {pb.x, pb.y, pb.z};
    const double want[3] = {10, -20, 100};
    // Applies the pose by rows, m * p + o, so o is an offset added after the rotation.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(m[3 * r] * bp[0] + m[3 * r + 1] * bp[1] + m[3 * r + 2] * bp[2] + o[r], want[r], 1e-4);
    EXPECT_EQ(framegen_camera_pose_at(&est, 1, 0.5, m, o), 0);   // index equal to the view count
    EXPECT_EQ(framegen_camera_pose_at(&est, -1, 0.5, m, o), 0);
    EXPECT_EQ(framegen_camera_pose_at(nullptr, 0, 0.5, m, o), 0);
}

// A's sprites and B's after `keyed` 3-D records and `skip` other sprites.
struct FlatLists : FgLists {
    void sprite(FramegenVertexList* l, u32 hash, float x, float y, float w, float h) {
        // Corners run top left, top right, bottom left; the three points are enough to give a
        // sprite's position and size.
        const float xs[3] = {x, x + w, x}, ys[3] = {y, y, y + h};
        const FramegenVertexRecord r = fg_flat_record(hash, 3, xs, ys);
        framegen_draw_list_append(l, &r);
    }
};

TEST(FramegenFlatPrims, OnlyTheNextEightKeylessRecordsAreExamined) {
    // Seven other sprites make the wanted one the eighth keyless record, the last examined; eight
    // make it the ninth.
    for (const u32 skip : {7u, 8u}) {
        FlatLists l;
        l.sprite(&l.a, 0xABC, 10, 10, 16, 16);
        fg_append_triangles(&l.b, fg_random_points(1, 30, 1), 3);   // keyed records are not counted
        // These sit exactly where A's sprite was but have other hashes, so a match by position
        // alone would be caught.
        for (u32 i = 0; i < skip; ++i) l.sprite(&l.b, 0x100 + i, 10, 10, 16, 16);
        l.sprite(&l.b, 0xABC, 14, 12, 16, 16);
        std::vector<float> x(3, -1), y(3, -1);
        // The result is 1 even when no match is found, so it is not a count of matches. The output
        // holds three entries for A's single record, which means it is indexed by A's records, not
        // B's.
        EXPECT_EQ(framegen_lerp_matched_prims(&l.a, &l.b, 0.5, x.data(), y.data(), 8.0f), 1u);
        if (skip == 7) {
            // Halfway from 10 to 14 across and from 10 to 12 down; the right corner goes from 26
            // to 30 and lands on 28.
            EXPECT_EQ(x[0], 12.0f);
            EXPECT_EQ(y[0], 11.0f);
            EXPECT_EQ(x[1], 28.0f);
        } else {
            EXPECT_EQ(x[0], -1.0f) << "the ninth keyless record is not a match";
        }
    }
}

TEST(FramegenFlatPrims, MatchesMoveWithinTheToleranceOnly) {
    FlatLists l;
    l.sprite(&l.a, 1, 10, 10, 16, 16);     // moves 4: written
    l.sprite(&l.a, 2, 50, 10, 16, 16);     // does not move: not written
    l.sprite(&l.a, 3, 90, 10, 16, 16);     // jumps 40: not written
    l.sprite(&l.b, 1, 14, 10, 16, 16);
    l.sprite(&l.b, 2, 50, 10, 16, 16);
    l.sprite(&l.b, 3, 130, 10, 16, 16);
    std::vector<float> x(9, -1), y(9, -1);
    // The fraction runs from A to B: 10 + 0.25 * 4 = 11. All three records count in the result
    // although only the first is written.
    EXPECT_EQ(framegen_lerp_matched_prims(&l.a, &l.b, 0.25, x.data(), y.data(), 8.0f), 3u);
    EXPECT_EQ(x[0], 11.0f);
    EXPECT_EQ(x[3], -1.0f);
    EXPECT_EQ(x[6], -1.0f);
    // At either end there is nothing to interpolate, and the result is 0.
    for (const double f : {0.0, 1.0}) EXPECT_EQ(framegen_lerp_matched_prims(&l.a, &l.b, f, x.data(), y.data(), 8.0f), 0u);
}

TEST(FramegenFlatPrims, OnlySmallMovingSpritesAreMarked) {
    FlatLists l;
    l.sprite(&l.a, 1, 10, 10, 16, 16);   // small, moves
    l.sprite(&l.a, 2, 50, 10, 64, 16);   // too wide
    l.sprite(&l.a, 3, 50, 50, 48, 48);   // the largest that counts, still
    l.sprite(&l.a, 4, 150, 50, 48, 48);  // the largest that counts, moves
    l.sprite(&l.b, 1, 13, 10, 16, 16);
    l.sprite(&l.b, 2, 53, 10, 64, 16);
    l.sprite(&l.b, 3, 50, 50, 48, 48);
    l.sprite(&l.b, 4, 151, 51, 48, 48);
    // Starting from 9 shows that both marks, 0 and 1, are really written for every record.
    u8 flags[4] = {9, 9, 9, 9};
    framegen_mark_moved_prims(&l.a, &l.b, 8.0f, flags);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[3], 1);
    // Without a B list nothing can have moved, so the marks left by the previous call must be
    // cleared.
    framegen_mark_moved_prims(&l.a, nullptr, 8.0f, flags);
    for (const u8 f : flags) EXPECT_EQ(f, 0);
}

TEST(FramegenVertexList, GrowsFromNothingAndHashesWords) {
    FramegenVertexList l{};
    FramegenVertexRecord r{};
    r.command = 7;
    ASSERT_EQ(framegen_draw_list_append(&l, &r), 1);
    EXPECT_EQ(l.capacity, 1024u);
    // Starting at 1 makes 1025 appends in total, one more than the first allocation holds, which
    // forces the doubling to 2048.
    for (u32 i = 1; i < 1025; ++i) ASSERT_EQ(framegen_draw_list_append(&l, &r), 1);
    EXPECT_EQ(l.capacity, 2048u);
    EXPECT_EQ(l.records[1024].command, 7u);
    // Clearing keeps the storage for reuse; only the release gives it up and nulls the pointer.
    framegen_draw_list_clear(&l);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.capacity, 2048u);
    framegen_draw_list_release(&l);
    EXPECT_EQ(l.records, nullptr);

    const u32 zero = 0, words[2] = {0x64636261u, 0x68676665u};   // "abcdefgh"
    EXPECT_EQ(framegen_fnv1a_words(FRAMEGEN_FNV_BASIS, &zero, 1), 0x4B95F515u);
    EXPECT_EQ(framegen_fnv1a_words(FRAMEGEN_FNV_BASIS, words, 2), 0x76DAAA8Du);   // bytes lowest first
    // With no words, or a negative count, the seed comes back unchanged.
    EXPECT_EQ(framegen_fnv1a_words(0x1234u, words, 0), 0x1234u);
    EXPECT_EQ(framegen_fnv1a_words(0x1234u, words, -3), 0x1234u);

    // Words with zero bytes in every place the hash shortens runs of them
    // (and negative draw areas) hash as the byte-by-byte definition does.
    const u32 shapes[] = {0u,          0xFFu,       0x100u,      0x13Fu,      0xFFFFu,     0x10000u,
                          0xFF00FFu,   0x10001u,    0x1000000u,  0xFF0000u,   0xFF000000u, 0xFFFFFFFFu,
                          0x80000000u, 0x12345678u, 0xFF01u,     0x1u,        0x100FFu,    0xFFFFFFF0u};
    for (const u32 seed : {FRAMEGEN_FNV_BASIS, 0u, 0xDEADBEEFu}) {
        // The reference is extended by one word per pass and never restarted, so every prefix of
        // the table is compared and the first failing n names the word that broke it.
        u32 want = seed;
        for (i32 n = 0; n < (i32)(sizeof shapes / sizeof shapes[0]); ++n) {
            for (u32 b = 0; b < 4; ++b) want = (want ^ ((shapes[n] >> (8 * b)) & 0xFFu)) * 16777619u;
            ASSERT_EQ(framegen_fnv1a_words(seed, shapes, n + 1), want) << n << " " << seed;
        }
    }
}

}  // namespace
