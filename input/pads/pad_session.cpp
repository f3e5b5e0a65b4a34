/*
 * Holds one table of callbacks for pad input, filled with stubs that do nothing until another is
 * installed, so callers can call through an entry without a null check.
 */
#include "input/pads/pad_session.h"

namespace {
void no_apply(u32, const HostPadFrame*) {}
bool no_mash(u16*) { return false; }
void no_note(u32, u16, u8, u8, u8, u8, u8) {}
bool off() { return false; }
u32 no_line() { return 0; }
void no_consumer_log(u32, u32, u16) {}
void no_bisect_log(const char*, u32, int, int, int, int, int, int, int) {}

// The initialisers go by position and must follow the field order of PadSessionOps. A new field
// needs a stub here and a fill line in the install function, or a null pointer could be called.
const PadSessionOps k_empty = {no_apply, no_mash, no_note, off, no_line, no_consumer_log, off, no_bisect_log};
PadSessionOps s_ops = k_empty;

template <typename F>
void fill(F& entry, F fallback) {
    if (!entry) entry = fallback;
}
}  // namespace

void input_pad_session_install(const PadSessionOps* ops) {
    s_ops = ops ? *ops : k_empty;
    fill(s_ops.apply_pad_record, k_empty.apply_pad_record);
    fill(s_ops.mash_pad, k_empty.mash_pad);
    fill(s_ops.note_pad_input, k_empty.note_pad_input);
    fill(s_ops.start_consumer_enabled, k_empty.start_consumer_enabled);
    fill(s_ops.start_consumer_next, k_empty.start_consumer_next);
    fill(s_ops.start_consumer_log, k_empty.start_consumer_log);
    fill(s_ops.start_bisect_enabled, k_empty.start_bisect_enabled);
    fill(s_ops.start_bisect_log, k_empty.start_bisect_log);
}

const PadSessionOps& input_pad_session() { return s_ops; }
