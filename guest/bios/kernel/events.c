/* Events: 28-byte blocks in the table the table of tables names; a handle
   is 0xF1000000 | index. */
#include "kernel.h"

static Evcb* event_of(u32 handle) {
    const u32 i = handle & 0xFFFF;
    return i < g_kernel.evcb_count ? &evcb_table()[i] : NULL;
}

u32 deliver_event(u32 class_id, u32 spec) {
    Evcb* e = evcb_table();
    const u32 n = g_kernel.evcb_count;
    for (u32 i = 0; i < n; ++i, ++e) {
        if (e->status != EV_ENABLED || e->class_id != class_id || e->spec != spec) continue;
        if (e->mode == EV_MODE_CALLBACK) {
            if (e->handler) ((void (*)(void))e->handler)();
        } else if (e->mode == EV_MODE_MARK) {
            e->status = EV_OCCURRED;
        }
    }
    return 0;
}

u32 undeliver_event(u32 class_id, u32 spec) {
    Evcb* e = evcb_table();
    const u32 n = g_kernel.evcb_count;
    for (u32 i = 0; i < n; ++i, ++e)
        if (e->status == EV_OCCURRED && e->mode == EV_MODE_MARK && e->class_id == class_id && e->spec == spec)
            e->status = EV_ENABLED;
    return 0;
}

u32 open_event(u32 class_id, u32 spec, u32 mode, u32 handler) {
    Evcb* e = evcb_table();
    const u32 n = g_kernel.evcb_count;
    for (u32 i = 0; i < n; ++i, ++e) {
        if (e->status != EV_FREE) continue;
        e->class_id = class_id;
        e->spec = spec;
        e->mode = mode;
        e->handler = handler;
        e->status = EV_DISABLED;
        return EVENT_HANDLE(i);
    }
    return 0xFFFFFFFFu;
}

u32 close_event(u32 handle) {
    Evcb* e = event_of(handle);
    if (!e) return 0;
    e->status = EV_FREE;
    return 1;
}

u32 test_event(u32 handle) {
    Evcb* e = event_of(handle);
    if (!e || e->status != EV_OCCURRED) return 0;
    e->status = EV_ENABLED;
    return 1;
}

/* Waits until an enabled event in mark mode occurs. A disabled event, or
   one whose handler is called instead of marking it, would never occur:
   those return 0 at once.
   The wait is one load and one branch back to it: a loop of a single
   block polls for interrupts from one place with nothing changing between
   polls, which is the shape the runtime's idle skip recognises (a loop
   that tests two conditions in turn would poll from two places). */
u32 wait_event(u32 handle) {
    volatile Evcb* e = event_of(handle);
    if (!e || e->mode != EV_MODE_MARK) return 0;
    u32 status;
    do status = e->status;
    while (status == EV_ENABLED);
    if (status != EV_OCCURRED) return 0;
    e->status = EV_ENABLED;
    return 1;
}

u32 enable_event(u32 handle) {
    Evcb* e = event_of(handle);
    if (!e) return 0;
    if (e->status != EV_FREE) e->status = EV_ENABLED;
    return 1;
}

u32 disable_event(u32 handle) {
    Evcb* e = event_of(handle);
    if (!e) return 0;
    if (e->status != EV_FREE) e->status = EV_DISABLED;
    return 1;
}

u32 free_evcb_slot(void) {
    Evcb* e = evcb_table();
    for (u32 i = 0; i < g_kernel.evcb_count; ++i)
        if (e[i].status == EV_FREE) return i;
    return 0xFFFFFFFFu;
}
