// Pad records applied to the pad ports, and the two Start-button
// diagnostics (PSX_START_CONSUMER, PSX_START_BISECT) that trace the Start
// bit of every sampled record on standard error, so the timelines of two
// machines can be compared line by line. Emulation thread only.
#include "savestate/pad_record.h"

#include "input/pads/pad.h"
#include "input/pads/pad_session.h"
#include "platform/env.h"
#include "platform/host_clock.h"

#include <cstdio>
#include <string>

namespace {

constexpr u16 START_BIT = 0x0008;   // active low
constexpr u32 CONSUMER_PORTS = 3;

struct StartTrace {
    int bisect = -1, consumer = -1;   // -1 until first asked, then 0 or 1
    u32 bisect_lines = 0, consumer_lines = 0, consumer_frame = 0;
    u32 last_frame[CONSUMER_PORTS] = {};
    u8 last_start[CONSUMER_PORTS] = {};
    u8 seen[CONSUMER_PORTS] = {};
};
StartTrace s_trace;

// On only for exactly "1", decided at the first ask; the announcement is
// written once, when it turns on.
bool switch_on(int* sw, const char* name, const char* announcement) {
    if (*sw < 0) {
        std::string v;
        *sw = env_get(name, &v) && v == "1";
        if (*sw) {
            std::fputs(announcement, stderr);
            std::fflush(stderr);
        }
    }
    return *sw == 1;
}

const char* sample_text(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

}  // namespace

void netplay_apply_pad_record(u32 port, const HostPadFrame* frame) {
    if (port > 1 || !frame) return;
    const u8* s = frame->sticks;
    pad_set_buttons(port, frame->buttons);
    if (frame->type == PAD_TYPE_NEGCON) {
        pad_set_sticks(port, s[0], 0x80, 0x80, 0x80);
        pad_set_negcon_analog(port, s[2], s[3], s[1]);
    } else {
        pad_set_sticks(port, s[0], s[1], s[2], s[3]);
        pad_set_negcon_analog(port, 0, 0, 0);
    }
    pad_request_type(port, frame->type > PAD_TYPE_NEGCON ? PAD_TYPE_DIGITAL : frame->type);
}

bool netplay_start_bisect_enabled(void) {
    return switch_on(&s_trace.bisect, "PSX_START_BISECT",
                     "corvane: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; hold "
                     "Start 1s offline + online; compare streams)\n");
}

bool netplay_start_consumer_enabled(void) {
    return switch_on(&s_trace.consumer, "PSX_START_CONSUMER",
                     "corvane: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; hold "
                     "Start offline + online; compare game-visible timelines)\n");
}

u32 netplay_start_consumer_next(void) { return netplay_start_consumer_enabled() ? ++s_trace.consumer_frame : 0; }

void netplay_start_bisect_log(const char* path, u32 frame, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                              int resim) {
    if (!netplay_start_bisect_enabled()) return;
    ++s_trace.bisect_lines;
    std::fprintf(stderr,
                 "corvane: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 s_trace.bisect_lines, "offline", path ? path : "?", (u32)clock_host_milliseconds(), frame,
                 sample_text(sdl), sample_text(cap), sample_text(deb), sample_text(sio), latch ? 1 : 0, tip_hold ? 1 : 0,
                 resim ? 1 : 0);
    std::fflush(stderr);
}

// One line per port and frame, and only with news: a port's first line, a
// new frame, or a change of Start within the frame already printed.
void netplay_start_consumer_log(u32 port, u32 frame, u16 buttons) {
    if (!netplay_start_consumer_enabled() || port >= CONSUMER_PORTS) return;
    const u8 start = (buttons & START_BIT) ? 0 : 1;
    const char* edge = "-";
    if (s_trace.seen[port]) {
        const bool changed = start != s_trace.last_start[port];
        if (frame == s_trace.last_frame[port] && !changed) return;
        if (changed) edge = start ? "\xE2\x86\x93" : "\xE2\x86\x91";
    }
    ++s_trace.consumer_lines;
    std::fprintf(stderr,
                 "corvane: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u resim=%d\n",
                 s_trace.consumer_lines, "offline", frame, (int)port, start, edge, buttons,
                 (u32)clock_host_milliseconds(), 0);
    std::fflush(stderr);
    s_trace.last_frame[port] = frame;
    s_trace.last_start[port] = start;
    s_trace.seen[port] = 1;
}

void netplay_start_trace_reset(void) { s_trace = StartTrace{}; }

const PadSessionOps& netplay_pad_session_ops(void) {
    static const PadSessionOps ops = {
        netplay_apply_pad_record,      rollback_selfcheck_mash_pad,  rollback_selfcheck_note_pad_input,
        netplay_start_consumer_enabled, netplay_start_consumer_next, netplay_start_consumer_log,
        netplay_start_bisect_enabled,  netplay_start_bisect_log,
    };
    return ops;
}
