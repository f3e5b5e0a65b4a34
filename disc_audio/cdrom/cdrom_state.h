// The CD-ROM drive's one record and the helpers its source files share.
// Not for other modules: they use disc_audio/cdrom/cdrom.h.
//
// Every field is a plain value (the image pointer aside, which a saved
// state never holds), so the whole drive can be written out field by field
// and deadlines turned into "cycles from now". Time is guest CPU cycles read
// from cycle_counter.
#pragma once
#include "core/abi/cpu_context.h"
#include "platform/types.h"

struct DiscImage;

// Times in guest cycles (33,868,800 a second).
constexpr i32 CDROM_SINGLE_SPEED_PERIOD = 451584;   // one sector at 75 a second
constexpr i32 CDROM_DOUBLE_SPEED_PERIOD = 225792;
constexpr i32 CDROM_FRAME_CYCLES = 564480;          // one 60 Hz frame
constexpr i32 CDROM_MIN_DELAY = 500;                // no scaled delay is shorter
constexpr u64 CDROM_SIGNAL_DELAY = 5000;            // response to guest interrupt
constexpr u64 CDROM_HELD_DELAY = 500;               // acknowledge to held INT1
constexpr u64 CDROM_LID_CLOSE_DELAY = 67737600;     // two seconds
constexpr u32 CDROM_NO_EVENT = 0xFFFFFFFFu;

constexpr int CDROM_FIFO_SIZE = 16;
constexpr int CDROM_BUFFER_COUNT = 8;
constexpr int CDROM_BUFFER_BYTES = 2340;            // the largest delivered form
constexpr int CDROM_USER_BYTES = 2048;
constexpr int CDROM_RAW_BYTES = 2352;
constexpr int CDROM_ROUTE_MAX = 16;
constexpr int CDROM_ROUTE_LBAS = 64;

// Status byte bits.
constexpr u8 CD_STAT_ERROR = 0x01;
constexpr u8 CD_STAT_MOTOR = 0x02;
constexpr u8 CD_STAT_SEEK_ERROR = 0x04;
constexpr u8 CD_STAT_ID_ERROR = 0x08;
constexpr u8 CD_STAT_SHELL_OPEN = 0x10;
constexpr u8 CD_STAT_READING = 0x20;
constexpr u8 CD_STAT_SEEKING = 0x40;
constexpr u8 CD_STAT_PLAYING = 0x80;

// Mode register bits (Setmode).
constexpr u8 CD_MODE_AUTO_PAUSE = 0x02;
constexpr u8 CD_MODE_REPORT = 0x04;
constexpr u8 CD_MODE_XA_FILTER = 0x08;
constexpr u8 CD_MODE_WHOLE_SECTOR = 0x20;   // 2340-byte reads
constexpr u8 CD_MODE_XA_ADPCM = 0x40;
constexpr u8 CD_MODE_DOUBLE_SPEED = 0x80;

// Interrupt numbers as irq_flags holds them.
constexpr u8 CD_INT_DATA_READY = 1;
constexpr u8 CD_INT_COMPLETE = 2;
constexpr u8 CD_INT_ACKNOWLEDGE = 3;
constexpr u8 CD_INT_DATA_END = 4;
constexpr u8 CD_INT_ERROR = 5;

// Request register bit 7: the guest wants sector data.
constexpr u8 CD_REQUEST_WANT_DATA = 0x80;

struct CdromSectorBuffer {
    u8 data[CDROM_BUFFER_BYTES];
    i32 size;       // 0 = empty
    i32 read_pos;
};

struct WarmCdRoute {
    i32 arm_lba;
    i32 lbas[CDROM_ROUTE_LBAS];
    i32 count;
    i32 rate;       // sectors per 60 Hz frame
};

struct CdromState {
    // Register file, FIFOs and interrupts.
    u8 index = 0;
    u8 stat = 0;
    u8 request = 0;
    u8 irq_enable = 0;
    u8 irq_flags = 0;            // pending INT number, 0 = none
    i32 irq_raised = 0;          // the pending interrupt reached the guest
    i32 response_count = 0;
    i32 response_count_at_raise = 0;
    u64 irq_deadline = 0;        // may be signalled from this cycle on (0 = none)
    u8 params[CDROM_FIFO_SIZE] = {};
    i32 param_count = 0;
    u8 response[CDROM_FIFO_SIZE] = {};
    i32 response_pos = 0;
    i32 response_len = 0;
    u8 queued_command = 0;
    u8 queued_params[CDROM_FIFO_SIZE] = {};
    i32 queued_count = 0;
    i32 command_busy = 0;
    u8 volume_pending[4] = {0x80, 0x00, 0x00, 0x80};   // LL, LR, RL, RR
    u8 volume_applied[4] = {0x80, 0x00, 0x00, 0x80};
    u8 read_held = 0;            // a delivered sector's INT1 waits
    u8 held_stat = 0;
    i32 held_buffer = 0;
    u64 held_deadline = 0;

    // Command state.
    u8 mode = 0;
    u8 setloc_minute = 0, setloc_second = 0, setloc_frame = 0;   // decoded, not BCD
    i32 setloc_lba = -1;
    u8 setloc_pending = 0;
    i32 long_seek = 0;
    u8 filter_file = 0, filter_channel = 0;
    u8 mute = 0;
    u8 second_command = 0;
    i32 second_pending = 0;
    i32 second_flag = 0;         // armed with the pending flag; nothing reads it
    u64 second_deadline = 0;

    // Reading.
    i32 head_minute = 0, head_second = 0, head_frame = 0;   // next sector, decoded MSF
    i32 reading = 0;
    u8 read_command = 0;
    i32 read_delay = 0;          // cycles until the next sector
    u64 read_deadline = 0;       // diagnostic
    i32 catchup_accumulator = 0;
    CdromSectorBuffer buffers[CDROM_BUFFER_COUNT] = {};
    u32 current_buffer = 0;      // the one the guest reads
    u32 newest_buffer = 0;       // the one filled last
    i32 last_lba = -1;
    u8 last_sector[CDROM_BUFFER_BYTES] = {};
    i32 last_length = 0;
    i32 last_frame = 0;
    u8 last_mode = 0, last_raw_ok = 0, last_header_mode = 0;
    u8 last_file = 0, last_channel = 0, last_submode = 0, last_coding = 0;
    i32 xa_end_pending = 0;
    u8 burst_valid = 0;          // burst record: a data sector was ever delivered
    u32 burst_frame = 0;         // host frame of the latest delivery

    // Loading-speed controls.
    i32 active_divisor = 1;      // 1 real speed, 0 instant (budget-driven)
    i32 configured_divisor = 1;
    i32 instant_budget = 32;     // sectors per frame, 1..4096
    WarmCdRoute routes[CDROM_ROUTE_MAX] = {};
    i32 route_count = 0;
    u8 routes_configured = 0;
    i32 routes_enabled = 0;
    u8 route_armed = 0;
    i32 armed_lba = -1;
    u8 route_active = 0;
    i32 active_route = -1;
    i32 next_entry = 0;
    i32 last_route_lba = -1;
    i32 boost_frames = 0;

    // Disc, lid and region.
    DiscImage* image = nullptr;  // owned; never saved
    char region[4] = {'S', 'C', 'E', 'A'};
    u8 lid_open = 0;
    u64 lid_close_deadline = 0;
    u8 shell_latch = 0;          // Getstat reports shell open once more
    u8 lid_notice_pending = 0;

    // XA-ADPCM and CD audio.
    i32 xa_history[4] = {};      // left s1, left s2, right s1, right s2
    u8 xa_last_file = 0xFF, xa_last_channel = 0xFF, xa_last_coding = 0xFF;
    i32 xa_streaming = 0;
    i32 cdda_playing = 0;
    i32 cdda_track = 0;
    i32 cdda_lba = 0;
    i32 cdda_accumulator = 0;
    i32 cdda_end_pending = 0;
    u64 cdda_sectors = 0;

    // Diagnostic counters (the status snapshot only).
    u64 events = 0;
    u64 held_interrupts = 0;
    u64 held_replaced = 0;
    u64 stale_buffer_reads = 0;
    u64 unread_overwritten = 0;
    u64 catchup_pauses = 0;
    u64 catchup_cycles = 0;
};

extern CdromState g_cdrom;

inline u64 cdrom_now(void) { return cycle_counter; }

// BCD as the drive reads and writes it: decoding does no validity check.
inline u8 cdrom_bcd_decode(u8 b) { return (u8)(b - (b >> 4) * 6); }
inline u8 cdrom_bcd_encode(u32 v) { return (u8)((v / 10) * 16 + v % 10); }
inline i32 cdrom_msf_to_lba(i32 minute, i32 second, i32 frame) { return (minute * 60 + second) * 75 + frame - 150; }
// BCD minute, second and frame of an LBA's absolute position; positions
// before the lead-in read 00:00:00.
void cdrom_lba_to_bcd_msf(i32 lba, u8 out[3]);
inline i32 cdrom_head_lba(void) {
    return cdrom_msf_to_lba(g_cdrom.head_minute, g_cdrom.head_second, g_cdrom.head_frame);
}

// Registers and interrupts (cdrom_registers.cpp).
void cdrom_response_clear(void);
void cdrom_response_push(u8 byte);   // dropped when the FIFO is full
void cdrom_raise(u8 interrupt);      // counts a response and starts its signal delay
void cdrom_try_signal(void);
void cdrom_try_second_response(void);
void cdrom_try_queued_command(void);
void cdrom_held_step(void);
bool cdrom_consumer_waiting(void);   // INT1 held, or an interrupt pending with no DMA waiting

// Commands (cdrom_commands.cpp).
void cdrom_execute_command(u8 command);
void cdrom_fire_second_response(void);
void cdrom_stop_cd_audio(void);
void cdrom_reset_xa_decoder(void);

// Reading (cdrom_read.cpp).
void cdrom_start_read(u8 command);
bool cdrom_deliver_sector(i32 minute, i32 second, i32 frame);
void cdrom_stop_reading(void);
void cdrom_drop_held(void);
void cdrom_advance_head(void);
void cdrom_empty_buffers(void);
// The sector period (first = the delay before the first sector) with the
// loading-speed controls applied.
i32 cdrom_read_period(bool first);
// A MotorOn/Stop or seek delay with the loading-speed controls applied.
i32 cdrom_scaled_delay(i32 real);

// Lid (cdrom_lid.cpp).
void cdrom_lid_notice(void);         // the lid-open INT5, once no interrupt is pending
void cdrom_lid_step(void);           // the notice, then the close when due

// Warm-route tracking of a Setloc target (cdrom_routes.cpp).
void cdrom_route_track(i32 lba);

// XA-ADPCM (cdrom_xa.cpp): decodes one real-time audio sector of 4-bit
// samples at 37,800 or 18,900 Hz, resamples it to 44,100 Hz and pushes it.
constexpr int CDROM_XA_MAX_FRAMES = 9408;   // 18,900 Hz mono
void cdrom_decode_xa_sector(const u8 raw[CDROM_RAW_BYTES], u8 file, u8 channel, u8 coding);
// The decode and resample alone: fills `out` (left in the low half) and
// answers the frame count; the decoder history carries on as for a push.
i32 cdrom_xa_decode_frames(const u8 raw[CDROM_RAW_BYTES], u8 coding, u32 out[CDROM_XA_MAX_FRAMES]);

// CD audio play (cdrom_cdda.cpp), stepped by cdrom_advance.
void cdrom_play_audio_sectors(u32 elapsed);

// The drive's sound output (cdrom_audio_out.cpp): the CD volume matrix
// applied in place unless it is straight through, then the push into the
// SPU's CD audio ring.
void cdrom_push_audio(u32* frames, i32 count);

// BCD minute, second and frame of a count of sectors (minutes wrap at 100).
void cdrom_count_to_bcd_msf(i32 count, u8 out[3]);
