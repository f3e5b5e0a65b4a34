/* Memory cards: the sector transfers over SIO0, the asynchronous card
   functions whose results arrive as events at VBlank, and the card file
   system of the "bu00:"/"bu10:" devices (ROM services). */
#ifndef CARD_H
#define CARD_H

#include "bios_types.h"

#define CARD_SECTOR 128u
#define CARD_SECTORS 1024u
#define CARD_BLOCK_SECTORS 64u
#define CARD_BLOCKS 16u      /* block 0 is the directory */
#define CARD_BLOCK_BYTES 8192u

/* Requests of the VBlank handler (KernelState.card.op). */
#define CARD_OP_INFO 1u
#define CARD_OP_READ 2u
#define CARD_OP_WRITE 3u
#define CARD_OP_LOAD 4u

/* What a transfer found. */
#define CARD_OK 0
#define CARD_NO_CARD 1       /* nothing answered */
#define CARD_FAILED 2        /* a bad checksum or end status */

/* Card events: the hardware-level class and the BIOS-level class get the
   same spec. */
#define EVCLASS_CARD_HW 0xF0000011u
#define EVCLASS_CARD_SW 0xF4000001u
#define EVSPEC_CARD_DONE 0x0004u
#define EVSPEC_CARD_TIMEOUT 0x0100u
#define EVSPEC_CARD_NEW 0x2000u
#define EVSPEC_CARD_ERROR 0x8000u

/* One sector, now: 'R' reads into buf, 'W' writes buf. *flag (may be
   null) receives the card's FLAG byte. Outside the interrupt handler the
   VBlank pad reading waits meanwhile. */
ROM_FN s32 card_transfer(u32 port, u32 command, u32 sector, u8* buf, u8* flag);
/* Runs the waiting request and delivers its events (the VBlank handler). */
ROM_FN void card_service(void);

/* B:4A-4C InitCARD(pad_enable), StartCARD, StopCARD; A:55/70 _bu_init. */
ROM_FN u32 card_init(u32 pad_enable);
ROM_FN u32 card_start(void);
ROM_FN u32 card_stop(void);
ROM_FN u32 card_bu_init(void);
/* Asynchronous requests on a channel (0x00 slot 1, 0x10 slot 2): 1 when
   taken, 0 when the slot is busy or the channel is wrong. A:AB and B:4D
   _card_info, A:AC _card_load, B:4E write, B:4F read. */
ROM_FN u32 card_info(u32 chan);
ROM_FN u32 card_load(u32 chan);
ROM_FN u32 card_write(u32 chan, u32 sector, const void* src);
ROM_FN u32 card_read(u32 chan, u32 sector, void* dst);
/* B:50 _new_card, B:58 _card_chan, B:5C _card_status, B:5D _card_wait,
   A:AD _card_auto, C:1A and C:1D the card find mode. */
ROM_FN u32 card_accept_new(void);
ROM_FN u32 card_last_chan(void);
ROM_FN u32 card_status(u32 slot);
ROM_FN u32 card_wait(u32 slot);
ROM_FN u32 card_auto(u32 flag);
ROM_FN u32 card_find_mode(u32 mode);
ROM_FN u32 card_get_find_mode(void);

/* The card file system (B:41-46): format, firstfile, nextfile, rename,
   erase and undelete. */
struct DirEntry;
ROM_FN u32 card_format(const char* name);
ROM_FN struct DirEntry* card_firstfile(const char* pattern, struct DirEntry* out);
ROM_FN struct DirEntry* card_nextfile(struct DirEntry* out);
ROM_FN u32 card_rename(const char* from, const char* to);
ROM_FN u32 card_erase(const char* name);
ROM_FN u32 card_undelete(const char* name);

/* B:12-16, 5B: InitPAD, StartPAD, StopPAD, PAD_init, PAD_dr, ChangeClearPAD
   (services/pads.c): the pads share the VBlank handler with the cards. */
ROM_FN u32 pad_init_buffers(u8* buf1, u32 size1, u8* buf2, u32 size2);
ROM_FN u32 pad_start(void);
ROM_FN void pad_stop(void);
ROM_FN u32 pad_init_legacy(u32 type, u32* dst);
ROM_FN u32 pad_read_legacy(void);
ROM_FN u32 pad_change_clear(u32 flag);
/* Puts the VBlank element on its chain while pads or cards want it, and
   takes it off when neither does. */
ROM_FN void sio_element_update(void);

#endif
