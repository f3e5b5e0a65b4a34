// Aspect-cone sites: an SLT or SLTI whose result 1 makes the game drop an
// object that lies outside its 4:3 view cone. While widening, the object is
// kept when it lies inside the cone widened by the margin, and an object
// seen last time stays while it lies within a hysteresis band beyond that,
// so that objects do not flicker at the edge. Widening must not overfill
// the game's object queues: a guarded site drops an object whose queue is
// nearly full instead.
//
// A visibility cache of 512 slots remembers per (site, object) whether the
// object was kept; slots expire by age instead of being cleared per frame.
#include <algorithm>
#include <iterator>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "gpu/setup/setup.h"
#include "gpu/ws_sites/ws_sites.h"
#include "gpu/ws_sites/ws_sites_internal.h"
#include "gpu/widescreen/ws_state.h"

namespace {

constexpr i32 QUEUES = 3;
constexpr u32 CACHE_SLOTS = 512;
constexpr u32 CACHE_PROBES = 8;
constexpr u32 SLOT_LIFETIME = 120;   // frames a slot stays live

struct ConeSite {
    u32 address, expected;
    i32 cosine;
    u32 object_reg, x_reg, z_reg, y_reg;
    bool queue_guard;
    WsAspectConeCounters counters;
};

struct ConeQueue {
    u32 count_addr;
    i32 capacity;
    u32 type_mask;
};

struct CacheSlot {
    u32 site, object, frame;
    bool visible;
};

struct ConeTable {
    ConeSite sites[WS_SITE_TABLE_CAP];
    i32 count;
    u32 forward_addr, object_type_offset;
    i32 hysteresis_pixels, queue_reserve;
    ConeQueue queues[QUEUES];
    WsAspectConeCounters totals;
    u32 queue_peak[QUEUES];
    CacheSlot cache[CACHE_SLOTS];
    bool cache_used;
};

ConeTable s_cone;

enum Outcome { NOT_WIDENING, PLAIN_ZERO, VISIBLE_UNGUARDED, VISIBLE_MARGIN, KEPT_HYSTERESIS, DROPPED, DROPPED_QUEUE };

void count(ConeSite* site, Outcome o) {
    for (WsAspectConeCounters* c : {&site->counters, &s_cone.totals}) {
        switch (o) {
        case NOT_WIDENING: ++c->not_widening; break;
        case PLAIN_ZERO: ++c->plain_zero; break;
        case VISIBLE_UNGUARDED: ++c->visible_unguarded; break;
        case VISIBLE_MARGIN: ++c->visible_margin; break;
        case KEPT_HYSTERESIS: ++c->kept_hysteresis; break;
        case DROPPED: ++c->dropped; break;
        case DROPPED_QUEUE: ++c->dropped_queue; break;
        }
    }
}

ConeSite* site_at(u32 address) {
    const u32 a = address & WS_PHYS_MASK;
    for (i32 i = 0; i < s_cone.count; ++i)
        if (s_cone.sites[i].address == a) return &s_cone.sites[i];
    return nullptr;
}

void empty_cache() {
    std::fill(std::begin(s_cone.cache), std::end(s_cone.cache), CacheSlot{});
    s_cone.cache_used = false;
}

// The slot of (site, object): its own when one of the eight probed slots
// holds it, else the first that is not live, else the oldest (a new slot
// starts unmarked).
CacheSlot* cache_slot(u32 site, u32 object, u32 now) {
    const u32 start = ((object / 4) * 433u) ^ ((site / 4) * 119u);
    CacheSlot* free_slot = nullptr;
    CacheSlot* oldest = nullptr;
    for (u32 i = 0; i < CACHE_PROBES; ++i) {
        CacheSlot* s = &s_cone.cache[(start + i) % CACHE_SLOTS];
        if (s->site == site && s->object == object) {
            s->frame = now;
            return s;
        }
        const bool live = s->object != 0 && ws_within(s->frame, now, SLOT_LIFETIME);
        if (!live && !free_slot) free_slot = s;
        if (!oldest || now - s->frame > now - oldest->frame) oldest = s;
    }
    CacheSlot* s = free_slot ? free_slot : oldest;
    *s = CacheSlot{site, object, now, false};
    return s;
}

// The guard's verdict on keeping the object: false when its queue is
// (nearly) full, or when there is no object to look at.
bool queue_has_room(u32 object) {
    if (object == 0) return false;
    const u32 type = mem_read8(object + s_cone.object_type_offset);
    if (type > 31) return true;
    for (const ConeQueue& q : s_cone.queues) {
        if (!(q.type_mask & (1u << type))) continue;
        if (q.capacity == 0 || q.count_addr == 0) return true;
        const i32 full_at = s_cone.queue_reserve > q.capacity ? 0 : q.capacity - s_cone.queue_reserve;
        return (i32)mem_read16(q.count_addr) < full_at;
    }
    return true;
}

void note_queue_peaks() {
    for (i32 i = 0; i < QUEUES; ++i) {
        if (s_cone.queues[i].count_addr == 0) continue;
        s_cone.queue_peak[i] = std::max(s_cone.queue_peak[i], mem_read16(s_cone.queues[i].count_addr));
    }
}

}  // namespace

void ws_set_aspect_cone(const u32* addresses, const u32* expected, const u32* cosines, const u32* object_regs,
                        const u32* x_regs, const u32* z_regs, const u32* y_regs, const u8* queue_guards, i32 count,
                        u32 forward_addr, u32 object_type_offset, u32 hysteresis_pixels, u32 queue_reserve,
                        const u32* queue_count_addrs, const i32* queue_capacities, const u32* queue_type_masks) {
    s_cone.count = 0;
    s_cone.totals = {};
    std::fill(std::begin(s_cone.queue_peak), std::end(s_cone.queue_peak), 0u);
    empty_cache();
    const i32 n = addresses && expected ? std::clamp(count, 0, WS_SITE_TABLE_CAP) : 0;
    auto reg = [](const u32* regs, i32 i) { return regs ? regs[i] & 31 : 0u; };
    for (i32 i = 0; i < n; ++i)
        s_cone.sites[i] = ConeSite{addresses[i] & WS_PHYS_MASK,
                                   expected[i],
                                   cosines ? (i32)cosines[i] : 0,
                                   reg(object_regs, i),
                                   reg(x_regs, i),
                                   reg(z_regs, i),
                                   reg(y_regs, i),
                                   queue_guards ? queue_guards[i] != 0 : true,
                                   {}};
    s_cone.count = n;
    s_cone.forward_addr = forward_addr;
    s_cone.object_type_offset = object_type_offset;
    s_cone.hysteresis_pixels = (i32)hysteresis_pixels;
    s_cone.queue_reserve = (i32)queue_reserve;
    for (i32 i = 0; i < QUEUES; ++i)
        s_cone.queues[i] = ConeQueue{queue_count_addrs ? queue_count_addrs[i] : 0,
                                     queue_capacities ? queue_capacities[i] : 0,
                                     queue_type_masks ? queue_type_masks[i] : 0};
    ws_sites_note_loaded(WS_GROUP_ASPECT_CONE, n > 0);
}

i32 ws_aspect_cone_decide(u32 site_address, i32 computed, u32 object, i32 x, i32 z, i32 y) {
    ConeSite* site = site_at(site_address);
    if (!site) return computed;
    ++site->counters.calls;
    ++s_cone.totals.calls;

    const i32 m = ws_get_margin();
    if (m <= 0) {
        count(site, NOT_WIDENING);
        if (s_cone.cache_used) empty_cache();
        return computed;
    }
    s_cone.cache_used = true;
    note_queue_peaks();

    CacheSlot* slot = cache_slot(site->address, object, ws_now());
    if (computed == 0) {
        slot->visible = true;
        count(site, PLAIN_ZERO);
        return 0;
    }

    const u32 fa = s_cone.forward_addr;
    const i32 direction[3] = {(s16)mem_read16(fa), (s16)mem_read16(fa + 2), (s16)mem_read16(fa + 4)};
    const i32 point[3] = {x, z, y};
    const i32 c = site->cosine;
    if (ws_cone_visible(point, direction, c, std::max(m - ws_settings().guard_pixels, 0))) {
        slot->visible = true;
        count(site, VISIBLE_UNGUARDED);
        return 0;
    }
    const bool in_margin = ws_cone_visible(point, direction, c, m) != 0;
    if (in_margin || (slot->visible && ws_cone_visible(point, direction, c, m + s_cone.hysteresis_pixels))) {
        if (site->queue_guard && !queue_has_room(object)) {
            slot->visible = false;
            count(site, DROPPED_QUEUE);
            return 1;
        }
        slot->visible = true;
        count(site, in_margin ? VISIBLE_MARGIN : KEPT_HYSTERESIS);
        return 0;
    }
    slot->visible = false;
    count(site, DROPPED);
    return 1;
}

bool ws_eval_aspect_cone_site(const CpuContext* ctx, u32 address, u32 insn, i32 computed, i32* out) {
    const u32 a = address & WS_PHYS_MASK;
    for (i32 i = 0; i < s_cone.count; ++i) {
        const ConeSite& s = s_cone.sites[i];
        if (s.address != a || (s.expected != 0 && s.expected != insn)) continue;
        const u32* r = ctx->gpr;
        *out = ws_aspect_cone_decide(address, computed, r[s.object_reg], (s16)r[s.x_reg], (s16)r[s.z_reg],
                                     (s16)r[s.y_reg]);
        return true;
    }
    return false;
}

bool ws_get_aspect_cone_counters(i32 site_index, WsAspectConeCounters* out) {
    if (site_index < 0 || site_index >= s_cone.count) return false;
    *out = s_cone.sites[site_index].counters;
    return true;
}

void ws_get_aspect_cone_totals(WsAspectConeCounters* out) { *out = s_cone.totals; }

u32 ws_get_aspect_cone_queue_peak(i32 queue) { return queue >= 0 && queue < QUEUES ? s_cone.queue_peak[queue] : 0; }
