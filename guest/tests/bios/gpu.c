/* The GPU helpers: command words, image uploads by CPU and by DMA, a
   command list by DMA, reading VRAM back, and the DMA interrupt reaching
   the default handler's event. */
#include "bios.h"

#define GP0 0x1F801810u
#define DICR 0x1F8010F4u

/* Reads w x h pixels at (x, y) back from VRAM into dst (w * h / 2 words). */
static void read_back(int x, int y, int w, int h, u32* dst) {
    const u32 copy[3] = {0xC0000000u, (u32)(y << 16 | x), (u32)(h << 16 | w)};
    gpu_sync();
    GPU_cwp(copy, 3);
    for (int i = 0; i < w * h / 2; ++i) dst[i] = REG32(GP0);
}

static u32 sum(const u32* w, int n) {
    u32 s = 0;
    for (int i = 0; i < n; ++i) s = (s << 3 | s >> 29) ^ w[i];
    return s;
}

static u32 s_image[32];
static u32 s_back[32];
static u32 s_list[8];

int main(void) {
    const u32 status = GetGPUStatus();
    printf("ready for commands and DMA: %d %d\n", (status >> 26) & 1, (status >> 28) & 1);
    printf("sync: %d\n", gpu_sync());
    SendGP1Command(0x04000000u);   /* no DMA direction */

    for (int i = 0; i < 32; ++i) s_image[i] = 0x00010001u * (u32)(i * 97 + 5);
    printf("upload: %d\n", GPU_dw(64, 100, 16, 2, s_image));
    read_back(64, 100, 16, 2, s_back);
    printf("read back equal: %d (sum %08x)\n", memcmp(s_image, s_back, 64) == 0, sum(s_back, 16));

    printf("upload by DMA: %d\n", gpu_send_dma(128, 100, 16, 4, s_image));
    read_back(128, 100, 16, 4, s_back);
    printf("read back equal: %d (sum %08x)\n", memcmp(s_image, s_back, 128) == 0, sum(s_back, 32));

    /* A fill by single command words, then one by a command list. */
    GPU_cw(0xE6000000u);
    const u32 fill[3] = {0x02123456u, (u32)(200 << 16 | 16), (u32)(2 << 16 | 16)};
    printf("words: %d\n", GPU_cwp(fill, 3));
    read_back(16, 200, 16, 2, s_back);
    printf("filled: %04x %04x\n", s_back[0] & 0xFFFF, s_back[15] >> 16);

    /* The default handler's event for the DMA interrupt; the kernel
       acknowledges it because the program asks it to. */
    SetIrqAutoAck(3, 1);
    const u32 dma_event = OpenEvent(0xF0000004u, 0x1000u, EV_MODE_MARK, NULL);
    EnableEvent(dma_event);
    REG32(DICR) = (1u << 23) | (1u << 18);
    REG32(I_MASK) |= 1u << 3;

    s_list[0] = 0x03000000u | (((u32)&s_list[4]) & 0xFFFFFFu);
    s_list[1] = 0x02785634u;
    s_list[2] = (u32)(220 << 16 | 32);
    s_list[3] = (u32)(2 << 16 | 16);
    s_list[4] = 0x00FFFFFFu;
    printf("list: %d\n", send_gpu_linked_list(s_list));
    read_back(32, 220, 16, 2, s_back);
    printf("list filled: %04x\n", s_back[0] & 0xFFFF);
    for (volatile int i = 0; i < 2000; ++i) {
    }
    printf("DMA interrupt event: %d, acknowledged: %d\n", TestEvent(dma_event), (REG32(I_STAT) & 8) == 0);
    REG32(I_MASK) &= ~(1u << 3);
    REG32(DICR) = 0;
    SetIrqAutoAck(3, 0);
    CloseEvent(dma_event);

    gpu_abort_dma();
    printf("after abort: DMA busy %d, direction %d\n", (REG32(0x1F8010A8u) >> 24) & 1, (GetGPUStatus() >> 29) & 3);
    RESULTS[0] = sum(s_image, 32);
    return 0;
}
