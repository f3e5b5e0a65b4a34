// The self-check's pad side: the input applied each frame is noted while a
// window is recorded and applied again on every replay, and the optional
// generator ("mash") makes that input itself, from a seeded xorshift32.
#include <cstring>

#include "platform/hash_crc32.h"
#include "platform/le_bytes.h"
#include "savestate/pad_record.h"
#include "savestate/selfcheck/selfcheck_internal.h"

namespace {

constexpr u16 MASH_BUTTONS[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                  0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr u16 MASH_START = 0x0008;
constexpr u32 MASH_START_PERCENT = 7;   // Start joins a pick when the roll is this or less

u32 next(u32 x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x ? x : 0xA5A5A5A5u;
}

// A new held word: a few buttons for a few frames, or released for up to two.
void draw(void) {
    u32 d = next(g_sc.seed), s = next(d);
    const u32 k = s % 3;
    u16 held;
    if (d % 100 < g_sc.set.mash_rate) {
        u32 mask = 0;
        for (u32 j = 0; j <= k; ++j) {
            s = next(s);
            mask |= MASH_BUTTONS[s % 12];
        }
        const u32 o = next(s);
        if (o % 100 <= MASH_START_PERCENT) mask |= MASH_START;
        s = next(o);
        g_sc.hold = s % 3 + 1;
        held = (u16)~mask;
    } else {
        held = 0xFFFF;
        g_sc.hold = k;
    }
    g_sc.seed = s;
    if (held != g_sc.held) ++g_sc.edges;
    g_sc.held = held;
}

}  // namespace

void selfcheck_mash_reset(u32 seed) {
    g_sc.held = 0xFFFF;
    g_sc.hold = 0;
    g_sc.boundary_seen = false;
    g_sc.last_boundary = 0;
    g_sc.edges = 0;
    g_sc.seed = seed ? seed : 1;
}

bool rollback_selfcheck_mash_pad(u16* buttons) {
    const int st = g_sc.state;
    if (!g_sc.set.mash || !buttons || st < SC_IDLE || st > SC_RECORD) return false;
    if (!g_sc.boundary_seen || g_sc.last_boundary != g_sc.boundary) {
        g_sc.boundary_seen = true;
        g_sc.last_boundary = g_sc.boundary;
        if (g_sc.hold > 0) --g_sc.hold;
        else draw();
    }
    *buttons = g_sc.held;
    return true;
}

u32 rollback_selfcheck_mash_edges(void) { return g_sc.edges; }

void rollback_selfcheck_note_pad_input(u32 port, u16 buttons, u8 lx, u8 ly, u8 rx, u8 ry, u8 pad_type) {
    if (port >= SELFCHECK_PORTS || (g_sc.state != SC_WAIT_SNAP && g_sc.state != SC_RECORD)) return;
    HostPadFrame& n = g_sc.notes[port];
    n.buttons = buttons;
    n.sticks[0] = lx;
    n.sticks[1] = ly;
    n.sticks[2] = rx;
    n.sticks[3] = ry;
    n.type = pad_type;
    n.valid = 1;
}

// Cleared notes are all zero bytes: no port noted.
void selfcheck_clear_notes(void) {
    for (HostPadFrame& n : g_sc.notes) n = HostPadFrame{0, {0, 0, 0, 0}, 0, 0};
}

// Eight bytes a port: buttons (u16), four sticks, type, valid.
u32 selfcheck_notes_digest(const HostPadFrame notes[SELFCHECK_PORTS]) {
    u8 bytes[8 * SELFCHECK_PORTS];
    for (u32 p = 0; p < SELFCHECK_PORTS; ++p) {
        u8* b = bytes + 8 * p;
        le_put_u16(b, notes[p].buttons);
        std::memcpy(b + 2, notes[p].sticks, 4);
        b[6] = notes[p].type;
        b[7] = notes[p].valid;
    }
    return crc32_compute(bytes, sizeof bytes);
}

void rollback_selfcheck_apply_recorded_input(u32 index) {
    for (u32 p = 0; p < SELFCHECK_PORTS; ++p) {
        HostPadFrame f = g_sc.rec_notes[index][p];
        if (!f.valid) continue;
        if (f.type > 3) f.type = 0;
        netplay_apply_pad_record(p, &f);
    }
}
