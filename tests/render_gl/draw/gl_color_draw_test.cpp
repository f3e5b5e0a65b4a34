// The colour draw path against the software rasteriser: flat rectangles
// exact in every blend mode and mask combination, flat and shaded
// triangles in the edge class with exact colours, lines in the line class, the golden scenes.
#include <cmath>

#include "tests/gpu/golden_image.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
using GlColorDraw = GlCompareFixture;

const i32 k_levels[4] = {0, 8, 16, 31};

// Bands of 8 rows: levels 0, 8, 16, 31 without the mask bit, then with it.
void background_bands(i32 x, i32 y, i32 w) {
    upload(x, y, w, 64, [](i32, i32 j) { return (u16)(grey(k_levels[(j / 8) % 4]) | (j >= 32 ? 0x8000 : 0)); });
}

// A grey field over the whole VRAM (a fill is at most 1008 wide).
void grey_field(i32 k) {
    whole_area();
    for (i32 q = 0; q < 4; ++q)
        gp0({0x02000000u | bgr((u32)k, (u32)k, (u32)k), xy((q & 1) * 512, (q >> 1) * 256), (u32)256 << 16 | 512});
}

// Cells of size x size pixels, row by row from y0.
std::vector<Cell> grid(i32 count, i32 y0, i32 size) {
    std::vector<Cell> cells;
    const i32 per_row = 1024 / size;
    for (i32 i = 0; i < count; ++i) {
        const i32 x = (i % per_row) * size, y = y0 + (i / per_row) * size;
        cells.push_back({x, y, x + size - 1, y + size - 1});
    }
    return cells;
}

// Triangles, one per cell: 16 orientations of an uneven triangle in cells
// of 128; slivers both ways, degenerate ones and triangles cut by a draw
// area in cells of 64.
struct Tri {
    i32 v[6];
};
std::vector<Tri> orientations() {
    std::vector<Tri> out;
    for (i32 k = 0; k < 16; ++k) {
        const double a = k * 3.14159265358979 / 8.0;
        const double r[3] = {60.0, 36.0, 51.0}, t[3] = {0.0, 2.3, 4.1};
        Tri tri{};
        for (i32 i = 0; i < 3; ++i) {
            tri.v[2 * i] = 64 + (i32)std::lround(r[i] * std::cos(a + t[i]));
            tri.v[2 * i + 1] = 64 + (i32)std::lround(r[i] * std::sin(a + t[i]));
        }
        out.push_back(tri);
    }
    return out;
}

std::vector<Tri> odd_shapes() {
    std::vector<Tri> out;
    const Tri extra[] = {
        {{2, 3, 61, 7, 60, 9}},     {{4, 2, 6, 61, 8, 60}},   {{1, 60, 62, 30, 3, 62}},   // slivers
        {{5, 5, 30, 30, 55, 55}},   {{10, 20, 50, 20, 30, 20}}, {{20, 20, 20, 20, 20, 20}},   // degenerate
        {{0, 0, 63, 0, 0, 63}},     {{63, 63, 0, 63, 63, 0}},                              // halves of the cell
    };
    out.insert(out.end(), std::begin(extra), std::end(extra));
    // The first four orientations at a third of the size, cut by a draw area.
    for (i32 k = 0; k < 4; ++k) {
        Tri t = orientations()[k];
        for (i32& c : t.v) c = (c - 64) / 2 + 32;
        out.push_back(t);
    }
    return out;
}
constexpr size_t k_clipped_from = 8;   // odd_shapes() from here on are clipped

Tri placed(const Tri& t, const Cell& c) {
    Tri p = t;
    for (i32 i = 0; i < 3; ++i) p.v[2 * i] += c.x0, p.v[2 * i + 1] += c.y0;
    return p;
}
}  // namespace

// Rectangles over 5-bit levels 0, 8, 16 and 31 with and without the mask
// bit: opaque and in each blend mode, under every set/check combination.
TEST_F(GlColorDraw, FlatRectanglesAreExactInEveryModeAndMaskCombination) {
    const Scene scene = [] {
        whole_area();
        background_bands(0, 0, 1000);
        i32 x = 0;
        for (i32 mode = -1; mode <= 3; ++mode)
            for (i32 m = 0; m < 4; ++m) {
                draw_mode(mode < 0 ? 0 : mode);
                mask_bits(m & 1, m & 2);
                rect(bgr(31, 17, 4), x + 2, 2, 20, 60, mode >= 0);
                rect(bgr(8, 31, 0), x + 24, 4, 22, 56, mode >= 0);
                x += 50;
            }
        mask_bits(false, false);
        draw_mode(0);
        rect(bgr(1, 2, 3), 5, 100, 0, 10);   // width 0: nothing
        draw_area(600, 90, 700, 120);
        rect(bgr(31, 0, 31), 580, 80, 200, 60);   // clipped by the draw area
    };
    const Vram want = software(scene);
    for (i32 scale : {1, 2})
        EXPECT_TRUE(vram_exact(opengl(scene, scale), want, "rects_" + std::to_string(scale))) << scale << "x";
}

// Every triangle opaque and again semi-transparent in the four modes.
void triangle_scene(const std::vector<Tri>& tris, const std::vector<Cell>& cells, bool shaded, size_t clipped_from) {
    grey_field(shaded ? 3 : 10);
    const u32 c[3] = {bgr(31, 0, 8), bgr(4, 31, 16), bgr(16, 8, 31)};
    for (size_t i = 0; i < tris.size() * 2; ++i) {
        const size_t k = i % tris.size();
        const Tri t = placed(tris[k], cells[i]);
        const bool semi = i >= tris.size();
        draw_mode(semi ? (i32)(i & 3) : 0);
        if (k >= clipped_from) draw_area(cells[i].x0 + 10, cells[i].y0 + 8, cells[i].x0 + 50, cells[i].y0 + 44);
        if (shaded) shaded_tri(c, t.v, semi);
        else flat_tri(semi ? bgr(12, 24, 6) : bgr(30, 20, 5), t.v, semi);
        whole_area();
    }
    draw_mode(0);
}

TEST_F(GlColorDraw, TrianglesAreEdgeClass) {
    for (bool shaded : {false, true})
        for (bool odd : {false, true}) {
            SCOPED_TRACE(testing::Message() << (shaded ? "shaded" : "flat") << (odd ? " odd shapes" : " orientations"));
            const std::vector<Tri> tris = odd ? odd_shapes() : orientations();
            const std::vector<Cell> cells = grid((i32)tris.size() * 2, 0, odd ? 64 : 128);
            const size_t clipped = odd ? k_clipped_from : tris.size();
            const Vram bg = software([&] { grey_field(shaded ? 3 : 10); });
            const Scene scene = [&] { triangle_scene(tris, cells, shaded, clipped); };
            const Vram want = software(scene);
            // The colour program steps Gouraud channels as the software
            // rasteriser does (along the edges, then across the span, each
            // step truncated), so every pixel both draw has the same colour.
            const i32 tolerance = 0;
            EXPECT_TRUE(vram_edge(opengl(scene, 1), want, bg, cells,
                                  std::string(shaded ? "shaded" : "flat") + (odd ? "_odd" : "_turns"), tolerance));
        }
}

// Pixels that both images drew (each differs from `background` there)
// hold the same colour; returns how many such pixels there were.
size_t expect_same_where_both_drew(const Vram& got, const Vram& want, const Vram& background, const char* name) {
    size_t both = 0, differ = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == background[i] || want[i] == background[i]) continue;
        ++both;
        if (got[i] != want[i] && differ++ < 5)
            ADD_FAILURE() << name << ": at (" << i % 1024 << ", " << i / 1024 << ") opengl 0x" << std::hex << got[i]
                          << ", software 0x" << want[i];
    }
    EXPECT_EQ(differ, 0u) << name;
    return both;
}

// Shaded triangles of arbitrary proportions and colours, one per cell, and
// two that span most of the VRAM: the program's integer steps give the
// software's colours exactly wherever the two rasterisers both draw (their
// coverage is the edge class's business, tested above).
TEST_F(GlColorDraw, ShadedTrianglesOfAnyProportionGetTheSoftwareColours) {
    u32 seed = 12345;
    auto next = [&](u32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    struct Shaded {
        u32 c[3];
        i32 v[6];
    };
    std::vector<Shaded> tris;
    const std::vector<Cell> cells = grid(32, 0, 128);
    for (const Cell& cell : cells) {
        Shaded t{};
        for (i32 i = 0; i < 3; ++i) {
            t.c[i] = bgr(next(32), next(32), next(32));
            t.v[2 * i] = cell.x0 + (i32)next(128);
            t.v[2 * i + 1] = cell.y0 + (i32)next(128);
        }
        tris.push_back(t);
    }
    const Vram bg = software([] { grey_field(3); });
    const Scene cell_scene = [&] {
        grey_field(3);
        for (const Shaded& t : tris) shaded_tri(t.c, t.v);
    };
    EXPECT_GT(expect_same_where_both_drew(opengl(cell_scene, 1), software(cell_scene), bg, "proportions"), 50000u);
    const Scene large = [] {
        grey_field(3);
        const u32 c[3] = {bgr(31, 0, 1), bgr(0, 30, 7), bgr(3, 5, 31)};
        const i32 a[6] = {0, 0, 1022, 37, 91, 510}, b[6] = {1022, 40, 1000, 511, 95, 511};
        shaded_tri(c, a);
        shaded_tri(c, b);
    };
    EXPECT_GT(expect_same_where_both_drew(opengl(large, 1), software(large), bg, "large"), 300000u);
}

// Every octant, flat and shaded, each line alone in its cell.
TEST_F(GlColorDraw, LinesSitOnTheSoftwareLineInEveryOctant) {
    std::vector<LineCase> lines;
    const i32 ends[8][2] = {{50, 13}, {13, 50}, {-13, 50}, {-50, 13}, {-50, -13}, {-13, -50}, {13, -50}, {50, -13}};
    for (i32 i = 0; i < 32; ++i) {
        const i32 cx = (i % 8) * 120 + 60, cy = (i / 8) * 120 + 60;
        const i32* e = ends[i % 8];
        // Exact diagonals and axis-parallel lines in the second half.
        i32 dx = e[0], dy = e[1];
        if (i >= 16 && i < 24) dx = dx > 0 ? 40 : -40, dy = dy > 0 ? 40 : -40;
        if (i >= 24) dx = (i & 1) ? 0 : dx, dy = (i & 1) ? dy : 0;
        lines.push_back({cx - dx, cy - dy, cx + dx, cy + dy, {cx - 59, cy - 59, cx + 59, cy + 59}});
    }
    const Scene background = [] { grey_field(2); };
    const Scene scene = [&] {
        grey_field(2);
        for (size_t i = 0; i < lines.size(); ++i) {
            const LineCase& l = lines[i];
            if (i & 1) shaded_line(bgr(31, 0, 4), l.x0, l.y0, bgr(0, 31, 28), l.x1, l.y1);
            else flat_line(bgr(25, 20, 15), l.x0, l.y0, l.x1, l.y1);
        }
    };
    const Vram bg = software(background), want = software(scene);
    // Thin GL lines at 1x, widened quads at 2x: the colours exact at both.
    for (i32 scale : {1, 2})
        EXPECT_TRUE(vram_lines(opengl(scene, scale), want, bg, lines, "lines_" + std::to_string(scale))) << scale << "x";
}

// The golden triangle and rectangle-and-line scenes, whole, in the edge class.
TEST_F(GlColorDraw, GoldenScenesMatchInTheEdgeClass) {
    for (const char* name : {"triangles", "rects_lines"}) {
        SCOPED_TRACE(name);
        std::vector<u8> golden;
        ASSERT_TRUE(read_golden(golden_dir() + "/" + name + ".vram.z", &golden));
        Vram want(1024 * 512);
        for (size_t i = 0; i < want.size(); ++i) want[i] = (u16)(golden[2 * i] | golden[2 * i + 1] << 8);
        const Vram bg(want.size(), want[0]);   // both scenes start with a fill of the whole VRAM
        const Scene scene = [&] { feed_stream(golden_dir() + "/" + name + ".gp0"); };
        EXPECT_EQ(software(scene), want) << "the software table no longer draws the golden image";
        // Triangles and lines step their colours as the software does:
        // exact colours.
        EXPECT_TRUE(vram_edge(opengl(scene, 1), want, bg, {{0, 0, 1023, 511}}, name, 0));
    }
}
