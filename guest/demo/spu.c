/* Sound: the SPU switched on with the CD input open (the music), and one
   short sample in sound RAM that voice 0 plays at a note's pitch. The
   sample is made here: one period of a square wave in each of two ADPCM
   blocks, the second looping back to the first; the voice's envelope
   fades it out. */
#include "demo.h"

#define SPU 0x1F801C00u
#define VOICE(n, reg) REG16(SPU + (n) * 16u + (reg))
#define MAIN_VOL_L REG16(0x1F801D80u)
#define MAIN_VOL_R REG16(0x1F801D82u)
#define REVERB_VOL_L REG16(0x1F801D84u)
#define REVERB_VOL_R REG16(0x1F801D86u)
#define KEY_ON REG16(0x1F801D88u)
#define KEY_OFF_LO REG16(0x1F801D8Cu)
#define KEY_OFF_HI REG16(0x1F801D8Eu)
#define TRANSFER_ADDR REG16(0x1F801DA6u)
#define DATA REG16(0x1F801DA8u)
#define CONTROL REG16(0x1F801DAAu)
#define TRANSFER_CTRL REG16(0x1F801DACu)
#define STATUS REG16(0x1F801DAEu)
#define CD_VOL_L REG16(0x1F801DB0u)
#define CD_VOL_R REG16(0x1F801DB2u)

#define CTRL_ON 0xC001u          /* enabled, unmuted, CD audio in */
#define CTRL_MANUAL_WRITE 0x0010u
#define STATUS_BUSY 0x0400u
#define SAMPLE_ADDR 0x1000u      /* above the capture buffers */

/* The notes of the scale the beeps walk through, as pitches for one
   period of 28 samples. */
static const u16 k_notes[5] = {0x0551, 0x05FA, 0x06B2, 0x07F7, 0x08F3};

static void wait_idle(void) {
    for (int i = 0; i < 100000 && (STATUS & STATUS_BUSY); ++i) {
    }
}

static void upload_sample(void) {
    u8 blocks[32];
    for (int b = 0; b < 2; ++b) {
        u8* p = blocks + 16 * b;
        p[0] = 2;                     /* shift 2, filter 0 */
        p[1] = b == 0 ? 0x04 : 0x03;  /* loop start; end and repeat */
        for (int i = 0; i < 14; ++i) p[2 + i] = i < 7 ? 0x77 : 0x88;   /* +7 then -8 */
    }
    CONTROL = CTRL_ON;
    TRANSFER_CTRL = 0x0004;
    TRANSFER_ADDR = SAMPLE_ADDR / 8;
    for (int i = 0; i < 32; i += 2) DATA = (u16)(blocks[i] | blocks[i + 1] << 8);
    CONTROL = CTRL_ON | CTRL_MANUAL_WRITE;
    wait_idle();
    CONTROL = CTRL_ON;
}

void spu_init(void) {
    CONTROL = CTRL_ON;
    KEY_OFF_LO = 0xFFFF;
    KEY_OFF_HI = 0x00FF;
    MAIN_VOL_L = 0x3FFF;
    MAIN_VOL_R = 0x3FFF;
    REVERB_VOL_L = 0;
    REVERB_VOL_R = 0;
    CD_VOL_L = 0x6000;
    CD_VOL_R = 0x6000;
    upload_sample();
    VOICE(0, 0x0) = 0x2800;
    VOICE(0, 0x2) = 0x2800;
    VOICE(0, 0x6) = SAMPLE_ADDR / 8;
    VOICE(0, 0x8) = 0x0060;   /* instant attack, decay to a low level */
    VOICE(0, 0xA) = 0xCA0A;   /* then fading out */
}

void spu_beep(int note) {
    VOICE(0, 0x4) = k_notes[(u32)note % 5];
    VOICE(0, 0x6) = SAMPLE_ADDR / 8;
    KEY_ON = 1;
}
