/* GPU: the display set up once, then every frame one linked list of
   packets (draw area, clear, primitives) built in RAM and sent through the
   BIOS's DMA helper. Packet headers hold the word count in the top byte
   and the next packet's address in the low 24 bits. */
#include "demo.h"

#define LIST_WORDS 6144
#define LIST_END 0x00FFFFFFu

/* Texture page of TEX_PAGE_X/Y, 15-bit texels, dithering on. */
#define TPAGE_BITS (TEX_PAGE_X / 64 | (TEX_PAGE_Y / 256) << 4 | 2 << 7)

static u32 s_list[LIST_WORDS] __attribute__((aligned(4)));
static u32 s_used;
static u32* s_last;   /* header of the last packet */

void gpu_init(void) {
    SendGP1Command(0x00000000u);                      /* reset */
    SendGP1Command(0x08000001u);                      /* 320 x 240, NTSC, 15-bit */
    SendGP1Command(0x06000000u | 0xC60u << 12 | 0x260u);   /* horizontal range */
    SendGP1Command(0x07000000u | 256u << 10 | 16u);    /* vertical range */
    SendGP1Command(0x05000000u);                      /* display area (0, 0) */
    SendGP1Command(0x03000000u);                      /* display on */
}

void gpu_upload(int x, int y, int w, int h, const void* pixels) {
    gpu_sync();
    GPU_dw(x, y, w, h, pixels);
}

u32* gpu_packet(int words) {
    if (s_used + 1 + (u32)words >= LIST_WORDS) return NULL;
    u32* p = &s_list[s_used];
    s_used += 1 + (u32)words;
    p[0] = (u32)words << 24 | LIST_END;
    if (s_last) *s_last = (*s_last & 0xFF000000u) | ((u32)p & 0x00FFFFFFu);
    s_last = p;
    return p + 1;
}

void gpu_begin_frame(int buffer, u32 clear_rgb) {
    const u32 top = buffer ? SCREEN_H : 0;
    s_used = 0;
    s_last = NULL;
    u32* p = gpu_packet(7);
    p[0] = 0xE1000000u | 0x200u | TPAGE_BITS;                  /* draw mode */
    p[1] = 0xE3000000u | top << 10;                             /* area top left */
    p[2] = 0xE4000000u | (top + SCREEN_H - 1) << 10 | (SCREEN_W - 1);
    p[3] = 0xE5000000u | top << 11;                             /* offset */
    p[4] = 0x02000000u | (clear_rgb & 0xFFFFFFu);               /* fill */
    p[5] = top << 16;
    p[6] = (u32)SCREEN_H << 16 | SCREEN_W;
}

void gpu_end_frame(int buffer) {
    gpu_sync();
    send_gpu_linked_list(s_list);
    gpu_sync();
    SendGP1Command(0x05000000u | (u32)(buffer ? SCREEN_H : 0) << 10);
}

static u32 xy(int x, int y) { return (u32)(y & 0xFFFF) << 16 | (u32)(x & 0xFFFF); }

void gpu_sprite(int x, int y, int w, int h, int u, int v, u32 rgb) {
    u32* p = gpu_packet(4);
    if (!p) return;
    p[0] = 0x64000000u | (rgb & 0xFFFFFFu);
    p[1] = xy(x, y);
    p[2] = (u32)(v & 0xFF) << 8 | (u32)(u & 0xFF);
    p[3] = xy(w, h);
}

void gpu_rect(int x, int y, int w, int h, u32 rgb) {
    u32* p = gpu_packet(3);
    if (!p) return;
    p[0] = 0x60000000u | (rgb & 0xFFFFFFu);
    p[1] = xy(x, y);
    p[2] = xy(w, h);
}

void gpu_triangle(const u32 pos[3], const u32 uv[3], const u32 rgb[3]) {
    u32* p = gpu_packet(9);
    if (!p) return;
    p[0] = 0x34000000u | (rgb[0] & 0xFFFFFFu);
    p[1] = pos[0];
    p[2] = uv[0] & 0xFFFFu;                     /* no palette: 15-bit texels */
    p[3] = rgb[1] & 0xFFFFFFu;
    p[4] = pos[1];
    p[5] = (u32)TPAGE_BITS << 16 | (uv[1] & 0xFFFFu);
    p[6] = rgb[2] & 0xFFFFFFu;
    p[7] = pos[2];
    p[8] = uv[2] & 0xFFFFu;
}
