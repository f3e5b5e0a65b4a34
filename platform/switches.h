// Runtime switches: every PSX_* settings variable the runtime acts on while
// the guest runs, read once from the settings store (platform/env.h) into
// one record. The program reads it at start-up, after the port ini has been
// applied to the store; until then (and in programs that never read it)
// every field holds its default. Nothing reads the environment on a hot
// path: modules read the record. Tests set its fields directly, or set a
// variable and read the record again.
//
// Each field: the variable, its default, and how its value is read.
#pragma once
#include <string>

#include "platform/types.h"

// The native compile tier's switches, which its boot applies once (numbers
// read like strtoul with base 0, text after the number ignored).
struct NativeTierSwitches {
    bool image_warm = true;        // PSX_OVERLAY_IMAGE_WARM: off when it starts with '0', 'n' or 'N'
    std::string native_block;      // PSX_NATIVE_BLOCK: addresses split by tabs, spaces and commas
    bool native_off = false;       // PSX_OVERLAY_NATIVE_OFF: on when set, not empty and not starting with '0'
    bool irq_suppress = false;     // PSX_OVERLAY_IRQ_SUPPRESS: the same
    bool irq_ratelimit_set = false;   // PSX_OVERLAY_IRQ_RATELIMIT: set and not empty ...
    u32 irq_ratelimit = 0;            //   ... its number
    bool irq_budget_set = false;   // PSX_OVERLAY_IRQ_BUDGET: set and not empty ...
    u32 irq_budget = 0;            //   ... its number
    bool irq_no_cdrom = false;     // PSX_OVERLAY_IRQ_NO_CDROM: on when set, not empty and not starting with '0'
    bool irq_defer_cdrom = false;  // PSX_OVERLAY_IRQ_DEFER_CDROM: the same
    bool irq_post_pump = false;    // PSX_OVERLAY_IRQ_POST_PUMP: the same
    bool diff = false;             // PSX_OVERLAY_DIFF: the same
    bool diff_addr_set = false;    // PSX_OVERLAY_DIFF_ADDR: set and not empty ...
    u32 diff_addr = 0;             //   ... its number
    bool unit_defer = true;        // PSX_OVERLAY_UNIT_DEFER: off when it starts with '0', 'n' or 'N'
};

struct RuntimeSwitches {
    // Timing.
    bool load_delay = true;                // PSX_LOAD_DELAY: off when it starts with '0' (loads then charge nothing)
    bool mmio_wait = true;                 // PSX_MMIO_WAIT: off when it starts with '0' (device register waits)
    i32 poll_proof = 0;                    // PSX_POLL_PROOF: atoi; extra cycles of RAM loads (<= 0 none)
    bool event_step_conservative = false;  // PSX_EVENT_STEP_CONSERVATIVE: on when it starts with '1'
    bool spu_sample_events = true;         // PSX_SPU_SAMPLE_EVENTS: off only when exactly "0"
    // Precise slices.
    bool precise_slice = false;            // PSX_PRECISE_SLICE: on only when exactly "1"
    bool precise_always = false;           // PSX_PRECISE_ALWAYS: on when it starts with '1'
    i32 precise_margin = 0;                // PSX_PRECISE_MARGIN: atoi (<= 0 none)
    // Dispatch and the interpreter.
    bool dirty_entry_poll = true;          // PSX_DIRTY_ENTRY_POLL: off when it starts with '0'
    i32 recursion_limit = 256;             // PSX_RECURSION_LIMIT: atoi, at least 32
    bool fail_fast_unknown_dispatch = true;   // PSX_FAIL_FAST_UNKNOWN_DISPATCH: off when it starts with '0'
    bool mixed_owner = true;               // PSX_MIXED_OWNER: off when it starts with '0'
    i32 mixed_stack_kb = 700;              // PSX_MIXED_STACK_KB: atol when set and not empty, at least 64
    // Boundary probe.
    std::string xprobe_watch;              // PSX_XPROBE_WATCH: hex addresses split by blanks, ',' or ';'
    bool xprobe_watch_set = false;         //   (set at all)
    u32 xprobe_frame_trip = 0;             // PSX_XPROBE_FRAME_TRIP: strtoul base 0; 0 when unset or empty
    u32 xprobe_stk_kb = 0;                 // PSX_XPROBE_STK_KB: the same
    u32 xprobe_warmup = 0;                 // PSX_XPROBE_WARMUP: the same
    // Exception delivery and the scheduler.
    bool defer_switch = true;              // PSX_DEFER_SWITCH: off when it starts with '0'
    bool exc_clear_resume_latch = true;    // PSX_EXC_CLEAR_RESUME_LATCH: atoi != 0 when set and not empty
    i32 same_thread_restore = -1;          // PSX_SAME_THREAD_RESTORE: atoi when set, not empty and -1..3; else -1 (automatic)
    i32 hle_scheduler = -1;                // PSX_HLE_SCHEDULER: -1 unset or empty (the configured default), 0 when "0", else 1
    i32 fiber_stack_kb = 1024;             // PSX_FIBER_STACK_KB: atoi when set and not empty, at least 256
    // Code validity and the kernel window check.
    bool force_interp = false;             // PSX_FORCE_INTERP: on when set, not empty and not starting with '0'
    bool shellwin_interp = false;          // PSX_SHELLWIN_INTERP: the same
    bool kernel_bless = true;              // PSX_KERNEL_BLESS: off when it starts with '0'
    bool kernel_patch_ranges = true;       // PSX_KERNEL_PATCH_RANGES: off when it starts with '0'
    bool card_evcb_protect = false;        // PSX_KIRN_CARD_EVCB_PROTECT: on when it starts with '1'
    // GPU.
    std::string screen;                    // PSX_SCREEN: a screen-colour model name
    bool screen_set = false;               //   (set at all)
    bool pollhack_vblank = false;          // PSX_POLLHACK_VBLANK: on when it starts with '1'
    // Devices and host input.
    bool cd_bisect_trace = false;          // PSX_RB_CD_BISECT: on when set, not empty and not starting with '0'
    bool post_load_probe = false;          // PSX_POST_LOAD_PROBE: on when it starts with '1' (reports the post-load boost)
    bool sio_pad_sync_rx = false;          // PSX_SIO_PAD_SYNC_RX: on when it starts with '1'
    std::string hold_pads;                 // PSX_HOLD_PADS: "w0[,w1]" pad words held (hex); empty: none
    bool dev_input = false;                // PSX_DEV_INPUT: 1, on, yes or true (any case, blanks around ignored)
    std::string fast_forward_speed;        // PSX_FAST_FORWARD_SPEED: as given (the hotkeys read the speed from it)
    bool fps_telemetry = false;            // PSX_FPS_TELEMETRY: on when set, not empty and not starting with '0'
    // The frame pump.
    bool rumble_trace = false;             // PSX_RUMBLE_TRACE: on when set, not empty and not starting with '0'
    bool frame_blend = false;              // PSX_FRAME_BLEND: on when it starts with '1'
    // Frame diagnostics (the pump parses and reports the texts at its first use).
    i32 frame_report_ms = 0;               // PSX_FRAME_REPORT_MS: atoi (below 1 off)
    bool runtime_perf_diag = false;        // PSX_RUNTIME_PERF_DIAG: on when set, not empty and not starting with '0'
    std::string runtime_perf_diag_ms;      // PSX_RUNTIME_PERF_DIAG_MS: as given
    bool runtime_perf_diag_ms_set = false; //   (set at all)
    std::string bench_window;              // PSX_BENCH_WINDOW: as given ("start:end")
    bool bench_window_set = false;         //   (set at all)
    // Start-up overrides of configured settings: -1 unset, else on when the
    // first character is neither '0' nor the end of the text.
    i32 bios_hle = -1;                     // PSX_BIOS_HLE
    i32 bios_hle_keep_intro = -1;          // PSX_BIOS_HLE_KEEP_INTRO
    bool exit_halt = false;
    // Diagnostics and timing models.
    bool fntrace_all = false;              // PSX_FNTRACE_ALL: on when set and not starting with '0'
    bool icache = true;                    // PSX_ICACHE: off when it starts with '0'                // PSX_EXIT_HALT: on when set, not empty and not starting with '0'
    // Translation patches.
    bool xlate_le = false;                 // PSX_XLATE_LE: on when it starts with '1' (redirected text low byte first)
    bool xlate_allow_nul = false;          // PSX_XLATE_ALLOW_NUL: on when it starts with '1' (sources with control bytes)
    // The OpenGL renderer's surface limits, as given (empty when unset; the
    // renderer reads the texts by its own rules, render_gl/surfaces/gl_scale.h).
    bool gl_pbo_upload = false;            // PSX_GL_PBO_UPLOAD: on when set, not empty and not starting with '0'
    std::string gl_max_dim;                // PSX_GL_MAX_DIM: a lower GPU dimension limit
    std::string gl_vram_budget_mb;         // PSX_GL_VRAM_BUDGET_MB: the VRAM surfaces' memory budget
    std::string gl_hires_window;           // PSX_GL_HIRES_WINDOW: the high-resolution window allowed, forced or off
    // The OpenGL renderer's precise-vertex values, as given (empty when
    // unset; the renderer reads them by its own rules, render_gl/draw/gl_pgxp.h).
    std::string pgxp_depth_near;           // PSX_PGXP_DEPTH_NEAR: the smallest depth that is depth-tested
    std::string pgxp_depth_tol;            // PSX_PGXP_DEPTH_TOL: the depth test's relative tolerance
    std::string pgxp_seam_px;              // PSX_PGXP_SEAM_PX: the seam width in output pixels
    std::string pgxp_tri_log;              // PSX_PGXP_TRI_LOG: the triangle log's path
    // The native compile tier (PSX_RUNTIME_PERF_DIAG above counts its hot functions too).
    NativeTierSwitches native_tier;
    bool dynres_timing = false;            // PSX_DYNRES_TIMING: on when set, not empty and not starting with '0'
    // Reprojection's debug views (read when its programs are built).
    i32 rp_debug = 0;                      // PSX_RP_DEBUG: atoi; 1 colours warped cells, 2 colours the kinds
    bool rp_noprev = false;                // PSX_RP_NOPREV: on when set, not empty and not starting with '0'
};

extern RuntimeSwitches runtime_switches;

// Reads every switch from the settings store (defaults for unset ones).
void runtime_switches_read(void);
// The record a store with these contents gives (for tests of the rules).
RuntimeSwitches runtime_switches_from_store(void);
