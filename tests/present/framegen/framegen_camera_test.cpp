// The camera estimate between two vertex lists: the closed-form rigid fit
// against an independent SVD fit in numpy, known motions recovered per view,
// each failure reason from its own small fixture, pairing and placement.
#include "present/framegen/framegen_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "present/framegen/framegen_internal.h"
#include "tests/support/framegen_lists.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

// Builds pairs of vertex lists A and B whose true camera motion is known, runs the estimator on
// them and compares the result with that motion. B's points are made first and A's are derived
// from them by undoing the motion, so the expected rotation and translation are exactly the
// inputs. The rigid fit is tested on its own first, then the whole estimate through one helper
// that returns the result and a placement for each vertex of B. Vertices are addressed by their
// position in B, three to a record, so the order in which a test appends records decides the
// indices it checks.
const double IDENTITY[4] = {1, 0, 0, 0};
const double NO_SHIFT[3] = {0, 0, 0};

// A's points for the motion p_B = R p_A + t that ends at B's points.
std::vector<FgPoint> before(const std::vector<FgPoint>& b, const double q[4], const double t[3]) {
    // Inverts the motion as p_A = R^-1 (p_B - t), so the shift must be undone before the rotation.
    // One call with conj and back together would rotate first and then subtract an unrotated t.
    // The conjugate is the inverse only for a unit quaternion.
    const double back[3] = {-t[0], -t[1], -t[2]}, conj[4] = {q[0], -q[1], -q[2], -q[3]};
    return fg_moved(fg_moved(b, IDENTITY, back), conj, NO_SHIFT);
}

// Owns the placement array that the estimator fills, so a test can inspect it after the call.
// Entry i belongs to vertex i % 3 of B's record i / 3.
struct Estimate {
    FramegenCameraResult r{};
    std::vector<FramegenPlacement> pl;
    i32 ok = 0;
};

Estimate estimate(const FgLists& l, const FramegenCameraParams* params = nullptr) {
    FramegenCameraParams p;
    framegen_camera_params_default(&p);
    Estimate e;
    // Three placements for each record of B, plus one spare so that data() points at real storage
    // even when B is empty. The spare stays zeroed by resize, since it belongs to no vertex.
    e.pl.resize(3 * (size_t)l.b.count + 1);
    e.ok = framegen_estimate_camera(&l.a, &l.b, params ? params : &p, &e.r, e.pl.data());
    return e;
}

// One view of `records` triangles whose camera moved by (q, t) from A to B.
void add_view(FgLists* l, u32 view_key, u32 records, u32 first_key, const double q[4], const double t[3],
              const float area[4] = FG_AREA, u64 seed = 7) {
    // Adding view_key to the seed gives each view its own cloud of points. Callers pass first_key
    // values far enough apart that key ranges of different views don't overlap: 30 records use 90
    // keys, so a second view can start at 1000.
    const std::vector<FgPoint> b = fg_random_points(seed + view_key, 3 * records, first_key);
    fg_append_triangles(&l->a, before(b, q, t), view_key, area);
    fg_append_triangles(&l->b, b, view_key, area);
}

// Picks an interpreter by really importing numpy, because a python3 found on the path may lack it.
// The system one is tried first. Status starts at -1, so only a reported success counts, and an
// empty result means neither worked.
std::string numpy_python() {
    for (const char* py : {"/usr/bin/python3", "python3"}) {
        int status = -1;
        run_shell_capture(std::string(py) + " -c 'import numpy'", &status);
        if (status == 0) return py;
    }
    return "";
}

TEST(FramegenRigidFit, AgreesWithAnIndependentSvdFit) {
    const std::string py = numpy_python();
    ASSERT_FALSE(py.empty()) << "python3 with numpy is needed (scripts/setup installs python3-numpy)";
    struct Fit {
        double m[9], t[3];
    };
    // Our fits are kept in the order in which their sets are written to the input file, and the
    // reference output is read back in that same order.
    std::vector<Fit> ours;
    const std::string dir = test_temp_dir("framegen_rigid_fit");
    const std::string input = dir + "/points.txt";
    std::FILE* out = std::fopen(input.c_str(), "w");
    ASSERT_TRUE(out);
    for (u64 seed = 1; seed <= 16; ++seed) {
        FgRandom rng(seed);
        // Seeds 1 and 2 use three points, the fewest that can fix a rotation without a mirror
        // ambiguity left over by a line. Later seeds use more: seed 3 gives 4 + 39 = 43 and seed
        // 16 gives 4 + 208 = 212.
        const u32 n = seed <= 2 ? 3 : 4 + (u32)(seed * 13 % 300);
        // Odd seeds are a pure rigid motion apart from float rounding. Even seeds add noise, so no
        // exact motion exists and both solvers must agree on the same least-squares optimum.
        const double noise = seed % 2 ? 0.0 : 0.5;
        double q[4];
        fg_quat_axis_angle(rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(0.01, 3.0), q);
        const double t[3] = {rng.uniform(-50, 50), rng.uniform(-50, 50), rng.uniform(-50, 50)};
        const std::vector<FgPoint> pa = fg_random_points(seed * 101, n, 1);
        std::vector<FgPoint> pb = fg_moved(pa, q, t);
        std::vector<float> a(3 * n), b(3 * n);
        std::fprintf(out, "%u\n", n);
        for (u32 i = 0; i < n; ++i) {
            a[3 * i] = (float)pa[i].x, a[3 * i + 1] = (float)pa[i].y, a[3 * i + 2] = (float)pa[i].z;
            b[3 * i] = (float)(pb[i].x + noise * rng.normal());
            b[3 * i + 1] = (float)(pb[i].y + noise * rng.normal());
            b[3 * i + 2] = (float)(pb[i].z + noise * rng.normal());
            // Prints the values after rounding to float, with enough digits to read back exactly.
            // Both solvers therefore see identical input, and a difference can only come from the
            // fitting; printing pa and pb instead would break the 1e-9 comparison.
            std::fprintf(out, "%.17g %.17g %.17g %.17g %.17g %.17g\n", a[3 * i], a[3 * i + 1], a[3 * i + 2], b[3 * i],
                         b[3 * i + 1], b[3 * i + 2]);
        }
        double fq[4];
        Fit fit;
        ASSERT_EQ(framegen_fit_rigid_motion((const float(*)[3])a.data(), (const float(*)[3])b.data(), nullptr, n, fq,
                                            fit.t),
                  1);
        // q and -q describe the same rotation, so the fit has to settle on one sign: the one with
        // a non-negative first component.
        EXPECT_GE(fq[0], 0.0);
        EXPECT_NEAR(fq[0] * fq[0] + fq[1] * fq[1] + fq[2] * fq[2] + fq[3] * fq[3], 1.0, 1e-12);
        // Matrices are compared rather than quaternions, because a matrix has no sign ambiguity.
        framegen_quat_matrix(fq, fit.m);
        ours.push_back(fit);
    }
    // Closing flushes the buffered points to disk, which has to happen before the script opens the
    // file.
    std::fclose(out);
    int status = -1;
    const std::string text =
        run_shell_capture(py + " " + test_source_path("tests/present/framegen/rigid_fit_reference.py") + " " + input, &status);
    ASSERT_EQ(status, 0) << text;
    std::istringstream lines(text);
    for (size_t k = 0; k < ours.size(); ++k) {
        // The reference prints twelve numbers for each set: nine of the rotation matrix, then
        // three of the translation. A short or malformed output stops the test at the first number
        // that can't be read.
        double ref[12];
        for (double& v : ref) ASSERT_TRUE(lines >> v) << "set " << k << ": " << text;
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(ours[k].m[i], ref[i], 1e-9) << "set " << k << " R[" << i << "]";
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(ours[k].t[i], ref[9 + i], 1e-9) << "set " << k << " t[" << i << "]";
    }
}

TEST(FramegenRigidFit, SelectedPairsOnlyAndNothingFails) {
    // The first three pairs are a pure shift of 5 in x. The fourth goes from (500, 500, 500) to
    // the origin and would drag the fit far off if the index list were ignored.
    const float a[4][3] = {{0, 0, 100}, {10, 0, 100}, {0, 10, 100}, {500, 500, 500}};
    const float b[4][3] = {{5, 0, 100}, {15, 0, 100}, {5, 10, 100}, {0, 0, 0}};
    const u32 picked[3] = {0, 1, 2};
    double q[4], t[3];
    ASSERT_EQ(framegen_fit_rigid_motion(a, b, picked, 3, q, t), 1);
    EXPECT_NEAR(q[0], 1.0, 1e-12);
    EXPECT_NEAR(t[0], 5.0, 1e-9);
    EXPECT_NEAR(t[1], 0.0, 1e-9);
    EXPECT_NEAR(t[2], 0.0, 1e-9);
    // An empty selection has nothing to fit and must report failure instead of returning a motion.
    EXPECT_EQ(framegen_fit_rigid_motion(a, b, picked, 0, q, t), 0);
}

TEST(FramegenCamera, RecoversEachViewsMotionTheSameWayEveryTime) {
    FgLists l;
    double q1[4], q2[4];
    fg_quat_axis_angle(0, 1, 0, 0.1, q1);
    fg_quat_axis_angle(1, 0.2, 0, 0.05, q2);
    const double t1[3] = {3, -2, 5}, t2[3] = {-1, 0, 2};
    // The second view covers only the lower half of the screen. Its top edge, 120, must come back
    // in the result's area.
    const float lower[4] = {0, 120, 320, 240};
    add_view(&l, 0x1111, 30, 1, q1, t1);
    add_view(&l, 0x2222, 25, 1000, q2, t2, lower);
    const Estimate e = estimate(l);
    ASSERT_EQ(e.ok, 1) << (e.r.reason ? e.r.reason : "");
    EXPECT_EQ(e.r.verdict_ok, 1);
    EXPECT_EQ(e.r.views, 2u);
    EXPECT_EQ(e.r.prims, 55u);
    const double* want_q[2] = {q1, q2};
    const double* want_t[2] = {t1, t2};
    for (u32 v = 0; v < 2; ++v) {
        const FramegenCameraView& view = e.r.view[v];
        EXPECT_EQ(view.ok, 1);
        EXPECT_EQ(view.reason, nullptr);
        // Three points for each record: 30 records give 90 and 25 give 75. All of them must pair
        // and be inliers, since nothing moves apart from the camera.
        EXPECT_EQ(view.points, v == 0 ? 90u : 75u);
        EXPECT_EQ(view.pairs, view.points);
        EXPECT_EQ(view.inliers, view.pairs);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(view.rotation[k], want_q[v][k], 1e-5) << "view " << v;
        // The translation tolerance is wider because a rotation error is multiplied by depth. An
        // error of 1e-5 in a quaternion component is about 2e-5 rad, which at depth 100 shifts a
        // point by 2e-3.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(view.translation[k], want_t[v][k], 2e-3) << "view " << v;
    }
    EXPECT_EQ(e.r.view[1].area[1], 120.0f);
    EXPECT_EQ(e.r.place_camera, 165u);
    // B holds the first view's vertices at 0 to 89 and the second's at 90 to 164, and each must
    // name the view it was placed by.
    for (u32 i = 0; i < 165; ++i) {
        EXPECT_EQ(e.pl[i].kind, FRAMEGEN_PLACE_CAMERA);
        EXPECT_EQ(e.pl[i].view, i < 90 ? 0 : 1);
        EXPECT_EQ(e.pl[i].matched, 1);
    }
    // A second run on the same lists must match bit for bit, hence EXPECT_EQ and not a tolerance.
    // Any randomness in choosing samples has to be repeatable.
    const Estimate again = estimate(l);
    for (u32 v = 0; v < 2; ++v) {
        EXPECT_EQ(again.r.view[v].inliers, e.r.view[v].inliers);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(again.r.view[v].rotation[k], e.r.view[v].rotation[k]);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(again.r.view[v].translation[k], e.r.view[v].translation[k]);
    }
    for (u32 i = 0; i < 165; ++i) EXPECT_EQ(again.pl[i].kind, e.pl[i].kind);
}

// A still view of which `outliers` points moved on their own by far more
// than any tolerance; A has every key.
void view_with_outliers(FgLists* l, u32 records, u32 outliers) {
    std::vector<FgPoint> b = fg_random_points(3, 3 * records, 1);
    // A starts as a copy of B, so keys still match after points are displaced; the outliers lose
    // their position, not their partner.
    std::vector<FgPoint> a = b;
    const u32 n = 3 * records;
    for (u32 i = 0; i < outliers; ++i) {
        // Takes the odd indices first and then the even ones, so that no point is displaced twice.
        // With 48 points and 25 outliers, i = 0 to 23 hit 1, 3, ... 47 and i = 24 hits 0. The
        // number of outliers must not exceed the number of points.
        FgPoint& p = a[i < n / 2 ? 2 * i + 1 : 2 * (i - n / 2)];
        // The shift grows with i, from (40, -35) for the first to (208, -107) for i = 24. No two
        // outliers share a shift, so they can't pass for a second consistent motion.
        p.x += 40 + 7 * i, p.y -= 35 + 3 * i;
    }
    fg_append_triangles(&l->a, a, 9);
    fg_append_triangles(&l->b, b, 9);
}

TEST(FramegenCamera, EachFailureHasItsOwnReason) {
    double turned[4];
    fg_quat_axis_angle(0, 1, 0, 0.4, turned);
    const double far_shift[3] = {0, 0, 60}, near_shift[3] = {0, 0, 10};
    // The view's reason and the result's reason are separate. A failing view of 30 records passes
    // its reason on to the result, while failing views of 8, 10 or 16 records leave the result
    // accepted. In the inlier cases, 24 of 48 is enough and 23 is not; 20 of 30 is a larger share
    // yet still fails, so the share alone doesn't decide.
    const struct Case {
        const char* name;
        void (*build)(FgLists*);
        i32 iterations;
        const char* view_reason;   // null: the view is accepted
        const char* result_reason;
    } cases[] = {
        {"empty B", [](FgLists*) {}, 64, nullptr, "no projections"},
        {"no keyed record",
         [](FgLists* l) {
             // The record carries screen positions but no view-space keys. The list isn't empty,
             // yet it must end with the same reason as an empty one.
             const float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
             const FramegenVertexRecord r = fg_flat_record(1, 9, xs, ys);
             framegen_draw_list_append(&l->b, &r);
         },
         64, nullptr, "no projections"},
        {"A empty",
         [](FgLists* l) { fg_append_triangles(&l->b, fg_random_points(1, 90, 1), 9); },
         64, "few pairs", "few pairs"},
        {"23 pairs",
         [](FgLists* l) {
             const std::vector<FgPoint> b = fg_random_points(1, 24, 1);
             fg_append_triangles(&l->b, b, 9);
             std::vector<FgPoint> a(b.begin(), b.end() - 1);
             // Key 999 doesn't occur in B, whose keys are 1 to 24. It keeps A's last triangle
             // whole while leaving 23 pairs.
             a.push_back({999, 0, 0, 100});
             fg_append_triangles(&l->a, a, 9);
         },
         64, "few pairs", nullptr},
        {"no samples", [](FgLists* l) { view_with_outliers(l, 30, 0); }, 0, "no consistent camera",
         "no consistent camera"},
        {"48 pairs, 24 inliers", [](FgLists* l) { view_with_outliers(l, 16, 24); }, 64, nullptr, nullptr},
        {"48 pairs, 23 inliers", [](FgLists* l) { view_with_outliers(l, 16, 25); }, 64, "few inliers", nullptr},
        {"30 pairs, 20 inliers", [](FgLists* l) { view_with_outliers(l, 10, 10); }, 64, "few inliers", nullptr},
        {"five views",
         [](FgLists* l) {
             // Nine records use 27 keys, so starting at 1, 101, 201 and so on keeps the five
             // views' keys apart.
             for (u32 v = 0; v < 5; ++v) add_view(l, 100 + v, 9, 1 + 100 * v, IDENTITY, NO_SHIFT);
         },
         64, nullptr, "too many views"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FgLists l;
        c.build(&l);
        FramegenCameraParams p;
        framegen_camera_params_default(&p);
        // With zero iterations no candidate motion is ever tried, so even a perfectly still view
        // finds no camera.
        p.iterations = c.iterations;
        const Estimate e = estimate(l, &p);
        if (c.result_reason) {
            EXPECT_EQ(e.ok, 0);
            ASSERT_NE(e.r.reason, nullptr);
            EXPECT_STREQ(e.r.reason, c.result_reason);
        } else {
            EXPECT_EQ(e.r.reason, nullptr);
            EXPECT_EQ(e.ok, 1);
        }
        // With no view processed, view[0] holds nothing to check. For those cases the null
        // view_reason in the table doesn't mean that a view was accepted.
        if (!e.r.views) continue;
        EXPECT_EQ(e.r.view[0].ok, c.view_reason == nullptr);
        if (c.view_reason) {
            ASSERT_NE(e.r.view[0].reason, nullptr);
            EXPECT_STREQ(e.r.view[0].reason, c.view_reason);
        } else {
            EXPECT_EQ(e.r.view[0].reason, nullptr);
        }
    }
    // Limits of the motion itself, on a view of 30 records (median depth about 100).
    const struct Motion {
        const double* q;
        const double* t;
        const char* reason;
    } motions[] = {{turned, NO_SHIFT, "camera turned too far"},
                   {IDENTITY, far_shift, "camera moved too far"},
                   {IDENTITY, near_shift, nullptr}};
    for (const Motion& m : motions) {
        FgLists l;
        add_view(&l, 9, 30, 1, m.q, m.t);
        const Estimate e = estimate(l);
        EXPECT_EQ(e.ok, m.reason == nullptr);
        if (m.reason) {
            ASSERT_NE(e.r.reason, nullptr);
            EXPECT_STREQ(e.r.reason, m.reason);
            EXPECT_STREQ(e.r.view[0].reason, m.reason);
            // A rejected estimate must leave every vertex unchanged. The loop also visits the
            // spare last entry, which passes because its zeroed kind equals
            // FRAMEGEN_PLACE_UNCHANGED.
            for (const FramegenPlacement& p : e.pl) EXPECT_EQ(p.kind, FRAMEGEN_PLACE_UNCHANGED);
        }
    }
    FgLists five;
    for (u32 v = 0; v < 5; ++v) add_view(&five, 100 + v, 9, 1 + 100 * v, IDENTITY, NO_SHIFT);
    EXPECT_EQ(estimate(five).r.views, 0u);   // no view processed
}

// A view of 10 still records and one record whose first key occurs twice
// in A, at the given distances from B's point.
Estimate twice_in_a(double nearer, double farther) {
    FgLists l;
    // The ten still records fix the camera and fill vertices 0 to 29, so the vertex under test is
    // number 30.
    add_view(&l, 9, 10, 1, IDENTITY, NO_SHIFT);
    const std::vector<FgPoint> b = {{500, 10, 20, 100}, {501, -30, 5, 90}, {502, 40, -20, 110}};
    fg_append_triangles(&l.b, b, 9);
    fg_append_triangles(&l.a, {{500, 10 + nearer, 20, 100}, b[1], b[2]}, 9);
    // The second occurrence of key 500 needs a triangle of its own. Keys 600 and 601 only complete
    // it; B doesn't have them, so they add no pairs.
    fg_append_triangles(&l.a, {{500, 10 - farther, 20, 100}, {600, 0, 0, 100}, {601, 5, 0, 100}}, 9);
    return estimate(l);
}

TEST(FramegenCamera, APairNeedsANearestAtHalfTheSecondNearest) {
    // Distances 3 and 5: 3 is more than half of 5, so the match is ambiguous and dropped. The 32
    // pairs are the 30 still points plus keys 501 and 502. The unpaired vertex follows the camera,
    // as its two partners do.
    const Estimate unpaired = twice_in_a(3, 5);
    ASSERT_EQ(unpaired.ok, 1);
    EXPECT_EQ(unpaired.r.view[0].pairs, 32u);
    EXPECT_EQ(unpaired.pl[30].matched, 0);
    EXPECT_EQ(unpaired.pl[30].kind, FRAMEGEN_PLACE_CAMERA);
    // Distances 2 and 5: 2 is below 2.5, so the nearer point wins and makes pair 33. Its x in A is
    // 10 + 2 = 12, the position expected below.
    const Estimate paired = twice_in_a(2, 5);
    ASSERT_EQ(paired.ok, 1);
    EXPECT_EQ(paired.r.view[0].pairs, 33u);
    EXPECT_EQ(paired.r.view[0].inliers, 32u);
    // Not an inlier, but within its own small motion: an object, placed at the nearer point.
    EXPECT_EQ(paired.pl[30].matched, 1);
    EXPECT_EQ(paired.pl[30].kind, FRAMEGEN_PLACE_OBJECT);
    EXPECT_EQ(paired.pl[30].position[0], 12.0f);
    EXPECT_EQ(paired.r.place_object, 1u);
}

// A view whose camera turned 0.4 rad about y between the frames: too far.
void add_turned_view(FgLists* l, u32 view_key, u32 records, u32 first_key) {
    double turned[4];
    fg_quat_axis_angle(0, 1, 0, 0.4, turned);
    add_view(l, view_key, records, first_key, turned, NO_SHIFT);
}

TEST(FramegenCamera, SmallFailingViewsDoNotSpoilTheVerdict) {
    FgLists l;
    add_view(&l, 1, 30, 1, IDENTITY, NO_SHIFT);
    // The failing view has 10 of the 40 records, too few to reject the whole estimate. Its
    // vertices follow the first view's 90, at 90 to 119, and take no view.
    add_turned_view(&l, 2, 10, 1000);
    const Estimate e = estimate(l);
    EXPECT_EQ(e.ok, 1);
    EXPECT_EQ(e.r.reason, nullptr);
    EXPECT_EQ(e.r.view[0].ok, 1);
    EXPECT_STREQ(e.r.view[1].reason, "camera turned too far");
    for (u32 i = 90; i < 120; ++i) {
        EXPECT_EQ(e.pl[i].kind, FRAMEGEN_PLACE_UNCHANGED);
        EXPECT_EQ(e.pl[i].view, -1);
    }
    EXPECT_EQ(e.r.place_camera, 90u);
    EXPECT_EQ(e.r.place_unchanged, 30u);
}

TEST(FramegenCamera, PartialAcceptanceKeepsTheViewsThatSucceeded) {
    FgLists l;
    add_turned_view(&l, 1, 30, 1);
    add_view(&l, 2, 30, 1000, IDENTITY, NO_SHIFT);
    FramegenCameraParams p;
    framegen_camera_params_default(&p);
    p.accept_partial = 1;
    const Estimate partial = estimate(l, &p);
    EXPECT_EQ(partial.ok, 1);
    EXPECT_EQ(partial.r.verdict_ok, 1);
    // A partial success still reports why a view failed, so a non-null reason alone doesn't mean
    // that the estimate was rejected; ok and verdict_ok decide that.
    EXPECT_STREQ(partial.r.reason, "camera turned too far");
    for (u32 i = 0; i < 180; ++i) {
        EXPECT_EQ(partial.pl[i].kind, i < 90 ? FRAMEGEN_PLACE_UNCHANGED : FRAMEGEN_PLACE_CAMERA);
        EXPECT_EQ(partial.pl[i].view, i < 90 ? -1 : 1);
    }
    // The same lists without partial acceptance: the failed view holds half of the records, so the
    // good view's vertices are left unchanged as well.
    p.accept_partial = 0;
    const Estimate whole = estimate(l, &p);
    EXPECT_EQ(whole.ok, 0);
    EXPECT_EQ(whole.r.verdict_ok, 0);
    for (u32 i = 0; i < 180; ++i) EXPECT_EQ(whole.pl[i].kind, FRAMEGEN_PLACE_UNCHANGED);
}

TEST(FramegenCamera, VerticesBesideObjectsAndWithoutDataBecomeNeighbours) {
    FgLists l;
    add_view(&l, 9, 30, 1, IDENTITY, NO_SHIFT);
    // Key 500 moved 3 units on its own (an object), 501 has no pair, 502 is still.
    fg_append_triangles(&l.b, {{500, 0, 0, 100}, {501, 10, 0, 100}, {502, 0, 10, 100}}, 9);
    fg_append_triangles(&l.a, {{500, 3, 0, 100}, {502, 0, 10, 100}, {503, 0, 0, 50}}, 9);
    // One placed vertex and two without view-space data.
    FramegenVertexRecord r = l.b.records[0];
    // Key 0 marks a vertex without view-space data. The copied record keeps its first key, so
    // vertex 93 pairs like vertex 0 and follows the camera, while 94 and 95 have only their
    // neighbour to go by.
    r.vertex_keys[1] = r.vertex_keys[2] = 0;
    framegen_draw_list_append(&l.b, &r);
    const Estimate e = estimate(l);
    ASSERT_EQ(e.ok, 1);
    EXPECT_EQ(e.pl[90].kind, FRAMEGEN_PLACE_OBJECT);
    // Vertex 91 has no pair and shares its triangle with an object, so it is placed from its
    // neighbours rather than by the camera.
    EXPECT_EQ(e.pl[91].kind, FRAMEGEN_PLACE_NEIGHBOUR);
    EXPECT_EQ(e.pl[92].kind, FRAMEGEN_PLACE_CAMERA);
    EXPECT_EQ(e.pl[93].kind, FRAMEGEN_PLACE_CAMERA);
    for (u32 i = 94; i < 96; ++i) {
        EXPECT_EQ(e.pl[i].kind, FRAMEGEN_PLACE_NEIGHBOUR);
        EXPECT_EQ(e.pl[i].view, 0);
    }
    // Each vertex is counted under exactly one kind: 92 camera, 1 object and 3 neighbour make 96.
    EXPECT_EQ(e.r.place_camera + e.r.place_object + e.r.place_neighbour + e.r.place_unchanged, 96u);
    EXPECT_EQ(e.r.place_neighbour, 3u);
}

TEST(FramegenCamera, ViewPointsAreSortedWithoutRepeats) {
    FgLists l;
    fg_append_triangles(&l.b, {{7, 2, 0, 100}, {3, 5, 0, 100}, {7, 1, 0, 100}}, 1);
    fg_append_triangles(&l.b, {{7, 2, 0, 100}, {3, 5, 0, 100}, {3, 4, 0, 100}}, 1);
    fg_append_triangles(&l.b, {{1, 0, 0, 100}, {2, 0, 0, 100}, {4, 0, 0, 100}}, 2);   // another view
    // Removes the point (3, 4), which would otherwise sort to the front. View 1 is left with (3,
    // 5), (7, 1) and (7, 2) after the repeats are dropped, ordered by key and then by x.
    l.b.records[1].vertex_keys[2] = 0;   // no view-space data
    std::vector<FramegenViewPoint> out(3 * l.b.count + 1);
    ASSERT_EQ(framegen_collect_view_points(&l.b, 1, out.data()), 3u);
    EXPECT_EQ(out[0].key, 3u);
    EXPECT_EQ(out[0].x, 5.0f);
    EXPECT_EQ(out[1].key, 7u);
    EXPECT_EQ(out[1].x, 1.0f);
    EXPECT_EQ(out[2].x, 2.0f);
    // NaN is neither less nor greater than a number, so plain comparisons would call the two
    // points equal and give the sort an inconsistent order. NaN must come last, whichever side it
    // is passed on.
    const FramegenViewPoint nan_point = {7, NAN, 0, 0, 0}, one = {7, 1, 0, 0, 0};
    EXPECT_GT(framegen_point_compare(&nan_point, &one), 0);
    EXPECT_LT(framegen_point_compare(&one, &nan_point), 0);
}

}  // namespace
