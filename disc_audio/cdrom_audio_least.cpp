// Least form of the drive's sound until XA-ADPCM decoding and CD audio
// play exist: an XA sector only starts or continues a stream (the state the
// read timing depends on) and produces no samples; CD audio play keeps its
// position and timing silently and ends at the end of its track.
#include <algorithm>
#include <cstring>

#include "disc_audio/cdrom_disc.h"
#include "disc_audio/cdrom_state.h"

namespace {

CdromState& cd = g_cdrom;

constexpr int MAX_SECTORS_PER_CALL = 16;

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

}  // namespace

void cdrom_decode_xa_sector(const u8*, u8 file, u8 channel, u8 coding) {
    if (!cd.xa_streaming || file != cd.xa_last_file || channel != cd.xa_last_channel || coding != cd.xa_last_coding) {
        std::memset(cd.xa_history, 0, sizeof cd.xa_history);
        cd.xa_last_file = file;
        cd.xa_last_channel = channel;
        cd.xa_last_coding = coding;
    }
    cd.xa_streaming = 1;
}

void cdrom_play_audio_sectors(u32 elapsed) {
    cd.cdda_accumulator = (i32)std::max<s64>((s64)cd.cdda_accumulator - elapsed, -0x7FFFFFFF);
    for (int done = 0; cd.cdda_accumulator <= 0; ++done) {
        if (done == MAX_SECTORS_PER_CALL) {
            cd.cdda_accumulator = CDROM_SINGLE_SPEED_PERIOD;   // drop the backlog
            return;
        }
        ++cd.cdda_sectors;
        cd.cdda_accumulator += CDROM_SINGLE_SPEED_PERIOD;
        ++cd.cdda_lba;
        if (!continue_past_end()) return;
    }
}
