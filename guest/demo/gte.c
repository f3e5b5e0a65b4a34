/* The cube through the GTE: the rotation into its matrix, the corners
   perspective-projected three at a time (RTPT), back faces dropped by
   their screen winding (NCLIP), the depth of each triangle for the
   painter's order (AVSZ3) and the corner colours from their normals under
   one light (NCT). */
#include "demo.h"

#define HALF 200          /* half the cube's edge */
#define DISTANCE 1100     /* from the eye to the cube's middle */
#define FOCAL 300
#define CORNER_NORMAL 2365   /* 4096 / sqrt(3) */

/* Coprocessor 2 transfers; the nops cover the load delay and the two
   instructions a command needs after its inputs were written. */
#define MTC2(reg, value) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"(value))
#define CTC2(reg, value) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"(value))
#define MFC2(reg, out) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))
#define COP2(cmd) __asm__ volatile("nop\n\tnop\n\tcop2 " #cmd : : : "memory")

struct Vec { s16 x, y, z; };

/* Corner i has x, y, z set by its bits 0, 1, 2. */
static struct Vec corner(int i, int size) {
    struct Vec v = {(s16)(i & 1 ? size : -size), (s16)(i & 2 ? size : -size), (s16)(i & 4 ? size : -size)};
    return v;
}

/* Each face's corners in order round it, the same way round for every
   face seen from inside. */
static const u8 k_faces[6][4] = {
    {0, 1, 3, 2}, {4, 6, 7, 5}, {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6},
};
static const u8 k_uv[4][2] = {{0, 0}, {63, 0}, {63, 63}, {0, 63}};

/* Light from the upper left front, in the world. */
static const s32 k_light[3] = {-2365, -2365, -2365};

static u32 pair(int lo, int hi) { return (u32)(u16)lo | (u32)(u16)hi << 16; }

void gte_init(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x40000000u;   /* the GTE on */
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    CTC2(5, 0);
    CTC2(6, 0);
    CTC2(7, DISTANCE);
    CTC2(24, (u32)(SCREEN_W / 2) << 16);
    CTC2(25, (u32)(SCREEN_H / 2) << 16);
    CTC2(26, FOCAL);
    CTC2(27, 0);
    CTC2(28, 0);
    CTC2(29, 4096 / 3);
    CTC2(30, 4096 / 4);
    /* The light's colour (warm white) and the ambient light. */
    CTC2(16, pair(0xB00, 0));
    CTC2(17, pair(0, 0xA00));
    CTC2(18, pair(0, 0));
    CTC2(19, pair(0x900, 0));
    CTC2(20, 0);
    CTC2(13, 0x380);
    CTC2(14, 0x380);
    CTC2(15, 0x400);
}

/* m = a * b, 4.12 fixed point. */
static void mat_mul(s32 m[3][3], const s32 a[3][3], const s32 b[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = (a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c]) >> 12;
}

static void rotation(s32 m[3][3], int ax, int ay, int az) {
    const s32 sx = isin(ax), cx = icos(ax), sy = isin(ay), cy = icos(ay), sz = isin(az), cz = icos(az);
    const s32 rx[3][3] = {{4096, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    const s32 ry[3][3] = {{cy, 0, sy}, {0, 4096, 0}, {-sy, 0, cy}};
    const s32 rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 4096}};
    s32 t[3][3];
    mat_mul(t, ry, rx);
    mat_mul(m, rz, t);
}

static void load_matrix(const s32 m[3][3]) {
    CTC2(0, pair(m[0][0], m[0][1]));
    CTC2(1, pair(m[0][2], m[1][0]));
    CTC2(2, pair(m[1][1], m[1][2]));
    CTC2(3, pair(m[2][0], m[2][1]));
    CTC2(4, m[2][2]);
    /* The light in the cube's own frame: the world direction times the
       rotation, as the light matrix's first row. */
    s32 l[3];
    for (int c = 0; c < 3; ++c) l[c] = (k_light[0] * m[0][c] + k_light[1] * m[1][c] + k_light[2] * m[2][c]) >> 12;
    CTC2(8, pair(l[0], l[1]));
    CTC2(9, pair(l[2], 0));
    CTC2(10, 0);
    CTC2(11, 0);
    CTC2(12, 0);
}

static void load_three(const struct Vec* a, const struct Vec* b, const struct Vec* c) {
    MTC2(0, pair(a->x, a->y));
    MTC2(1, a->z);
    MTC2(2, pair(b->x, b->y));
    MTC2(3, b->z);
    MTC2(4, pair(c->x, c->y));
    MTC2(5, c->z);
}

struct Tri {
    u32 otz;
    u32 xy[3], uv[3], rgb[3];
};

void cube_draw(int ax, int ay, int az) {
    s32 m[3][3];
    rotation(m, ax, ay, az);
    load_matrix(m);

    struct Tri tris[12];
    int count = 0;
    for (int f = 0; f < 6; ++f) {
        for (int half = 0; half < 2; ++half) {
            const int k[3] = {0, half ? 2 : 1, half ? 3 : 2};
            struct Vec p[3], n[3];
            for (int i = 0; i < 3; ++i) {
                p[i] = corner(k_faces[f][k[i]], HALF);
                n[i] = corner(k_faces[f][k[i]], CORNER_NORMAL);
            }
            load_three(&p[0], &p[1], &p[2]);
            COP2(0x0280030);   /* RTPT */
            COP2(0x1400006);   /* NCLIP */
            s32 winding;
            MFC2(24, winding);
            if (winding <= 0) continue;   /* seen from inside: a back face */
            struct Tri* t = &tris[count++];
            MFC2(12, t->xy[0]);
            MFC2(13, t->xy[1]);
            MFC2(14, t->xy[2]);
            COP2(0x158002D);   /* AVSZ3 */
            MFC2(7, t->otz);
            load_three(&n[0], &n[1], &n[2]);
            COP2(0x0D80420);   /* NCT */
            MFC2(20, t->rgb[0]);
            MFC2(21, t->rgb[1]);
            MFC2(22, t->rgb[2]);
            for (int i = 0; i < 3; ++i) t->uv[i] = (u32)k_uv[k[i]][1] << 8 | k_uv[k[i]][0];
        }
    }
    /* Farthest first. */
    for (int i = 1; i < count; ++i) {
        struct Tri t = tris[i];
        int j = i;
        for (; j > 0 && tris[j - 1].otz < t.otz; --j) tris[j] = tris[j - 1];
        tris[j] = t;
    }
    for (int i = 0; i < count; ++i) gpu_triangle(tris[i].xy, tris[i].uv, tris[i].rgb);
}
