// Rewind, rollback and the on-screen notice layer as the frame pump, the
// hotkeys, the presenters, the scheduler loop and the safe point call
// them. This system has neither rewind nor rollback nor a notice layer:
// every operation is inert and answers the value that tells its caller
// there is nothing to do. Emulation thread only.
#pragma once
#include "platform/types.h"

struct CpuContext;

// Rollback (the scheduler loop's restart question is
// rollback_take_pending_resume in core/exc/savestate_port.h: no).
void rollback_frame_tick(void);
bool rollback_tip_hold_active(void);   // false: present as usual
u32 rollback_sticky_pc(void);          // 0

// Rewind: the settings are taken and nothing is kept.
void rewind_set_depth(i32 depth);
void rewind_set_interval(i32 interval);
void rewind_set_enabled(bool on);
void rewind_init(u32 bios_id, u32 entry);
void rewind_shutdown(void);
// Stores and answers the title-block flag (start-up clears it).
bool rewind_set_title_blocked(int blocked);
bool rewind_is_title_blocked(void);
bool rewind_is_open(void);               // false
bool rewind_is_overlay_visible(void);    // false
void rewind_poll_input(void);
void rewind_toggle(void);                // the rewind key: nothing happens
void rewind_frame_tick(u64 host_ms);
void rewind_menu_event(i32 kind, i32 a, i32 b, i32 c);
void rewind_on_safe_point(CpuContext* ctx, u32 resume_pc);

// On-screen notices and the performance readout are dropped; there is no
// bottom overlay image (false, null, 0 x 0) and it never slides in.
void host_osd_show_text(const char* text, i32 duration_ms);
void host_osd_set_perf_text(const char* text);
bool host_osd_get_image(const u32** pixels, i32* width, i32* height);
float host_osd_get_slide(void);

// Save-state switches nothing turns on: a game mode that blocks save
// states (start-up clears it), and an armed entry-state file (never).
void savestate_set_blocked_by_game_mode(int blocked);
bool savestate_is_blocked_by_game_mode(void);
void savestate_write_armed_entry_state(CpuContext* ctx);
