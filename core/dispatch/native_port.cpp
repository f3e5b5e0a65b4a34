/*
 * Passes the machine's requests to a table of function pointers and supplies a neutral answer for
 * each empty entry: false, zero or no action. The call depth is the exception, since it falls back
 * to a local counter that can be set and read. Installing a table also refreshes the flag that
 * tells whether pages can have capture records. Each call tests its own entry, so a table may be
 * filled in part.
 */
#include "core/dispatch/native_port.h"

namespace {
NativeTierPort s_port;
u32 s_depth;   // kept here while no native tier tracks it
}  // namespace

u8 capture_pages_armed = 0;

// Copies the table, so the caller's need not stay alive.
void native_install_port(const NativeTierPort* port) {
    s_port = port ? *port : NativeTierPort{};
    // Derived anew on each install, so installing null or a table without the page query disarms
    // it again.
    capture_pages_armed = s_port.capture_page_has_records != nullptr;
}

bool native_call(CpuContext* ctx, u32 pc) { return s_port.call && s_port.call(ctx, pc); }
bool native_call_from_interpreter(CpuContext* ctx, u32 pc) {
    return s_port.call_from_interpreter && s_port.call_from_interpreter(ctx, pc);
}
// Getter and setter each test their own entry, so a port must supply both or neither for a depth
// that was set to read back.
u32 native_get_call_depth(void) { return s_port.get_call_depth ? s_port.get_call_depth() : s_depth; }
void native_set_call_depth(u32 depth) {
    if (s_port.set_call_depth) s_port.set_call_depth(depth);
    else s_depth = depth;
}
bool native_fp_log_enabled(void) { return s_port.fp_log_enabled && s_port.fp_log_enabled(); }
void native_ring_record(u32 pc, const CpuContext* before, const CpuContext* after, bool ran) {
    if (s_port.ring_record) s_port.ring_record(pc, before, after, ran);
}
u32 native_get_last_range_crc(u32* out) {
    if (s_port.get_last_range_crc) return s_port.get_last_range_crc(out);
    // Zeroes the output as well, so the caller does not read an unset value when no tier answers.
    if (out) *out = 0;
    return 0;
}
bool native_shadow_request_bail(void) { return s_port.shadow_request_bail && s_port.shadow_request_bail(); }
void native_shadow_end_on_longjmp(void) {
    if (s_port.shadow_end_on_longjmp) s_port.shadow_end_on_longjmp();
}
void native_shadow_end_at_switch(u64 stamp) {
    if (s_port.shadow_end_at_switch) s_port.shadow_end_at_switch(stamp);
}
bool native_in_shadow(void) { return s_port.in_shadow && s_port.in_shadow(); }
void native_blacklist_self_modified(u32 physical, u32 width) {
    if (s_port.blacklist_self_modified) s_port.blacklist_self_modified(physical, width);
}
void native_bump_write_generation(void) {
    if (s_port.bump_write_generation) s_port.bump_write_generation();
}
void native_invalidate_all_candidates(void) {
    if (s_port.invalidate_all_candidates) s_port.invalidate_all_candidates();
}
bool capture_page_has_records(u32 page) { return s_port.capture_page_has_records && s_port.capture_page_has_records(page); }
void capture_clear_page(u32 page) {
    if (s_port.capture_clear_page) s_port.capture_clear_page(page);
}
void capture_clear_all_pages(void) {
    if (s_port.capture_clear_all_pages) s_port.capture_clear_all_pages();
}
void capture_preserve_before_overwrite(u32 address, u32 length) {
    if (s_port.capture_preserve_before_overwrite) s_port.capture_preserve_before_overwrite(address, length);
}
void capture_record_dma_seed(u32 address, u32 length, const u8* bytes) {
    if (s_port.capture_record_dma_seed) s_port.capture_record_dma_seed(address, length, bytes);
}
// Without a tier even a request to turn the freeze on answers false, so the caller can tell that
// nothing was frozen.
bool native_set_load_freeze(bool on) { return s_port.set_load_freeze && s_port.set_load_freeze(on); }
bool native_get_load_freeze(void) { return s_port.get_load_freeze && s_port.get_load_freeze(); }
void native_bump_load_generation(void) {
    if (s_port.bump_load_generation) s_port.bump_load_generation();
}
u32 native_get_registered_count(void) { return s_port.get_registered_count ? s_port.get_registered_count() : 0; }
