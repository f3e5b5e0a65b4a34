// CD-ROM drive. Time is guest CPU cycles (33,868,800 a second).
//
// The guest reaches the drive through four byte-wide ports at 0x1F801800 to
// 0x1F801803 (banked by the index register), through DMA channel 3 and
// interrupt line 2. The event clock asks cdrom_cycles_to_next_event how far
// it may run and then calls cdrom_advance with the cycles that passed; every
// response reaches the guest 5,000 cycles after it was produced. Disc data
// comes only through the access layer (disc_audio/cdrom/cdrom_disc.h), which
// merges the mounted image with the mod runtime's disc plan.
#pragma once
#include "platform/types.h"

u32  cdrom_read_register(u32 address);            // 0x1F801800-0x1F801803; others read 0
void cdrom_write_register(u32 address, u32 value); // low byte used
void cdrom_advance(u32 cycles);                   // event clock step
u32  cdrom_cycles_to_next_event(u32 irq_mask);    // 0xFFFFFFFF: none (or line 2 masked)
void cdrom_advance_1ms(void);                     // cdrom_advance(33,868)

// DMA channel 3: words of the current sector buffer while the guest wants
// data (request bit 7).
u32  cdrom_dma_sector_words(void);
bool cdrom_dma_data_ready(void);
u32  cdrom_dma_read_word(void);
i32  cdrom_get_setloc_lba(void);                  // -1 before the first Setloc

// Reset and mount: the drive is reset; with a path the previous image is
// closed and the new one opened (no disc when it cannot be opened); with
// null the previous image stays.
void cdrom_mount_disc(const char* path);
// True when a disc is mounted and the lid is closed.
bool cdrom_has_disc(void);
// The four bytes GetID reports: "SCEE", "SCEI" or "SCEA" (the default).
void cdrom_set_region(const char* region);
// Reinsert: the lid opens now and closes two seconds later, same image.
void cdrom_swap_disc(void);
void cdrom_close_lid_now(void);
i32  cdrom_get_last_lba(void);                    // last sector read, -1 none

// Loading-speed controls: divisor 1 is real speed, 0 reads `budget`
// sectors per 60 Hz frame; the configured divisor applies from the boot
// point on (commit answers it).
void cdrom_set_speed_divisor(i32 divisor);
i32  cdrom_commit_speed_divisor(void);
void cdrom_set_instant_budget(i32 sectors_per_frame);   // clamped to 1..4096
i32  cdrom_get_instant_budget(void);
void cdrom_force_speed_divisor(i32 divisor);            // active at once
// Warm CD route: once a Setloc hits arm_lba and the next new Setloc targets
// lbas[0], the listed targets in order are read at `rate` sectors per
// frame (clamped to 1..4096). At most 16 routes of 1..64 LBAs; others are
// dropped. A drive reset empties the table.
void cdrom_add_warm_route(i32 arm_lba, const i32* lbas, u32 count, i32 rate);
i32  cdrom_get_warm_route_count(void);
// After a state load: for 180 frame ticks, pending delays are capped at
// 4,096 cycles so the restored game does not sit out a long seek.
void cdrom_arm_post_load_boost(void);
void cdrom_post_load_boost_tick(void);                  // once per host frame
bool cdrom_post_load_boost_busy(void);
i32  cdrom_post_load_boost_frames(void);

// Loading activity, for the host frame loop.
bool cdrom_is_streaming_xa(void);
bool cdrom_is_streaming_or_busy(void);   // XA, or a read in an XA or report mode
bool cdrom_is_reading_data(void);
bool cdrom_is_loading_data(void);        // reading, or data came in the last 30 frames

// Save-state chunk 11: the whole drive but its image, lid timing, routes,
// volumes and the unread sector buffers (layout in cdrom_savestate.cpp).
// Deadlines are stored relative to now. A load of any other size, or with
// any field out of range, is refused and changes nothing.
u32  cdrom_state_size(void);                      // 4,935
void cdrom_save_state(u8* out);
bool cdrom_load_state(const u8* data, u32 size);

// Start-up hand-over the drive keeps (cdrom_disc_list.cpp):
// the game's multi-disc list (mount paths) with the current disc's 1-based
// number.
void cdrom_set_disc_list(const char* const* paths, i32 count, i32 current);
i32  cdrom_get_disc_count(void);
i32  cdrom_get_current_disc(void);                  // 1-based, 0 without a list

// A read-only copy of the drive for diagnostic reports.
struct CdromStatusSnapshot {
    u64 events;                 // register accesses, commands, responses, interrupts, deliveries
    u8 index, stat, request, irq_enable, irq_flags, mode;
    u8 setloc_minute, setloc_second, setloc_frame;
    u8 second_command, queued_command;
    i32 command_busy, queued_param_count;
    u8 disc_present;            // mounted and lid closed
    i32 param_count, response_pos, response_len;
    i32 data_pos, data_available, data_size;   // current sector buffer
    i32 reading;
    i32 head_minute, head_second, head_frame;
    u8 read_command, filter_file, filter_channel, mute;
    i32 read_delay;
    i32 cycles_to_signal;       // until the pending interrupt may be signalled
    i32 second_pending, cycles_to_second;
    i32 active_divisor;
    u32 irq_stat, irq_mask;     // the interrupt controller's registers
    i32 last_lba, last_length;
    i32 last_frame;
    u8 last_mode, last_raw_ok;
    u64 held_interrupts, held_replaced, stale_buffer_reads, unread_overwritten;
    u64 catchup_pauses, catchup_cycles;
    u8 read_held;
};
void cdrom_snapshot_state(CdromStatusSnapshot* out);   // null is ignored
