// CD-ROM drive: CD audio play. One raw sector (588 stereo frames of
// little-endian s16, left first) is played every 451,584 cycles, always at
// single speed, into the SPU's CD audio ring; with report mode on, every
// tenth sector of a second also tells the guest where play is (INT1). At
// the end of its track play stops with INT4, or runs on into the next
// audio track unless auto-pause is set.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "disc_audio/cdrom/cdrom_disc.h"
#include "disc_audio/cdrom/cdrom_state.h"

namespace {

CdromState& cd = g_cdrom;

constexpr int FRAMES_PER_SECTOR = 588;
constexpr int MAX_SECTORS_PER_CALL = 16;   // beyond that the backlog is dropped
constexpr u8 RELATIVE_MARK = 0x80;         // second byte of a relative position

// The LBA where the track being played ends (0 = unknown).
i32 track_end(void) {
    const i32 count = cdrom_track_count(cd.image);
    if (cd.cdda_track > 0 && cd.cdda_track < count) return cdrom_track_first_lba(cd.image, cd.cdda_track + 1);
    return cdrom_leadout_lba(cd.image);
}

// False when play stopped at the end of its track.
bool continue_past_end(void) {
    const i32 end = track_end();
    if (end != 0 && cd.cdda_lba < end) return true;
    const i32 count = cdrom_track_count(cd.image);
    if ((cd.mode & CD_MODE_AUTO_PAUSE) || cd.cdda_track >= count || !cdrom_track_is_audio(cd.image, cd.cdda_track + 1)) {
        cd.cdda_playing = 0;
        cd.cdda_track = 0;
        cd.cdda_accumulator = 0;
        cd.stat &= (u8)~CD_STAT_PLAYING;
        cd.cdda_end_pending = 1;
        if (cd.irq_flags == 0) {
            cd.cdda_end_pending = 0;
            cdrom_response_clear();
            cdrom_response_push(cd.stat);
            cdrom_raise(CD_INT_DATA_END);
        }
        return false;
    }
    ++cd.cdda_track;
    return true;
}

// The largest left-channel magnitude of a sector, at most 0x7FFF.
u16 left_peak(const u32* frames) {
    i32 peak = 0;
    for (int i = 0; i < FRAMES_PER_SECTOR; ++i) peak = std::max(peak, std::abs((i32)(s16)(frames[i] & 0xFFFF)));
    return (u16)std::min(peak, 0x7FFF);
}

// Every tenth sector of a second: track, index, then the absolute and the
// relative position in turn, and the sector's peak.
void report(const u32* frames) {
    const i32 a = std::max(cd.cdda_lba, -150) + 150;
    if (!(cd.mode & CD_MODE_REPORT) || cd.irq_flags || (a % 75) % 10 != 0) return;
    const i32 start = cdrom_track_start_lba(cd.image, cd.cdda_track);
    u8 msf[3];
    const bool absolute = ((a % 75) / 10) % 2 == 0;
    if (absolute) {
        cdrom_count_to_bcd_msf(a, msf);
    } else {
        cdrom_count_to_bcd_msf(std::abs(cd.cdda_lba - start), msf);
        msf[1] |= RELATIVE_MARK;
    }
    const u16 peak = left_peak(frames);
    cdrom_response_clear();
    const u8 bytes[8] = {cd.stat, cdrom_bcd_encode((u32)std::clamp(cd.cdda_track, 0, 99)),
                         (u8)(cd.cdda_lba >= start ? 1 : 0), msf[0], msf[1], msf[2], (u8)peak, (u8)(peak >> 8)};
    for (u8 b : bytes) cdrom_response_push(b);
    cdrom_raise(CD_INT_DATA_READY);
}

void play_one_sector(void) {
    u8 raw[CDROM_RAW_BYTES];
    u32 frames[FRAMES_PER_SECTOR];
    if (!cdrom_read_audio_sector(cd.image, cd.cdda_lba, raw, sizeof raw)) std::memset(raw, 0, sizeof raw);
    for (int i = 0; i < FRAMES_PER_SECTOR; ++i)
        frames[i] = (u32)raw[4 * i] | ((u32)raw[4 * i + 1] << 8) | ((u32)raw[4 * i + 2] << 16) |
                    ((u32)raw[4 * i + 3] << 24);
    report(frames);
    if (cd.mute) std::memset(frames, 0, sizeof frames);
    cdrom_push_audio(frames, FRAMES_PER_SECTOR);
}

}  // namespace

void cdrom_play_audio_sectors(u32 elapsed) {
    cd.cdda_accumulator = (i32)std::max<s64>((s64)cd.cdda_accumulator - elapsed, -0x7FFFFFFF);
    for (int done = 0; cd.cdda_accumulator <= 0; ++done) {
        if (done == MAX_SECTORS_PER_CALL) {
            cd.cdda_accumulator = CDROM_SINGLE_SPEED_PERIOD;   // drop the backlog
            return;
        }
        play_one_sector();
        ++cd.cdda_sectors;
        cd.cdda_accumulator += CDROM_SINGLE_SPEED_PERIOD;   // single speed whatever the mode
        ++cd.cdda_lba;
        if (!continue_past_end()) return;
    }
}
