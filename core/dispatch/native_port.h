// What the guest machine asks of the native compile tier: running a native
// overlay function for a guest address, its call depth, the interpreter
// shadow runs that verify native code, what it must hear about stores into
// pages that hold native code, the overlay capture's page records, and the
// overlay loader's freeze, load generation and registered count (the
// rollback self-check freezes loading over its windows).
// The native tier sits above the machine: it installs its port at
// start-up. Until it does (or for entries it leaves null) every call
// answers as if there were no native code and no capture.
#pragma once
#include "platform/types.h"

struct CpuContext;

struct NativeTierPort {
    bool (*call)(CpuContext* ctx, u32 pc);
    bool (*call_from_interpreter)(CpuContext* ctx, u32 pc);
    u32 (*get_call_depth)(void);
    void (*set_call_depth)(u32 depth);
    bool (*fp_log_enabled)(void);
    void (*ring_record)(u32 pc, const CpuContext* before, const CpuContext* after, bool ran);
    u32 (*get_last_range_crc)(u32* out);
    bool (*shadow_request_bail)(void);
    void (*shadow_end_on_longjmp)(void);
    void (*shadow_end_at_switch)(u64 stamp);
    bool (*in_shadow)(void);
    void (*blacklist_self_modified)(u32 physical, u32 width);
    void (*bump_write_generation)(void);
    void (*invalidate_all_candidates)(void);
    bool (*capture_page_has_records)(u32 page);
    void (*capture_clear_page)(u32 page);
    void (*capture_clear_all_pages)(void);
    void (*capture_preserve_before_overwrite)(u32 address, u32 length);
    void (*capture_record_dma_seed)(u32 address, u32 length, const u8* bytes);
    bool (*set_load_freeze)(bool on);
    bool (*get_load_freeze)(void);
    void (*bump_load_generation)(void);
    u32 (*get_registered_count)(void);
};
void native_install_port(const NativeTierPort* port);   // null: none

// Runs a native function for pc; true when it ran (ctx->pc = next PC).
bool native_call(CpuContext* ctx, u32 pc);
bool native_call_from_interpreter(CpuContext* ctx, u32 pc);
u32 native_get_call_depth(void);
void native_set_call_depth(u32 depth);   // the run loop resets it after a long jump
// The call log of the general dispatch.
bool native_fp_log_enabled(void);
void native_ring_record(u32 pc, const CpuContext* before, const CpuContext* after, bool ran);
u32 native_get_last_range_crc(u32* out);
// Shadow runs.
bool native_shadow_request_bail(void);
void native_shadow_end_on_longjmp(void);
void native_shadow_end_at_switch(u64 stamp);
bool native_in_shadow(void);

// Stores into pages that hold native code.
void native_blacklist_self_modified(u32 physical, u32 width);
void native_bump_write_generation(void);
void native_invalidate_all_candidates(void);
// Overlay capture: per-page records of executed code, dropped on the first
// store into the page. capture_pages_armed is nonzero while a port with a
// page query is installed (without one no page has records).
extern u8 capture_pages_armed;
bool capture_page_has_records(u32 page);
void capture_clear_page(u32 page);
void capture_clear_all_pages(void);
// DMA into RAM: the outgoing overlay is snapshotted before it is overwritten,
// and the transferred bytes are remembered as seeds afterwards.
void capture_preserve_before_overwrite(u32 address, u32 length);
void capture_record_dma_seed(u32 address, u32 length, const u8* bytes);
// Overlay loader: the freeze stops loading and activating overlay modules
// (the setter answers the new flag; without a tier nothing is frozen), the
// load generation advances after a state reload, and the number of native
// overlay functions registered (0 without a tier).
bool native_set_load_freeze(bool on);
bool native_get_load_freeze(void);
void native_bump_load_generation(void);
u32 native_get_registered_count(void);
