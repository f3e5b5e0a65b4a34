// CD-ROM drive: the controller commands with their first responses, the
// second responses that follow after a delay, and the BCD position forms.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "diag/trace.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_disc.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "disc_audio/spu/spu.h"

namespace {

// Runs controller commands against the shared g_cdrom state. cdrom_execute_command copies the
// parameters aside, empties the response and lets run pick a handler, which changes the drive
// state, pushes its reply bytes and raises an interrupt. Commands that finish later also arm a
// deadline through arm_second; cdrom_fire_second_response then builds the completing reply from
// the command stored there. There is one such slot, so a new command or a new arming replaces what
// was waiting.
CdromState& cd = g_cdrom;

// Command bytes.
enum : u8 {
    CMD_GETSTAT = 0x01, CMD_SETLOC = 0x02, CMD_PLAY = 0x03, CMD_READN = 0x06, CMD_MOTOR_ON = 0x07,
    CMD_STOP = 0x08, CMD_PAUSE = 0x09, CMD_INIT = 0x0A, CMD_MUTE = 0x0B, CMD_DEMUTE = 0x0C,
    CMD_SETFILTER = 0x0D, CMD_SETMODE = 0x0E, CMD_GETPARAM = 0x0F, CMD_GETLOC_L = 0x10,
    CMD_GETLOC_P = 0x11, CMD_GET_TN = 0x13, CMD_GET_TD = 0x14, CMD_SEEK_L = 0x15, CMD_SEEK_P = 0x16,
    CMD_TEST = 0x19, CMD_GET_ID = 0x1A, CMD_READS = 0x1B, CMD_READ_TOC = 0x1E,
};

// Delays of second responses, in cycles.
constexpr i32 SHORT_DELAY = 30000;                 // MotorOn, Stop
constexpr i32 INIT_DELAY = 131072;
constexpr i32 GET_ID_DELAY = 33868;
constexpr i32 READ_TOC_DELAY = 30000000;
constexpr i32 LONG_SEEK_DELAY = 1806336;
constexpr i32 SHORT_SEEK_DELAY = 2048;
constexpr i32 IDLE_PAUSE_DELAY = 5000;
constexpr i32 LONG_SEEK_SECTORS = 17;              // a Setloc this far away seeks long

constexpr u8 TRACE_CODE_COMMAND = 17;

// The parameters of the command being run (copied aside before it runs).
u8 s_param[CDROM_FIFO_SIZE];
// Handlers test this count before they read s_param: the whole FIFO is copied, so bytes past the
// count are leftovers.
i32 s_param_count;

void answer(u8 interrupt, std::initializer_list<u8> bytes) {
    for (u8 b : bytes) cdrom_response_push(b);
    cdrom_raise(interrupt);
}
void answer_stat(void) { answer(CD_INT_ACKNOWLEDGE, {cd.stat}); }
// The extra status bits go into the reply byte only. cd.stat keeps its value, so a later Getstat
// does not show the error.
void error(std::initializer_list<u8> extra, u8 stat_bits = CD_STAT_ERROR) {
    cdrom_response_push(cd.stat | stat_bits);
    for (u8 b : extra) cdrom_response_push(b);
    cdrom_raise(CD_INT_ERROR);
}

// The deadline is an absolute time. A negative delay counts as 0, since its cast to u64 would
// otherwise be a huge number.
void arm_second(u8 command, i32 delay) {
    cd.second_command = command;
    cd.second_pending = 1;
    cd.second_flag = 1;
    cd.second_deadline = cdrom_now() + (u64)std::max(delay, 0);
}

void empty_cd_audio_ring(void) { cdaudio_reset_ring(); }

// Stop, Pause, Init and seeks silence every audio source and end the read.
void quiesce(void) {
    // Stopping CD audio here also clears the playing bit and drops an end-of-track notice that is
    // still waiting.
    cdrom_stop_reading();
    cdrom_stop_cd_audio();
    cdrom_reset_xa_decoder();
    cd.xa_streaming = 0;
    empty_cd_audio_ring();
}

i32 short_delay(void) { return cd.xa_streaming ? SHORT_DELAY : cdrom_scaled_delay(SHORT_DELAY); }

// The delay grows with the head's position. For sector 4500 it is 42596 + 1124584 = 1167180 cycles
// at double speed and twice that, 2334360, at single speed.
i32 pause_delay(void) {
    i32 p;
    if (cd.reading) p = cdrom_head_lba();
    else if (cd.stat & (CD_STAT_PLAYING | CD_STAT_READING)) p = cd.last_lba;
    else return IDLE_PAUSE_DELAY;
    // The product needs 64 bits: it would overflow an i32 from sector 50416 on. A position of -1,
    // meaning no sector yet, counts as 0.
    const s64 d = (s64)std::max(p, 0) * 42596 / 4500 + 1124584;
    return (i32)std::min<s64>((cd.mode & CD_MODE_DOUBLE_SPEED) ? d : d * 2, 0x7FFFFFFF);
}

void cmd_getstat(void) {
    cd.stat |= cdrom_has_disc() ? CD_STAT_MOTOR : CD_STAT_SHELL_OPEN;
    // Answering comes before the latch is cleared below, so this reply still carries the shell bit
    // and the next one does not.
    answer_stat();
    // The guest sees "shell open" exactly once after the lid closed.
    if (!cd.lid_open && cd.shell_latch) {
        cd.shell_latch = 0;
        cd.stat &= (u8)~CD_STAT_SHELL_OPEN;
    }
}

void cmd_setloc(void) {
    if (s_param_count >= 3) {
        // The old position must be taken before the Setloc fields are overwritten. With no last
        // sector, the previous Setloc target stands in for it.
        const i32 reference = cd.last_lba != -1 ? cd.last_lba
                                                : cdrom_msf_to_lba(cd.setloc_minute, cd.setloc_second, cd.setloc_frame);
        cd.setloc_minute = cdrom_bcd_decode(s_param[0]);
        cd.setloc_second = cdrom_bcd_decode(s_param[1]);
        cd.setloc_frame = cdrom_bcd_decode(s_param[2]);
        cd.setloc_lba = cdrom_msf_to_lba(cd.setloc_minute, cd.setloc_second, cd.setloc_frame);
        cd.setloc_pending = 1;
        // Distance counts in both directions: from sector 1000, targets 1017 and 983 seek long,
        // while 1016 and 984 seek short.
        cd.long_seek = std::abs(cd.setloc_lba - reference) >= LONG_SEEK_SECTORS ? 1 : 0;
        cdrom_route_track(cd.setloc_lba);
    }
    answer_stat();
}

void cmd_read(u8 command) {
    if (!cdrom_has_disc()) return error({});
    // A running read restarts only when a Setloc is pending for a place other than the head's. A
    // target equal to the head's position just uses up the Setloc.
    if (cd.reading && !(cd.setloc_pending && cdrom_head_lba() != cd.setloc_lba)) {
        cd.setloc_pending = 0;   // the read goes on undisturbed
        return answer_stat();
    }
    cdrom_start_read(command);
    answer_stat();
}

// Track to play: explicit from the parameter, else the one holding the
// Setloc target. 0 when there is nothing to play.
i32 play_track(bool* explicit_track, i32* start) {
    DiscImage* image = cd.image;
    // Track number 0 is treated like a missing parameter.
    if (s_param_count >= 1 && s_param[0] != 0) {
        *explicit_track = true;
        // The number is BCD, so 0x12 means track 12. It is not checked against the disc here;
        // cmd_play does that.
        const i32 track = cdrom_bcd_decode(s_param[0]);
        *start = cdrom_track_start_lba(image, track);
        return track;
    }
    *explicit_track = false;
    // A setloc_lba of -1 means no Setloc since the reset; the position is then built from the
    // stored time and held at 0 or above.
    const i32 p = cd.setloc_lba != -1
                      ? cd.setloc_lba
                      : std::max(cdrom_msf_to_lba(cd.setloc_minute, cd.setloc_second, cd.setloc_frame), 0);
    const i32 n = cdrom_track_count(image);
    if (n <= 0 || p < cdrom_track_first_lba(image, 1)) return 0;
    // Walks up to the last track whose region begins at or before p. With regions at 0, 1000 and
    // 5000, sector 3000 gives track 2, and anything from 5000 on gives track 3.
    i32 t = 1;
    while (t < n && p >= cdrom_track_first_lba(image, t + 1)) ++t;
    *start = p;
    return t;
}

void cmd_play(void) {
    if (!cdrom_has_disc()) return error({});
    bool explicit_track = false;
    i32 start = 0;
    const i32 track = play_track(&explicit_track, &start);
    const bool playable = track >= 1 && track <= cdrom_track_count(cd.image) && cdrom_track_is_audio(cd.image, track);
    // Only a track named by the guest is refused, before any state changes. An unplayable position
    // is still acknowledged with the playing bit, but no new play is set up.
    if (!playable && explicit_track) return error({0x10});
    cdrom_stop_reading();
    cd.cdda_end_pending = 0;
    if (playable) {
        empty_cd_audio_ring();
        cd.cdda_playing = 1;
        cd.cdda_track = track;
        cd.cdda_lba = start;
        cd.cdda_accumulator = CDROM_SINGLE_SPEED_PERIOD;   // the first sector plays one period later
    }
    // The mask keeps bits 0, 2, 3 and 4, so the other activity bits give way to playing.
    cd.stat = (u8)((cd.stat & 0x1D) | CD_STAT_PLAYING | CD_STAT_MOTOR);
    answer_stat();
}

void cmd_motor_on(void) {
    // A motor that already runs is an error, and no second response is armed.
    if (cd.stat & CD_STAT_MOTOR) return error({0x20});
    answer_stat();
    arm_second(CMD_MOTOR_ON, short_delay());
}

void cmd_stop(void) {
    quiesce();
    // Clears the top three bits only. Bit 1 stays set in this first reply if it was, and is
    // cleared by the 0x1D mask when the stop completes.
    cd.stat &= 0x1F;
    answer_stat();
    arm_second(CMD_STOP, short_delay());
}

void cmd_pause(void) {
    const i32 delay = pause_delay();   // from the position before the read ends
    quiesce();
    cd.stat &= 0x5F;
    answer_stat();
    arm_second(CMD_PAUSE, delay);
}

void cmd_init(void) {
    quiesce();
    cd.stat = cdrom_has_disc() ? CD_STAT_MOTOR : CD_STAT_SHELL_OPEN;
    answer_stat();
    arm_second(CMD_INIT, INIT_DELAY);
}

void cmd_setfilter(void) {
    if (s_param_count >= 2) {
        cd.filter_file = s_param[0];
        cd.filter_channel = s_param[1];
        // ADPCM decoding builds on earlier samples, so history from the old channel must not run
        // into the new one.
        cdrom_reset_xa_decoder();
        cd.xa_streaming = 0;
    }
    answer_stat();
}

void cmd_setmode(void) {
    if (s_param_count >= 1) {
        cd.mode = s_param[0];
        // Switching XA off drops the decoder state and the sound already queued; a mode that keeps
        // the bit set leaves both alone.
        if (!(cd.mode & CD_MODE_XA_ADPCM)) {
            cdrom_reset_xa_decoder();
            cd.xa_streaming = 0;
            empty_cd_audio_ring();
        }
    }
    answer_stat();
}

void cmd_getloc_l(void) {
    u8 msf[3];
    cdrom_lba_to_bcd_msf(cd.last_lba != -1 ? cd.last_lba : cdrom_head_lba(), msf);
    // A stored header mode of 0 is reported as 2.
    answer(CD_INT_ACKNOWLEDGE, {msf[0], msf[1], msf[2], cd.last_header_mode ? cd.last_header_mode : (u8)2,
                                cd.last_file, cd.last_channel, cd.last_submode, cd.last_coding});
}

void cmd_getloc_p(void) {
    // Without CD audio the head is reported as track 1, measured from sector 0.
    i32 track = 1, p = cdrom_head_lba(), start = 0;
    if (cd.cdda_playing) {
        track = cd.cdda_track;
        p = cd.cdda_lba;
        start = cdrom_track_start_lba(cd.image, track);
    }
    u8 rel[3], abs[3];
    // The relative time has no 150-sector offset, the absolute one has. At sector 1000 of a track
    // starting at 850 they are 00:02:00 and 00:15:25. Before the track's start the relative time
    // stays at zero.
    cdrom_count_to_bcd_msf(std::max(p - start, 0), rel);
    cdrom_lba_to_bcd_msf(p, abs);
    answer(CD_INT_ACKNOWLEDGE,
           {cdrom_bcd_encode((u32)std::clamp(track, 0, 99)), 0x01, rel[0], rel[1], rel[2], abs[0], abs[1], abs[2]});
}

void cmd_get_tn(void) {
    const i32 last = std::max(cdrom_track_count(cd.image), 1);
    // The count is capped at 99, the most two BCD digits can hold.
    answer(CD_INT_ACKNOWLEDGE, {cd.stat, 0x01, cdrom_bcd_encode((u32)std::min(last, 99))});
}

void cmd_get_td(void) {
    if (!cdrom_has_disc()) return error({0x80});
    i32 lba;
    // Track 0, 0xAA and a missing parameter all ask for the lead-out.
    if (s_param_count < 1 || s_param[0] == 0 || s_param[0] == 0xAA) lba = cdrom_leadout_lba(cd.image);
    else lba = cdrom_track_start_lba(cd.image, cdrom_bcd_decode(s_param[0]));
    u8 msf[3];
    cdrom_lba_to_bcd_msf(lba, msf);
    // The frame part is dropped, so the guest gets the start rounded down to a whole second.
    answer(CD_INT_ACKNOWLEDGE, {cd.stat, msf[0], msf[1]});
}

void cmd_seek(u8 command) {
    if (!cdrom_has_disc()) return error({}, CD_STAT_ERROR | CD_STAT_SEEK_ERROR);
    quiesce();
    // The head moves to the target at once; only the completing response waits for the seek time.
    cd.head_minute = cd.setloc_minute;
    cd.head_second = cd.setloc_second;
    cd.head_frame = cd.setloc_frame;
    cd.stat = (u8)((cd.stat & 0x3F) | CD_STAT_SEEKING);
    answer_stat();
    // long_seek comes from the last Setloc and is cleared on completion, so a repeated seek
    // without a new Setloc is short.
    arm_second(command, cdrom_scaled_delay(cd.long_seek ? LONG_SEEK_DELAY : SHORT_SEEK_DELAY));
}

void cmd_test(void) {
    if (s_param_count >= 1 && s_param[0] == 0x20) return answer(CD_INT_ACKNOWLEDGE, {0x94, 0x09, 0x19, 0xC0});
    answer_stat();
}

void run(u8 command) {
    switch (command) {
    case CMD_GETSTAT: return cmd_getstat();
    case CMD_SETLOC: return cmd_setloc();
    case CMD_PLAY: return cmd_play();
    case CMD_READN:
    case CMD_READS: return cmd_read(command);
    case CMD_MOTOR_ON: return cmd_motor_on();
    case CMD_STOP: return cmd_stop();
    case CMD_PAUSE: return cmd_pause();
    case CMD_INIT: return cmd_init();
    // Mute only zeroes samples on their way to the SPU; the play position and the reports go on.
    case CMD_MUTE: cd.mute = 1; return answer_stat();
    case CMD_DEMUTE: cd.mute = 0; return answer_stat();
    case CMD_SETFILTER: return cmd_setfilter();
    case CMD_SETMODE: return cmd_setmode();
    case CMD_GETPARAM:
        return answer(CD_INT_ACKNOWLEDGE, {cd.stat, cd.mode, 0x00, cd.filter_file, cd.filter_channel});
    case CMD_GETLOC_L: return cmd_getloc_l();
    case CMD_GETLOC_P: return cmd_getloc_p();
    case CMD_GET_TN: return cmd_get_tn();
    case CMD_GET_TD: return cmd_get_td();
    case CMD_SEEK_L:
    case CMD_SEEK_P: return cmd_seek(command);
    case CMD_TEST: return cmd_test();
    case CMD_GET_ID: answer_stat(); return arm_second(CMD_GET_ID, GET_ID_DELAY);
    case CMD_READ_TOC: answer_stat(); return arm_second(CMD_READ_TOC, READ_TOC_DELAY);
    default: return error({});   // one byte: stat with the error bit
    }
}

}  // namespace

// The count must not be negative. 4500 sectors make a minute and 75 a second: 12345 gives 2
// minutes, 44 seconds and 45 frames, stored as 0x02, 0x44, 0x45. Minutes wrap at 100.
void cdrom_count_to_bcd_msf(i32 a, u8 out[3]) {
    out[0] = cdrom_bcd_encode((u32)(a / 4500) % 100);
    out[1] = cdrom_bcd_encode((u32)(a % 4500) / 75);
    out[2] = cdrom_bcd_encode((u32)(a % 75));
}

// Disc time runs 150 sectors ahead of the LBA, so LBA 0 is 00:02:00. Anything below -150 becomes
// zero.
void cdrom_lba_to_bcd_msf(i32 lba, u8 out[3]) { cdrom_count_to_bcd_msf(std::max(lba + 150, 0), out); }

void cdrom_execute_command(u8 command) {
    ++cd.events;
    trace_device_event_value(TRACE_KIND_ENQ, TRACE_CODE_COMMAND, command);
    cd.second_pending = 0;   // a new command cancels a pending second response
    s_param_count = std::clamp(cd.param_count, 0, CDROM_FIFO_SIZE);
    std::memcpy(s_param, cd.params, sizeof s_param);
    cdrom_response_clear();
    run(command);
    // Cleared after the run so the next command does not inherit these parameters.
    cd.param_count = 0;
    cdrom_try_signal();
}

void cdrom_fire_second_response(void) {
    cd.second_pending = 0;
    cdrom_response_clear();
    switch (cd.second_command) {
    case CMD_MOTOR_ON: cd.stat |= CD_STAT_MOTOR; return answer(CD_INT_COMPLETE, {cd.stat});
    case CMD_STOP: cd.stat &= 0x1D; return answer(CD_INT_COMPLETE, {cd.stat});
    case CMD_PAUSE: cd.stat &= 0xDF; return answer(CD_INT_COMPLETE, {cd.stat});
    case CMD_INIT:
    case CMD_READ_TOC: return answer(CD_INT_COMPLETE, {cd.stat});
    case CMD_SEEK_L:
    case CMD_SEEK_P:
        // Swaps the seeking bit for the reading bit in the status; no read is started here.
        cd.stat = (u8)((cd.stat & 0x9F) | CD_STAT_READING);
        cd.long_seek = 0;
        cd.setloc_pending = 0;
        return answer(CD_INT_COMPLETE, {cd.stat});
    case CMD_GET_ID:
        // The error bit is put in the reply alone and is not kept in cd.stat.
        if (!cdrom_has_disc()) return answer(CD_INT_ERROR, {(u8)(cd.stat | CD_STAT_ID_ERROR), 0x80});
        return answer(CD_INT_COMPLETE, {cd.stat, 0x00, 0x20, 0x00, (u8)cd.region[0], (u8)cd.region[1],
                                        (u8)cd.region[2], (u8)cd.region[3]});
    case CMD_READN:
    case CMD_READS:   // only a restored state can hold this
        if (!cd.reading) return;
        {
            const bool delivered = cdrom_deliver_sector(cd.head_minute, cd.head_second, cd.head_frame);
            // The head moves on even when the sector was not delivered, so a skipped sector is not
            // tried again.
            cdrom_advance_head();
            if (!delivered) return;
            // The guest's buffer is switched before the interrupt is raised, so its handler finds
            // the new sector.
            cd.current_buffer = cd.newest_buffer;
            answer(CD_INT_DATA_READY, {cd.stat});
        }
        return;
    default: return;
    }
}

// Clearing cdda_end_pending keeps a play stopped on purpose from reporting an end of track
// afterwards.
void cdrom_stop_cd_audio(void) {
    cd.cdda_playing = 0;
    cd.cdda_track = 0;
    cd.cdda_accumulator = 0;
    cd.cdda_end_pending = 0;
    cd.stat &= (u8)~CD_STAT_PLAYING;
}

void cdrom_reset_xa_decoder(void) {
    std::memset(cd.xa_history, 0, sizeof cd.xa_history);
    cd.xa_last_file = cd.xa_last_channel = cd.xa_last_coding = 0xFF;
}
