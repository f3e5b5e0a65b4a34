// MDEC, the motion decoder: run-length-coded, quantised DCT coefficients of
// 16x16 macroblocks in, pixels (15/24-bit colour, 4/8-bit monochrome) out.
// 0x1F801820: command/parameter words written, output words read.
// 0x1F801824: control written, status read.
// Decoding is instantaneous when a decode command's last parameter arrives;
// the pixels wait in an output buffer until read.
#pragma once
#include "platform/types.h"

void mdec_reset(void);                          // start-up reset with the self-test
u32  mdec_status_read(u32 address);
void mdec_control_write(u32 address, u32 value);
void mdec_write_command_word(u32 word);

// DMA channel 0 (in) and 1 (out).
bool mdec_dma_in_ready(void);
bool mdec_dma_out_ready(void);
void mdec_dma_write_word(u32 word);
u32  mdec_dma_write_words(const u32* words, u32 n);   // returns the words taken
u32  mdec_dma_read_word(void);
void mdec_note_dma_in_start(u32 words);               // statistic only

// Video-playback detection for the host.
u32  mdec_get_decode_count(void);
bool mdec_is_recently_active(u32 n);   // a colour decode within n x 10 ms + 5 ms

// Save-state chunk 15 (layout in mdec_state.cpp).
u32  mdec_state_size(void);
void mdec_save_state(u8* out);
bool mdec_validate_state(const u8* in, u32 size);
bool mdec_load_state(const u8* in, u32 size);   // refused: nothing changed
