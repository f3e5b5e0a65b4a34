/* The default game: a lit, textured cube the pad turns, sprites and text
   over it, a beep on a button, music from the disc's CD audio track, and
   a record on the memory card that counts the runs.

   Pad: the d-pad turns the cube, cross beeps, circle saves, select
   switches the music between the CD audio track and the XA file. The game
   saves once by itself a second after it starts. */
#include "demo.h"

#define TEX_NAME "cdrom:\\TEX.BIN;1"
#define TEX_SIZE 64
#define AUTOSAVE_FRAME 60
#define OVERLAY_NAME "cdrom:\\OVL.BIN;1"

static u16 s_texture[TEX_SIZE * TEX_SIZE] __attribute__((aligned(4)));
static u32 s_vblank;

static char* append(char* out, const char* s) {
    while (*s) *out++ = *s++;
    *out = 0;
    return out;
}

static char* append_number(char* out, u32 v) { return out + text_number(out, v); }

static char* append_hex(char* out, u32 v, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        const u32 d = (v >> (4 * i)) & 15;
        *out++ = (char)(d < 10 ? '0' + d : 'A' + d - 10);
    }
    *out = 0;
    return out;
}

static void wait_vblank_setup(void) {
    EnterCriticalSection();
    s_vblank = OpenEvent(0xF2000003u, 0x0002, 0x2000, NULL);   /* VBlank, marked */
    EnableEvent(s_vblank);
    pad_init();
    ExitCriticalSection();
}

/* The drifting sprites live in the overlay (overlay/sprites.c): read from
   the disc into its place, then called through this pointer each frame.
   Null while it is not loaded. */
static void (*volatile s_draw_sprites)(u32 frame);

static void overlay_load(void) {
    const int got = cd_load_file(OVERLAY_NAME, (void*)OVERLAY_ADDR, OVERLAY_MAX);
    printf("demo: overlay %d bytes\n", got);
    if (got <= 0) return;
    FlushCache();
    s_draw_sprites = (void (*)(u32))OVERLAY_ADDR;
}

static void draw_text(u32 frame, const struct SaveData* save, u32 buttons, u32 beeps) {
    char line[48];
    gpu_rect(0, 0, SCREEN_W, 12, 0x402010);
    text_draw(8, 2, "CORVANE DEMO", 0x80C0FF);
    char* p = append(line, "FRAME ");
    append_number(p, frame);
    text_draw(200, 2, line, 0x808080);

    gpu_rect(0, SCREEN_H - 22, SCREEN_W, 22, 0x201008);
    p = append(line, "RUN ");
    p = append_number(p, save->runs);
    p = append(p, "  SAVES ");
    p = append_number(p, save->saves);
    p = append(p, "  BEEPS ");
    append_number(p, beeps);
    text_draw(8, SCREEN_H - 20, line, 0x80FF80);
    p = append(line, "PAD ");
    p = append_hex(p, buttons, 4);
    append(p, cd_music_source() == MUSIC_XA ? "  MUSIC XA" : "  MUSIC CD");
    text_draw(8, SCREEN_H - 10, line, 0xFFFF80);
}

int main(void) {
    printf("demo: start\n");
    gpu_init();
    gte_init();
    spu_init();
    wait_vblank_setup();
    card_init();

    const int got = cd_load_file(TEX_NAME, s_texture, sizeof s_texture);
    printf("demo: texture %d bytes\n", got);
    gpu_upload(TEX_PAGE_X, TEX_PAGE_Y, TEX_SIZE, TEX_SIZE, s_texture);
    font_upload();
    overlay_load();

    struct SaveData save;
    if (card_load(&save)) {
        printf("demo: card record: run %d, saves %d\n", save.runs, save.saves);
    } else {
        memset(&save, 0, sizeof save);
        printf("demo: no card record\n");
    }
    save.runs += 1;
    int ax = save.angle_x, ay = save.angle_y;

    cd_music_start();

    u32 prev = 0, beeps = 0, frame = 0;
    int buffer = 0;
    for (;;) {
        WaitEvent(s_vblank);
        ++frame;
        const u32 buttons = pad_buttons();
        const u32 pressed = buttons & ~prev;
        prev = buttons;

        ay += 6;
        if (buttons & PAD_RIGHT) ay += 40;
        if (buttons & PAD_LEFT) ay -= 40;
        if (buttons & PAD_UP) ax -= 40;
        if (buttons & PAD_DOWN) ax += 40;
        if (pressed & PAD_CROSS) spu_beep((int)beeps++);
        if ((pressed & PAD_CIRCLE) || frame == AUTOSAVE_FRAME) {
            save.saves += 1;
            save.angle_x = ax & 4095;
            save.angle_y = ay & 4095;
            const int ok = card_save(&save);
            printf("demo: saved run %d, saves %d: %s\n", save.runs, save.saves, ok ? "ok" : "failed");
        }
        if (pressed & PAD_SELECT) cd_music_switch();
        else if (frame % 30 == 0) cd_music_keep();

        gpu_begin_frame(buffer, 0x301808);
        if (s_draw_sprites) s_draw_sprites(frame);
        cube_draw(ax, ay, (int)frame * 3);
        draw_text(frame, &save, buttons, beeps);
        gpu_end_frame(buffer);
        buffer ^= 1;
    }
    return 0;
}
