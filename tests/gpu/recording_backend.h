// A renderer backend and a tracker that record every call as a text line,
// for checking what the GPU asks of its backend. VRAM operations are also
// forwarded to the software backend, so transfers and fills still land.
#pragma once
#include <string>
#include <vector>

#include "gpu/renderer/renderer.h"
#include "gpu/renderer/renderer_tracker.h"

// The shared log of backend calls and tracker events, in call order.
std::vector<std::string>& call_log();
// Lines of the log that start with one of the prefixes (all when empty).
std::vector<std::string> calls_matching(const std::vector<std::string>& prefixes);

// All 43 slots filled (like the render-thread OpenGL instance).
extern const RendererBackend k_recording_full;
// Slots 11, 40, 41 and 42 absent (like the software instance).
extern const RendererBackend k_recording_plain;

// Tracker whose activity and dumping are switched by the test.
extern bool g_fake_tracker_active;
extern bool g_fake_tracker_dump;
extern const RendererTracker k_recording_tracker;
