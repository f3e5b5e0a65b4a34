// CD-ROM drive: save-state chunk 11.
//
// Payload (little-endian, packed, 4,935 bytes); times are cycles from now:
//     0 u8   index              1 u8  stat            2 u8 request
//     3 u8   irq_enable         4 u8  irq_flags       5 i32 irq_raised
//     9 i32  response_count    13 i32 response_count_at_raise
//    17 i32  until the pending interrupt may be signalled (0: none or due)
//    21 u8[16] parameter FIFO  37 i32 its count
//    41 u8[16] response FIFO   57 i32 read position   61 i32 length
//    65 u8[2340] current sector buffer  2405 i32 read position
//  2409 i32  1 when it has unread bytes (not read back)   2413 i32 size
//  2417 u8[2340] last_sector   4757 i32 last_lba      4761 i32 last_length
//  4765 u8[16] reserved, 0     4781 i32 last_frame (written as 0)
//  4785 u8 x 7 last_mode, last_raw_ok, last_header_mode, last_file,
//              last_channel, last_submode, last_coding
//  4792 u8 x 3 Setloc minute, second, frame       4795 i32 setloc_lba
//  4799 i32  long_seek         4803 i32 reading
//  4807 i32 x 3 head minute, second, frame
//  4819 u8   mode              4820 u8  read_command  4821 i32 read_delay
//  4825 u8 x 3 filter_file, filter_channel, mute
//  4828 i32  cdda_playing      4832 i32 cdda_track    4836 i32 cdda_lba
//  4840 i32  cdda_accumulator  4844 i32 cdda_end_pending
//  4848 i32  xa_end_pending    4852 u64 cdda_sectors
//  4860 i32 x 4 XA history: left s1, s2, right s1, s2
//  4876 u8 x 3 xa_last_file, xa_last_channel, xa_last_coding
//  4879 i32  xa_streaming      4883 i32 active_divisor
//  4887 i32  configured_divisor                       4891 i32 instant_budget
//  4895 u8   second_command    4896 i32 second response pending
//  4900 i32  until it may fire (0: not pending or due)  4904 i32 second_flag
//  4908 u8   queued_command    4909 u8[16] queued parameters
//  4925 i32  queued parameter count                   4929 i32 command_busy
//  4933 u8   read_held         4934 u8  held_stat
//
// Not saved: the other seven sector buffers (unread sectors there are
// lost), catch-up time, the lid's timing, routes and boost, region,
// volumes, the burst record and the image. A load checks every field
// before it touches the drive: FIFO counts and positions, the index,
// flags, interrupt numbers, deadlines, positions and the XA history must
// be values the drive itself can hold.
#include <algorithm>
#include <cstring>

#include "platform/le_bytes.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"

namespace {

constexpr u32 CHUNK_SIZE = 4935;
constexpr i32 MAX_WAIT = 0x7FFFFFFF;
// The longest countdowns the drive sets: a first read delay of two
// single-speed periods, and one sector of CD audio.
constexpr i32 MAX_READ_DELAY = 2 * CDROM_SINGLE_SPEED_PERIOD;
constexpr i32 MAX_CDDA_WAIT = CDROM_SINGLE_SPEED_PERIOD;
// Positions: from the lead-in on, and far below where LBA arithmetic could
// overflow (0xFFFFFF sectors are 62 hours at single speed).
constexpr s64 FIRST_LBA = -150, LAST_LBA = 0xFFFFFF;
constexpr i32 MAX_TRACK = 99;
constexpr i32 MAX_BUDGET = 4096;
constexpr u8 MAX_INTERRUPT = CD_INT_ERROR;

// Sequential little-endian fields at the offsets of the map above.
struct Writer {
    u8* p;
    void u8_(u8 v) { *p++ = v; }
    void i32_(i32 v) { le_put_u32(p, (u32)v), p += 4; }
    void u64_(u64 v) { le_put_u64(p, v), p += 8; }
    void bytes(const void* src, size_t n) { std::memcpy(p, src, n), p += n; }
};

struct Reader {
    const u8* p;
    u8 u8_() { return *p++; }
    i32 i32_() {
        const i32 v = (i32)le_get_u32(p);
        p += 4;
        return v;
    }
    u64 u64_() {
        const u64 v = le_get_u64(p);
        p += 8;
        return v;
    }
    void bytes(void* dst, size_t n) { std::memcpy(dst, p, n), p += n; }
};

i32 wait_until(u64 deadline) {
    const u64 now = cdrom_now();
    return deadline > now ? (i32)std::min<u64>(deadline - now, MAX_WAIT) : 0;
}

// Fields read from a chunk that live elsewhere in the drive once loaded.
struct Loaded {
    i32 irq_wait, second_wait;
    i32 buffer_pos, buffer_size;
    u8 buffer[CDROM_BUFFER_BYTES];
};

CdromState s_next;   // the drive as a chunk would leave it; committed only whole

bool flag(i32 v) { return v == 0 || v == 1; }
bool in(s64 v, s64 lo, s64 hi) { return v >= lo && v <= hi; }
bool position(i32 lba) { return in(lba, FIRST_LBA, LAST_LBA); }

bool valid(const CdromState& n, const Loaded& l) {
    const bool counts = in(n.param_count, 0, CDROM_FIFO_SIZE) && in(n.queued_count, 0, CDROM_FIFO_SIZE) &&
                        in(n.response_len, 0, CDROM_FIFO_SIZE) && in(n.response_pos, 0, n.response_len) &&
                        in(n.last_length, 0, CDROM_BUFFER_BYTES);
    const bool codes = n.index <= 3 && n.irq_enable <= 0x1F && n.irq_flags <= MAX_INTERRUPT &&
                       in(n.cdda_track, 0, MAX_TRACK) && in(n.instant_budget, 1, MAX_BUDGET);
    const bool flags = flag(n.irq_raised) && flag(n.long_seek) && flag(n.reading) && flag(n.mute) &&
                       flag(n.cdda_playing) && flag(n.cdda_end_pending) && flag(n.xa_end_pending) &&
                       flag(n.xa_streaming) && flag(n.second_pending) && flag(n.second_flag) &&
                       flag(n.command_busy) && flag(n.read_held);
    const bool waits = l.irq_wait >= 0 && l.second_wait >= 0 && n.read_delay <= MAX_READ_DELAY &&
                       n.cdda_accumulator <= MAX_CDDA_WAIT;
    const s64 head = ((s64)n.head_minute * 60 + n.head_second) * 75 + n.head_frame - 150;
    const bool places = (n.last_lba == -1 || position(n.last_lba)) && (n.setloc_lba == -1 || position(n.setloc_lba)) &&
                        position(n.cdda_lba) && n.head_minute >= 0 && in(n.head_second, 0, 255) &&
                        in(n.head_frame, 0, 255) && in(head, FIRST_LBA, LAST_LBA);
    bool history = true;
    for (i32 h : n.xa_history) history = history && in(h, -32768, 32767);
    return counts && codes && flags && waits && places && history;
}

void decode(Reader& r, CdromState& n, Loaded& l) {
    n.index = r.u8_();
    n.stat = r.u8_();
    n.request = r.u8_();
    n.irq_enable = r.u8_();
    n.irq_flags = r.u8_();
    n.irq_raised = r.i32_();
    n.response_count = r.i32_();
    n.response_count_at_raise = r.i32_();
    l.irq_wait = r.i32_();
    r.bytes(n.params, CDROM_FIFO_SIZE);
    n.param_count = r.i32_();
    r.bytes(n.response, CDROM_FIFO_SIZE);
    n.response_pos = r.i32_();
    n.response_len = r.i32_();
    r.bytes(l.buffer, CDROM_BUFFER_BYTES);
    l.buffer_pos = r.i32_();
    r.i32_();   // "has unread bytes" follows from position and size
    l.buffer_size = r.i32_();
    r.bytes(n.last_sector, CDROM_BUFFER_BYTES);
    n.last_lba = r.i32_();
    n.last_length = r.i32_();
    r.p += 16;   // reserved
    n.last_frame = r.i32_();
    n.last_mode = r.u8_();
    n.last_raw_ok = r.u8_();
    n.last_header_mode = r.u8_();
    n.last_file = r.u8_();
    n.last_channel = r.u8_();
    n.last_submode = r.u8_();
    n.last_coding = r.u8_();
    n.setloc_minute = r.u8_();
    n.setloc_second = r.u8_();
    n.setloc_frame = r.u8_();
    n.setloc_lba = r.i32_();
    n.long_seek = r.i32_();
    n.reading = r.i32_();
    n.head_minute = r.i32_();
    n.head_second = r.i32_();
    n.head_frame = r.i32_();
    n.mode = r.u8_();
    n.read_command = r.u8_();
    n.read_delay = r.i32_();
    n.filter_file = r.u8_();
    n.filter_channel = r.u8_();
    n.mute = r.u8_();
    n.cdda_playing = r.i32_();
    n.cdda_track = r.i32_();
    n.cdda_lba = r.i32_();
    n.cdda_accumulator = r.i32_();
    n.cdda_end_pending = r.i32_();
    n.xa_end_pending = r.i32_();
    n.cdda_sectors = r.u64_();
    for (i32& h : n.xa_history) h = r.i32_();
    n.xa_last_file = r.u8_();
    n.xa_last_channel = r.u8_();
    n.xa_last_coding = r.u8_();
    n.xa_streaming = r.i32_();
    n.active_divisor = r.i32_();
    n.configured_divisor = r.i32_();
    n.instant_budget = r.i32_();
    n.second_command = r.u8_();
    n.second_pending = r.i32_();
    l.second_wait = r.i32_();
    n.second_flag = r.i32_();
    n.queued_command = r.u8_();
    r.bytes(n.queued_params, CDROM_FIFO_SIZE);
    n.queued_count = r.i32_();
    n.command_busy = r.i32_();
    n.read_held = r.u8_();
    n.held_stat = r.u8_();
}

// What a load derives: the one saved buffer, deadlines from now, the lid.
void settle(CdromState& n, const Loaded& l) {
    const u64 now = cdrom_now();
    for (CdromSectorBuffer& b : n.buffers) b.size = b.read_pos = 0;
    CdromSectorBuffer& b = n.buffers[0];
    std::memcpy(b.data, l.buffer, sizeof b.data);
    b.size = in(l.buffer_size, 0, CDROM_BUFFER_BYTES) ? l.buffer_size : 0;
    b.read_pos = in(l.buffer_pos, 0, b.size) ? l.buffer_pos : 0;
    n.current_buffer = n.newest_buffer = 0;
    n.held_buffer = 0;
    // A held INT1 whose acknowledge already came is re-armed; left without
    // a deadline it would wait for an acknowledge that never comes.
    n.held_deadline = n.read_held && n.irq_flags == 0 ? now + CDROM_HELD_DELAY : 0;
    n.irq_deadline = l.irq_wait > 0 ? now + (u64)l.irq_wait : 0;
    n.second_deadline = n.second_pending ? now + (u64)l.second_wait : 0;
    n.read_deadline = n.reading ? now + (u64)std::max(n.read_delay, 0) : 0;
    n.setloc_pending = 0;
    n.catchup_accumulator = 0;
    n.lid_open = n.shell_latch = n.lid_notice_pending = 0;
    n.lid_close_deadline = 0;
    if (!n.image) return;
    const u8 lid_open_stat = CD_STAT_SHELL_OPEN | CD_STAT_ERROR;
    if ((n.stat & lid_open_stat) == lid_open_stat) {   // saved while the lid was open
        n.lid_close_deadline = now + CDROM_LID_CLOSE_DELAY;
        n.lid_open = 1;
        n.shell_latch = 1;
    } else if (n.stat & CD_STAT_SHELL_OPEN) {
        n.shell_latch = 1;   // Getstat has yet to report the closed lid
    }
}

}  // namespace

u32 cdrom_state_size(void) { return CHUNK_SIZE; }

void cdrom_save_state(u8* out) {
    const CdromState& cd = g_cdrom;
    const CdromSectorBuffer& b = cd.buffers[cd.current_buffer & 7];
    Writer w{out};
    w.u8_(cd.index);
    w.u8_(cd.stat);
    w.u8_(cd.request);
    w.u8_(cd.irq_enable);
    w.u8_(cd.irq_flags);
    w.i32_(cd.irq_raised);
    w.i32_(cd.response_count);
    w.i32_(cd.response_count_at_raise);
    w.i32_(cd.irq_deadline ? wait_until(cd.irq_deadline) : 0);
    w.bytes(cd.params, CDROM_FIFO_SIZE);
    w.i32_(cd.param_count);
    w.bytes(cd.response, CDROM_FIFO_SIZE);
    w.i32_(cd.response_pos);
    w.i32_(cd.response_len);
    w.bytes(b.data, CDROM_BUFFER_BYTES);
    w.i32_(b.read_pos);
    w.i32_(b.size > 0 && b.read_pos < b.size ? 1 : 0);
    w.i32_(b.size);
    w.bytes(cd.last_sector, CDROM_BUFFER_BYTES);
    w.i32_(cd.last_lba);
    w.i32_(cd.last_length);
    std::memset(w.p, 0, 16);   // reserved
    w.p += 16;
    w.i32_(0);                 // last_frame: a host frame number, meaningless in another run
    for (u8 v : {cd.last_mode, cd.last_raw_ok, cd.last_header_mode, cd.last_file, cd.last_channel, cd.last_submode,
                 cd.last_coding, cd.setloc_minute, cd.setloc_second, cd.setloc_frame})
        w.u8_(v);
    w.i32_(cd.setloc_lba);
    w.i32_(cd.long_seek);
    w.i32_(cd.reading);
    w.i32_(cd.head_minute);
    w.i32_(cd.head_second);
    w.i32_(cd.head_frame);
    w.u8_(cd.mode);
    w.u8_(cd.read_command);
    w.i32_(cd.read_delay);
    w.u8_(cd.filter_file);
    w.u8_(cd.filter_channel);
    w.u8_(cd.mute);
    for (i32 v : {cd.cdda_playing, cd.cdda_track, cd.cdda_lba, cd.cdda_accumulator, cd.cdda_end_pending,
                  cd.xa_end_pending})
        w.i32_(v);
    w.u64_(cd.cdda_sectors);
    for (i32 h : cd.xa_history) w.i32_(h);
    w.u8_(cd.xa_last_file);
    w.u8_(cd.xa_last_channel);
    w.u8_(cd.xa_last_coding);
    for (i32 v : {cd.xa_streaming, cd.active_divisor, cd.configured_divisor, cd.instant_budget}) w.i32_(v);
    w.u8_(cd.second_command);
    w.i32_(cd.second_pending);
    w.i32_(cd.second_pending ? wait_until(cd.second_deadline) : 0);
    w.i32_(cd.second_flag);
    w.u8_(cd.queued_command);
    w.bytes(cd.queued_params, CDROM_FIFO_SIZE);
    w.i32_(cd.queued_count);
    w.i32_(cd.command_busy);
    w.u8_(cd.read_held);
    w.u8_(cd.held_stat);
}

bool cdrom_load_state(const u8* data, u32 size) {
    if (!data || size != CHUNK_SIZE) return false;
    s_next = g_cdrom;   // the unsaved parts stay as they are
    static Loaded loaded;
    Reader r{data};
    decode(r, s_next, loaded);
    if (!valid(s_next, loaded)) return false;
    settle(s_next, loaded);
    g_cdrom = s_next;
    return true;
}
