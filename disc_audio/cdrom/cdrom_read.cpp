// CD-ROM drive: the clockwork. cdrom_advance delivers interrupts and second
// responses, runs a queued command, counts down to the next sector, reads
// and classifies it and fills the ring of sector buffers the guest drains.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "diag/trace.h"
#include "core/dispatch/boot_point.h"
#include "core/time/vblank.h"
#include "devices/dma.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_disc.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "disc_audio/spu/spu.h"
#include "platform/switches.h"

namespace {

CdromState& cd = g_cdrom;

constexpr u32 ONE_MS_CYCLES = 33868;
constexpr i32 ROUTE_FALLBACK_RATE = 32;

// Subheader submode bits.
constexpr u8 SUBMODE_AUDIO_REALTIME = 0x44;   // audio + real-time
constexpr u8 SUBMODE_AUDIO_EOF = 0x84;        // audio + end of file

constexpr u8 TRACE_CODE_READ_ARM = 18;

i32 real_period(void) { return (cd.mode & CD_MODE_DOUBLE_SPEED) ? CDROM_DOUBLE_SPEED_PERIOD : CDROM_SINGLE_SPEED_PERIOD; }

bool filter_matches(u8 file, u8 channel) { return file == cd.filter_file && channel == cd.filter_channel; }

// Coding info of an XA sector the decoder takes: 37,800 or 18,900 Hz, 4-bit.
bool decodable_coding(u8 coding) { return ((coding >> 2) & 3) <= 1 && ((coding >> 4) & 3) == 0; }

void note_burst(void) {
    cd.burst_valid = 1;
    cd.burst_frame = clock_get_frame_count();
}

// Fills the next ring buffer with the sector in the form the mode asks for.
void fill_buffer(i32 minute, i32 second, i32 frame, const u8* raw, bool raw_ok, const u8* user) {
    cd.newest_buffer = (cd.newest_buffer + 1) & 7;
    CdromSectorBuffer& b = cd.buffers[cd.newest_buffer];
    if (b.size > 0 && b.read_pos < b.size) ++cd.unread_overwritten;
    std::memset(b.data, 0, sizeof b.data);
    if (!(cd.mode & CD_MODE_WHOLE_SECTOR)) {
        std::memcpy(b.data, user, CDROM_USER_BYTES);
        b.size = CDROM_USER_BYTES;
    } else if (raw_ok) {
        std::memcpy(b.data, raw + 12, CDROM_BUFFER_BYTES);
        b.size = CDROM_BUFFER_BYTES;
    } else {
        // No raw sector: a header made up from the position, mode 2, an
        // empty subheader, then the user data.
        b.data[0] = cdrom_bcd_encode((u32)minute);
        b.data[1] = cdrom_bcd_encode((u32)second);
        b.data[2] = cdrom_bcd_encode((u32)frame);
        b.data[3] = 2;
        std::memcpy(b.data + 12, user, CDROM_USER_BYTES);
        b.size = 12 + CDROM_USER_BYTES;
    }
    b.read_pos = 0;
    std::memcpy(cd.last_sector, b.data, sizeof cd.last_sector);
    cd.last_length = b.size;
    note_burst();
    ++cd.events;
}

void sector_time(void) {
    const bool pending = cd.irq_flags != 0;
    const bool dma_waiting = pending && dma_cdrom_channel_waiting();
    const bool delivered = cdrom_deliver_sector(cd.head_minute, cd.head_second, cd.head_frame);
    cdrom_advance_head();
    if (pending) {
        // The guest has not taken the last interrupt: the sector becomes
        // current, and its INT1 waits unless a transfer is draining it.
        if (delivered) {
            cd.current_buffer = cd.newest_buffer;
            if (!dma_waiting) {
                if (cd.read_held) ++cd.held_replaced;
                else ++cd.held_interrupts;
                cd.read_held = 1;
                cd.held_stat = cd.stat;
                cd.held_buffer = (i32)cd.newest_buffer;
            }
        }
    } else if (cd.xa_end_pending) {
        cd.xa_end_pending = 0;
        cdrom_response_clear();
        cdrom_response_push(cd.stat);
        cdrom_raise(CD_INT_DATA_END);
    } else if (delivered) {
        // A sector still held (acknowledged too late for its INT1 to go out
        // before this one) is older than this one: it gives way, or the
        // guest would see it after its successor.
        if (cd.read_held) {
            ++cd.held_replaced;
            cdrom_drop_held();
        }
        cdrom_response_clear();
        cdrom_response_push(cd.stat);
        cd.current_buffer = cd.newest_buffer;
        cdrom_raise(CD_INT_DATA_READY);
    }
    if (!cd.reading) return;   // an end of file with auto-pause stopped it
    cd.catchup_accumulator = 0;
    const i32 period = cdrom_read_period(false);
    const s64 next = (s64)cd.read_delay + period;
    cd.read_delay = (next == 0 || next > INT_MAX) ? period : (i32)next;
    cd.read_deadline = cdrom_now() + (u64)std::max(cd.read_delay, 0);
}

// Step 6 of the advance: the read's countdown, with the waits that keep a
// sped-up read from running ahead of the guest.
void read_progress(u32 elapsed) {
    if (cd.route_active && cdrom_consumer_waiting()) return;
    if (!cd.xa_streaming && !(cd.mode & 0x68) && cd.active_divisor != 1 && cdrom_consumer_waiting()) {
        if (cd.catchup_accumulator < real_period()) {
            if (cd.catchup_accumulator == 0) ++cd.catchup_pauses;
            cd.catchup_accumulator = (i32)std::min<s64>((s64)cd.catchup_accumulator + elapsed, INT_MAX);
            cd.catchup_cycles += elapsed;
            return;
        }
    }
    cd.read_delay = (i32)std::max<s64>((s64)cd.read_delay - elapsed, INT_MIN);
    if (cd.read_delay <= 0) sector_time();
}

void end_notice(i32* pending) {
    if (!*pending || cd.irq_flags) return;
    *pending = 0;
    cdrom_response_clear();
    cdrom_response_push(cd.stat);
    cdrom_raise(CD_INT_DATA_END);
}

bool bisect_trace_on(void) { return runtime_switches.cd_bisect_trace; }

void bisect_trace(i32 first_delay) {
    const u64 now = cdrom_now();
    const i32 to_signal = cd.irq_deadline > now ? (i32)std::min<u64>(cd.irq_deadline - now, 0x7FFFFFFF) : 0;
    std::fprintf(stderr,
                 "corvane: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 (unsigned long long)now, clock_get_vblank_elapsed(), first_delay, cd.mode, cd.active_divisor,
                 cd.read_command, cdrom_head_lba(), cd.head_minute, cd.head_second, cd.head_frame, cd.irq_flags,
                 to_signal);
}

// True when some step of the advance may have work: the idle drive costs a
// few loads and compares.
bool advance_has_work(void) {
    return cd.lid_notice_pending | cd.lid_open | (cd.irq_flags && !cd.irq_raised) | cd.second_pending |
           cd.command_busy | (cd.held_deadline != 0) | cd.reading | cd.cdda_playing | cd.cdda_end_pending |
           cd.xa_end_pending;
}

}  // namespace

void cdrom_advance(u32 elapsed) {
    if (!advance_has_work()) return;
    cdrom_lid_step();
    cdrom_try_signal();
    cdrom_try_second_response();
    cdrom_try_queued_command();
    cdrom_held_step();
    if (cd.reading) read_progress(elapsed);
    if (cd.cdda_playing) cdrom_play_audio_sectors(elapsed);
    end_notice(&cd.cdda_end_pending);
    end_notice(&cd.xa_end_pending);
    cdrom_lid_step();
    cdrom_try_signal();
}

void cdrom_advance_1ms(void) { cdrom_advance(ONE_MS_CYCLES); }

i32 cdrom_read_period(bool first) {
    const i32 real = first ? 2 * real_period() : real_period();
    if (cd.xa_streaming || (cd.mode & (CD_MODE_XA_ADPCM | CD_MODE_XA_FILTER))) return real;
    if (cd.route_active) {
        const bool known = cd.active_route >= 0 && cd.active_route < cd.route_count;
        const i32 rate = known ? std::max(cd.routes[cd.active_route].rate, 1) : ROUTE_FALLBACK_RATE;
        return std::max(CDROM_FRAME_CYCLES / rate, CDROM_MIN_DELAY);
    }
    return cdrom_scaled_delay(real);
}

i32 cdrom_scaled_delay(i32 real) {
    if (cd.active_divisor > 0) return std::max(real / cd.active_divisor, CDROM_MIN_DELAY);
    return std::max(CDROM_FRAME_CYCLES / std::max(cd.instant_budget, 1), CDROM_MIN_DELAY);
}

void cdrom_start_read(u8 command) {
    cdrom_stop_cd_audio();
    cdrom_empty_buffers();
    cd.request &= (u8)~CD_REQUEST_WANT_DATA;
    cdrom_drop_held();
    if (cd.mode & CD_MODE_XA_ADPCM) {
        cdrom_reset_xa_decoder();
        cd.xa_streaming = 0;
        cdaudio_reset_ring();
    }
    cd.setloc_pending = 0;
    cd.head_minute = cd.setloc_minute;
    cd.head_second = cd.setloc_second;
    cd.head_frame = cd.setloc_frame;
    cd.read_command = command;
    const i32 first = cdrom_read_period(true);
    cd.read_delay = first;
    cd.read_deadline = cdrom_now() + (u64)first;
    cd.catchup_accumulator = 0;
    cd.reading = 1;
    cd.stat |= CD_STAT_READING;
    trace_device_event_value(TRACE_KIND_ENQ, TRACE_CODE_READ_ARM, first);
    if (bisect_trace_on()) bisect_trace(first);
}

bool cdrom_deliver_sector(i32 minute, i32 second, i32 frame) {
    const i32 lba = cdrom_msf_to_lba(minute, second, frame);
    u8 raw[CDROM_RAW_BYTES];
    const u8* user = raw + 24;
    bool raw_ok = false;
    if (cdrom_has_disc()) raw_ok = cdrom_read_raw_sector(cd.image, lba, raw, sizeof raw);
    if (!raw_ok) {
        if (!cdrom_has_disc() || !cdrom_read_user_sector(cd.image, lba, raw + 24, CDROM_USER_BYTES))
            std::memset(raw + 24, 0, CDROM_USER_BYTES);
    }
    const u8 header_mode = raw_ok ? raw[15] : 0;
    const u8 file = header_mode == 2 ? raw[16] : 0, channel = header_mode == 2 ? raw[17] : 0;
    const u8 submode = header_mode == 2 ? raw[18] : 0, coding = header_mode == 2 ? raw[19] : 0;
    const bool realtime_audio = header_mode == 2 && (submode & SUBMODE_AUDIO_REALTIME) == SUBMODE_AUDIO_REALTIME;
    const bool filtered = cd.mode & CD_MODE_XA_FILTER;

    bool decoded = false;
    if (realtime_audio && (cd.mode & CD_MODE_XA_ADPCM) && !cd.mute && (!filtered || filter_matches(file, channel)) &&
        decodable_coding(coding)) {
        cdrom_decode_xa_sector(raw, file, channel, coding);
        decoded = true;
    }
    // Real-time audio under the filter never reaches the data buffers.
    const bool delivered = !decoded && !(realtime_audio && filtered);
    if ((submode & SUBMODE_AUDIO_EOF) == SUBMODE_AUDIO_EOF && (!filtered || filter_matches(file, channel))) {
        cd.xa_end_pending = 1;
        if (cd.mode & CD_MODE_AUTO_PAUSE) cdrom_stop_reading();
    }
    if (delivered) {
        fill_buffer(minute, second, frame, raw, raw_ok, user);
    } else {
        std::memcpy(cd.last_sector, user, CDROM_USER_BYTES);
        std::memset(cd.last_sector + CDROM_USER_BYTES, 0, sizeof cd.last_sector - CDROM_USER_BYTES);
        cd.last_length = CDROM_USER_BYTES;
    }
    cd.last_lba = lba;
    cd.last_frame = (i32)clock_get_frame_count();
    cd.last_mode = cd.mode;
    cd.last_raw_ok = raw_ok;
    cd.last_header_mode = header_mode;
    cd.last_file = file;
    cd.last_channel = channel;
    cd.last_submode = submode;
    cd.last_coding = coding;
    return delivered;
}

void cdrom_stop_reading(void) {
    cd.reading = 0;
    cd.read_command = 0;
    cd.read_delay = 0;
    cd.read_deadline = 0;
    cdrom_drop_held();
}

void cdrom_drop_held(void) {
    cd.read_held = 0;
    cd.held_stat = 0;
    cd.held_deadline = 0;
}

void cdrom_advance_head(void) {
    if (++cd.head_frame < 75) return;
    cd.head_frame = 0;
    if (++cd.head_second < 60) return;
    cd.head_second = 0;
    ++cd.head_minute;
}

void cdrom_empty_buffers(void) {
    for (CdromSectorBuffer& b : cd.buffers) {
        b.size = 0;
        b.read_pos = 0;
    }
    cd.current_buffer = 0;
    cd.newest_buffer = 0;
}
