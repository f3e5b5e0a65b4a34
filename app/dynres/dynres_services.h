// What the dynamic-resolution set-up and feed call outside themselves, as
// one table: the host (clock, pacing, window, display, boot point, fast
// mode, level switch), the guest devices, the OpenGL renderer and the
// presenter with its two controllers. The defaults are the real services;
// tests install recording fakes.
#pragma once
#include "platform/types.h"

struct DynresCostController;
struct DynresCostParams;
struct DynresCostSample;
struct DynresLoadController;
struct DynresLoadParams;
struct DynresLoadSample;
struct DynresPresentTiming;
struct DynresSwitchStats;
struct GpuDisplayInfo;
struct RenderCostStats;
struct RenderThreadStats;

struct DynresHostServices {
    // Host
    bool (*gl_started)();
    u64 (*counter)();                 // performance counter, ticks
    u64 (*frequency)();               // ticks per second
    double (*pacer_interval_ms)();
    i32 (*display_height)();          // primary display's mode height; 0 unknown
    void (*window_pixels)(i32* width, i32* height);   // 0 x 0 without a window
    bool (*fast_mode)();
    bool (*boot_point_reached)();
    void (*apply_level)(int level);
    // Guest devices
    i32 (*display_info)(GpuDisplayInfo* out);
    bool (*mdec_recently_active)(u32 n);
    bool (*autocompile_running)();
    // Renderer and presenter
    i32 (*get_level)();
    i32 (*request_level)(i32 level);
    void (*switch_stats)(DynresSwitchStats* out);
    void (*present_timing)(DynresPresentTiming* out);
    i32 (*set_cost_timing)(i32 on);
    void (*cost_stats)(RenderCostStats* out);
    bool (*render_thread_mode)();
    void (*ring_stats)(RenderThreadStats* out);
    void (*framegen_timing)(u64* generated, u64* timed_frames, u64* timed_ns);
    void (*framegen_pause)(i32 kind, double seconds);
    // Controllers
    void (*load_defaults)(DynresLoadParams* out);
    void (*load_init)(DynresLoadController* c, const DynresLoadParams* p, i32 floor, i32 ceiling, i32 start);
    i32 (*load_update)(DynresLoadController* c, double now, const DynresLoadSample* s);
    void (*load_reset_window)(DynresLoadController* c, double now, double hold_s);
    i32 (*load_force_level)(DynresLoadController* c, i32 level);
    double (*smooth_sample)(DynresLoadController* c, double seconds);
    void (*cost_defaults)(DynresCostParams* out);
    void (*cost_init)(DynresCostController* c, const DynresCostParams* p, i32 floor, i32 ceiling, i32 start);
    i32 (*cost_update)(DynresCostController* c, double now, const DynresCostSample* s);
    void (*cost_reset_window)(DynresCostController* c, double now, double hold_s);
    void (*cost_rearm)(DynresCostController* c);
    i32 (*cost_force_level)(DynresCostController* c, i32 level);
};

const DynresHostServices& dynres_default_services();
// Replaces the table (copied); null restores the defaults.
void dynres_set_services(const DynresHostServices* services);
