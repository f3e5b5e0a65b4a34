// CD-ROM drive: reset and mount, the region GetID reports, and the lid
// (a reinsert opens it, reports it to the guest and closes it two seconds
// later with the same image).
#include <cstring>

#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_disc.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "disc_audio/spu/spu.h"

namespace {

CdromState& cd = g_cdrom;

constexpr u8 LID_OPEN_STAT = CD_STAT_SHELL_OPEN | CD_STAT_ERROR;

void reset_registers(void) {
    cd.active_divisor = 1;
    cd.index = 0;
    cd.request = 0;
    cd.irq_enable = 0x1F;
    cd.irq_flags = 0;
    cd.irq_raised = 0;
    cd.response_count = 0;
    cd.response_count_at_raise = 0;
    cd.irq_deadline = 0;
    cd.param_count = 0;
    cdrom_response_clear();
    std::memset(cd.params, 0, sizeof cd.params);
    std::memset(cd.response, 0, sizeof cd.response);
}

void reset_lid(void) {
    cd.lid_close_deadline = 0;
    cd.lid_open = 0;
    cd.shell_latch = 0;
    cd.lid_notice_pending = 0;
}

void reset_last_sector(void) {
    cd.last_lba = -1;
    cd.last_length = 0;
    cd.last_frame = 0;
    cd.last_mode = cd.last_raw_ok = cd.last_header_mode = 0;
    cd.last_file = cd.last_channel = cd.last_submode = cd.last_coding = 0;
    cd.burst_valid = 0;
    cd.burst_frame = 0;
}

// Reading, CD audio and the XA decoder all stop, with their end notices.
void reset_playback(void) {
    cdrom_stop_reading();
    cdrom_stop_cd_audio();
    cd.cdda_lba = 0;
    cd.cdda_sectors = 0;
    cd.mode = 0;
    cd.filter_file = cd.filter_channel = 0;
    cd.mute = 0;
    cd.xa_end_pending = 0;
    cdrom_reset_xa_decoder();
    cd.xa_streaming = 0;
    cdaudio_reset_ring();
}

void reset_commands(void) {
    cd.second_pending = 0;
    cd.second_flag = 0;
    cd.second_deadline = 0;
    cd.second_command = 0;
    cd.queued_command = 0;
    cd.queued_count = 0;
    cd.command_busy = 0;
    std::memset(cd.queued_params, 0, sizeof cd.queued_params);
    cd.head_minute = cd.head_second = cd.head_frame = 0;
    cd.setloc_minute = cd.setloc_second = cd.setloc_frame = 0;
    cd.setloc_lba = -1;
    cd.setloc_pending = 0;
    cd.long_seek = 0;
}

void reset_routes(void) {
    cd.route_count = 0;
    cd.routes_configured = 0;
    cd.routes_enabled = 0;
    cd.route_armed = 0;
    cd.armed_lba = -1;
    cd.route_active = 0;
    cd.active_route = -1;
    cd.next_entry = 0;
    cd.last_route_lba = -1;
}

}  // namespace

void cdrom_mount_disc(const char* path) {
    for (CdromSectorBuffer& b : cd.buffers) std::memset(&b, 0, sizeof b);
    std::memset(cd.last_sector, 0, sizeof cd.last_sector);
    cd.current_buffer = cd.newest_buffer = 0;
    reset_registers();
    reset_lid();
    reset_last_sector();
    reset_playback();
    reset_commands();
    reset_routes();   // divisor setting, budget, region and volumes stay
    if (path) {
        cdrom_close_disc(cd.image);
        cd.image = cdrom_open_disc(path);
    }
    cd.stat = cd.image ? CD_STAT_MOTOR : CD_STAT_SHELL_OPEN;
}

bool cdrom_has_disc(void) { return cd.image && !cd.lid_open; }

void cdrom_set_region(const char* four) {
    if (!four) return;
    // Four characters; a shorter text is padded with spaces, never read past.
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        ended = ended || four[i] == '\0';
        cd.region[i] = ended ? ' ' : four[i];
    }
}

void cdrom_swap_disc(void) {
    cdrom_stop_reading();
    cdrom_stop_cd_audio();
    cdrom_reset_xa_decoder();
    cd.xa_streaming = 0;
    cdaudio_reset_ring();
    cd.stat = LID_OPEN_STAT;
    cd.lid_close_deadline = cdrom_now() + CDROM_LID_CLOSE_DELAY;
    cd.lid_open = 1;
    cd.shell_latch = 1;
    cd.lid_notice_pending = 1;
    cdrom_lid_notice();
}

void cdrom_close_lid_now(void) {
    cd.lid_close_deadline = 0;
    cd.lid_open = 0;
    cd.shell_latch = 0;
    cd.lid_notice_pending = 0;
    if (cd.reading) cd.read_deadline = cdrom_now() + (u64)(cd.read_delay > 0 ? cd.read_delay : 0);
}

i32 cdrom_get_last_lba(void) { return cd.last_lba; }

void cdrom_lid_notice(void) {
    if (!cd.lid_notice_pending || cd.irq_flags) return;
    cd.stat = LID_OPEN_STAT;
    cdrom_response_clear();
    cdrom_response_push(LID_OPEN_STAT);
    cdrom_response_push(0x08);
    cd.lid_notice_pending = 0;
    cdrom_raise(CD_INT_ERROR);
}

void cdrom_lid_step(void) {
    cdrom_lid_notice();
    // The lid closes by itself once the guest was told it opened; the
    // close raises nothing, the next Getstat shows it.
    if (!cd.lid_notice_pending && cd.lid_open && cdrom_now() >= cd.lid_close_deadline) {
        cd.lid_open = 0;
        cd.lid_close_deadline = 0;
        cd.stat = (u8)((cd.stat & 0x0E) | CD_STAT_SHELL_OPEN | (cd.image ? CD_STAT_MOTOR : 0));
    }
}
