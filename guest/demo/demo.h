/* The default game: types, the console's registers it touches and the
   interfaces of its small helper files. Everything reaches the hardware
   through the BIOS's calls (bios.S) or these registers; there is no SDK. */
#ifndef DEMO_H
#define DEMO_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef unsigned int size_t;
#define NULL ((void*)0)

#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))

/* Screen: 320 x 240, two buffers one above the other. */
#define SCREEN_W 320
#define SCREEN_H 240

/* ---- BIOS calls (bios.S) ---- */
int open(const char* name, int mode);
int lseek(int fd, int offset, int whence);
int read(int fd, void* dst, int n);
int write(int fd, const void* src, int n);
int close(int fd);
int printf(const char* fmt, ...);
int GPU_dw(int x, int y, int w, int h, const void* src);
void SendGP1Command(u32 word);
int GPU_cw(u32 word);
int send_gpu_linked_list(const void* list);
int gpu_sync(void);
int _bu_init(void);
u32 OpenEvent(u32 cls, u32 desc, u32 mode, void (*handler)(void));
int WaitEvent(u32 event);
int TestEvent(u32 event);
int EnableEvent(u32 event);
int CdGetLbn(const char* name);
int InitPAD(void* buf1, int size1, void* buf2, int size2);
int StartPAD(void);
int ChangeClearPAD(int flag);
int InitCARD(int pad_enable);
int StartCARD(void);
int _get_errno(void);
void FlushCache(void);
int EnterCriticalSection(void);
void ExitCriticalSection(void);

/* ---- the overlay (overlay/): read from the disc to a fixed place above
   the game's code and data; its first word is its entry ---- */
#define OVERLAY_ADDR 0x80080000u
#define OVERLAY_MAX 0x4000

/* ---- small library (lib.c) ---- */
void* memcpy(void* d, const void* s, size_t n);
void* memset(void* d, int c, size_t n);
int isin(int angle);   /* angle: 4096 to a turn; result 4.12 fixed point */
int icos(int angle);

/* ---- GPU (gpu.c): a packet list per frame, sent by DMA ---- */
void gpu_init(void);
void gpu_begin_frame(int buffer, u32 clear_rgb);   /* drawing into `buffer` */
void gpu_end_frame(int buffer);                    /* sends the list, shows `buffer` */
void gpu_upload(int x, int y, int w, int h, const void* pixels);
u32* gpu_packet(int words);                        /* room for a packet; null when full */
void gpu_sprite(int x, int y, int w, int h, int u, int v, u32 rgb);
void gpu_rect(int x, int y, int w, int h, u32 rgb);
/* Textured, Gouraud-shaded triangle: screen xy packed as (y << 16 | x),
   uv packed as (v << 8 | u), colours 0xBBGGRR. */
void gpu_triangle(const u32 xy[3], const u32 uv[3], const u32 rgb[3]);

/* Texture page holding the disc's texture (u 0..63) and the font (u 64..191). */
#define TEX_PAGE_X 640
#define TEX_PAGE_Y 0
#define FONT_U 64

/* ---- text (font.c) ---- */
void font_upload(void);
void text_draw(int x, int y, const char* s, u32 rgb);
int text_number(char* out, u32 value);   /* decimal digits, returns the length */

/* ---- GTE (gte.c): the cube ---- */
void gte_init(void);
/* Draws the textured, lit cube turned by the three angles (4096 a turn). */
void cube_draw(int ax, int ay, int az);

/* ---- pads (pad.c): buttons active high ---- */
#define PAD_SELECT 0x0001u
#define PAD_START 0x0008u
#define PAD_UP 0x0010u
#define PAD_RIGHT 0x0020u
#define PAD_DOWN 0x0040u
#define PAD_LEFT 0x0080u
#define PAD_L2 0x0100u
#define PAD_R2 0x0200u
#define PAD_L1 0x0400u
#define PAD_R1 0x0800u
#define PAD_TRIANGLE 0x1000u
#define PAD_CIRCLE 0x2000u
#define PAD_CROSS 0x4000u
#define PAD_SQUARE 0x8000u
void pad_init(void);
u32 pad_buttons(void);   /* 0 while no pad answers */

/* ---- sound (spu.c) ---- */
void spu_init(void);
void spu_beep(int note);   /* the sample on voice 0 at a note's pitch */

/* ---- disc (cd.c) ---- */
int cd_load_file(const char* name, void* dst, int max);   /* bytes read, -1 on failure */
#define MUSIC_CD 0
#define MUSIC_XA 1
void cd_music_start(void);    /* the CD audio track */
void cd_music_switch(void);   /* from the CD audio track to the XA file or back */
int cd_music_source(void);
void cd_music_keep(void);     /* restarts the music when it ended */

/* ---- memory card (card.c) ---- */
struct SaveData {
    u32 magic;
    u32 runs;        /* how many times the game has started with this card */
    u32 saves;
    s32 angle_x, angle_y;
};
void card_init(void);
int card_load(struct SaveData* out);         /* 1 when a save was read */
int card_save(const struct SaveData* in);    /* 1 when written */

#endif
