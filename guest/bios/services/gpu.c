/* GPU helpers (A:46-4E): commands by CPU writes to GP0/GP1, image uploads
   and command lists by DMA channel 2. Every wait has a limit and reports
   -1 when the GPU never gets ready. */
#include "bios_layout.h"
#include "services.h"

#define GPUSTAT_READY_CMD (1u << 26)
#define GPUSTAT_READY_DMA (1u << 28)
#define GPUSTAT_DMA_DIR (3u << 29)
#define DMA_BUSY (1u << 24)
#define WAIT_LIMIT 0x100000u

static s32 wait_dma_idle(void) {
    for (u32 i = 0; i < WAIT_LIMIT; ++i)
        if (!(REG32(DMA_GPU_CHCR) & DMA_BUSY)) return 0;
    return -1;
}

/* Waits until the GPU takes command words: a running DMA transfer ends
   first. */
s32 gpu_sync(void) {
    if ((REG32(GPU_GP1) & GPUSTAT_DMA_DIR) && wait_dma_idle() < 0) return -1;
    for (u32 i = 0; i < WAIT_LIMIT; ++i)
        if (REG32(GPU_GP1) & GPUSTAT_READY_CMD) return 0;
    return -1;
}

u32 gpu_status(void) { return REG32(GPU_GP1); }

void gpu_gp1(u32 word) { REG32(GPU_GP1) = word; }

s32 gpu_gp0(u32 word) {
    const s32 r = gpu_sync();
    REG32(GPU_GP0) = word;
    return r;
}

s32 gpu_gp0_words(const u32* src, u32 count) {
    const s32 r = gpu_sync();
    while (count--) REG32(GPU_GP0) = *src++;
    return r;
}

/* Channel 2 on in the DMA control register. */
static void dma_gpu_enable(void) { REG32(DMA_DPCR) |= 0x800u; }

s32 gpu_send_list(const u32* list) {
    if (gpu_sync() < 0) return -1;
    REG32(GPU_GP1) = 0x04000002u;   /* DMA: CPU to GP0 */
    dma_gpu_enable();
    REG32(DMA_GPU_MADR) = (u32)list & 0x00FFFFFFu;
    REG32(DMA_GPU_BCR) = 0;
    REG32(DMA_GPU_CHCR) = 0x01000401u;   /* linked list, from RAM, start */
    return wait_dma_idle();
}

void gpu_abort_dma(void) {
    REG32(DMA_GPU_CHCR) = 0x00000401u;   /* stop the channel */
    REG32(GPU_GP1) = 0x04000000u;        /* DMA off */
    REG32(GPU_GP1) = 0x02000000u;        /* acknowledge the GPU interrupt */
    REG32(GPU_GP1) = 0x01000000u;        /* clear the command buffer */
}

static u32 image_words(u32 w, u32 h) { return ((w & 0xFFFFu) * (h & 0xFFFFu) + 1) / 2; }

static void copy_to_vram_header(u32 x, u32 y, u32 w, u32 h) {
    REG32(GPU_GP0) = 0xA0000000u;
    REG32(GPU_GP0) = ((y & 0xFFFFu) << 16) | (x & 0xFFFFu);
    REG32(GPU_GP0) = ((h & 0xFFFFu) << 16) | (w & 0xFFFFu);
}

s32 gpu_upload_image(u32 x, u32 y, u32 w, u32 h, const u32* src) {
    const s32 r = gpu_sync();
    copy_to_vram_header(x, y, w, h);
    for (u32 n = image_words(w, h); n; --n) REG32(GPU_GP0) = *src++;
    return r;
}

s32 gpu_upload_image_dma(u32 x, u32 y, u32 w, u32 h, const u32* src) {
    if (gpu_sync() < 0) return -1;
    const u32 words = image_words(w, h);
    REG32(GPU_GP1) = 0x04000002u;
    copy_to_vram_header(x, y, w, h);
    dma_gpu_enable();
    REG32(DMA_GPU_MADR) = (u32)src & 0x00FFFFFFu;
    /* Blocks of 16 words when they divide the image, else of one word. */
    REG32(DMA_GPU_BCR) = (words & 15u) ? (words << 16) | 1u : ((words / 16u) << 16) | 16u;
    REG32(DMA_GPU_CHCR) = 0x01000201u;   /* blocks, from RAM, start */
    return wait_dma_idle();
}
