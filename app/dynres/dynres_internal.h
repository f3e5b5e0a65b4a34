// The host-side dynamic-resolution state shared by its set-up, feed and
// trace files: one static record that set-up resets.
#pragma once
#include "app/dynres/dynres_services.h"
#include "platform/types.h"
#include "present/dynres/dynres.h"
#include "present/dynres/dynres_control.h"

#include <cstdio>

// A level switch that waits to be logged.
struct DynresStep {
    i32 from, to;
    double switch_ms;
    double interval_ms;   // the wall time of the frame that logs it
    bool pending;
};

struct DynresHostState {
    bool enabled;
    DynresLoadController load;
    DynresCostController cost;
    DynresLoadParams load_params;   // initial blocks, for re-initialising
    DynresCostParams cost_params;
    i32 floor, ceiling, forced;     // forced 0: none

    std::FILE* trace;
    double start_s;                 // counter seconds at set-up
    bool render_thread_header;      // written once

    // Previous-frame snapshots
    bool measured;                  // the first feed only takes snapshots
    u64 prev_now;
    DynresPresentTiming prev_present;
    u64 pacer_wait_ticks, prev_pacer_wait_ticks;
    u64 switch_ticks;               // since the last feed
    RenderCostStats prev_cost;
    u64 prev_ring_wait_ns;
    u64 prev_generated, prev_timed_frames, prev_timed_ns;
    double generated_frame_s;       // cost of one generated frame
    double generated_acc_s;         // generated time not yet in a sample
    double cpu_ms_sum, gpu_ms_sum;
    u64 cpu_frames, gpu_frames;
    double cpu_ms_avg, gpu_ms_avg;

    i32 window_w, window_h;
    bool boot_seen;
    bool render_thread;
    double pending_load_hold;       // seconds
    const char* reason;
    u64 last_load_windows, last_cost_windows;
    DynresStep step;
};

DynresHostState& dynres_state();
const DynresHostServices& dynres_services();
double dynres_seconds(u64 ticks);   // by the services' counter frequency

// Trace file (every writer does nothing while it is closed).
void dynres_trace_open(const char* path);
void dynres_trace_close();
void dynres_trace_step(double t, const DynresStep& step);
void dynres_trace_load_row(double t, i32 level, const DynresLoadController& c, const char* decision);
void dynres_trace_cost_row(double t, i32 level, const DynresCostController& c, double cpu_ms, double gpu_ms,
                           const char* decision);
