/*
 * Answers the host's screenshot requests from the finished window picture, either with one PNG or
 * with a burst of consecutive presents. present_shots_run is entered once per present and picks
 * the path by the burst length, which is read from the environment on first use. A burst collects
 * raw pictures in s_shots and encodes them when it ends, so no PNG is written between its
 * presents. Each request taken from the host is completed once, with success or failure, unless a
 * reset drops the burst.
 */
#include "present/shots/present_shots.h"

#include "platform/env.h"
#include "present/host/present_host.h"
#include "present/png_write.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
// Bounds the memory of a burst, which holds raw pictures: 240 frames of 1280 x 720 x 3 bytes are
// about 664 MB.
constexpr i32 k_max_burst = 240;

// A null rgb marks an entry with no picture; kind and flips mean something only beside a picture.
struct BurstFrame {
    std::unique_ptr<u8[]> rgb;   // bottom row first, as read
    char kind;
    u64 flips;
};

struct ShotState {
    bool read = false;
    bool generated_only = false;
    i32 burst = 0;
    std::vector<BurstFrame> frames;   // `burst` entries while a burst can run
    char base[512] = {};
    i32 width = 0, height = 0;        // the window at the burst's start
    i32 count = 0;                    // frames taken
} s_shots;

void read_settings() {
    if (s_shots.read) return;
    s_shots.read = true;
    const std::string g = env_get_or("PSX_PRESENT_SHOT_GENERATED", "");
    s_shots.generated_only = !g.empty() && g[0] != '0';
    const std::string b = env_get_or("PSX_PRESENT_SHOT_BURST", "");
    // Text without a leading number gives 0, which means single shots.
    const long n = std::strtol(b.c_str(), nullptr, 10);
    s_shots.burst = n < 0 ? 0 : n > k_max_burst ? k_max_burst : (i32)n;
    if (s_shots.burst > 0) {
        try {
            s_shots.frames.resize((size_t)s_shots.burst);
        } catch (const std::bad_alloc&) {
            // Without room for the entries, requests are served as single shots.
            s_shots.burst = 0;
        }
    }
}

// Null stands for every failure alike: an empty window, no reader, no memory or a failed read.
std::unique_ptr<u8[]> read_window(i32 w, i32 h, PresentShotReader read) {
    if (w < 1 || h < 1 || !read) return nullptr;
    std::unique_ptr<u8[]> rgb(new (std::nothrow) u8[(size_t)w * h * 3]);
    if (rgb && !read(rgb.get(), w, h)) rgb.reset();
    return rgb;
}

// The read-back is bottom row first; a PNG is top row first.
bool write_flipped(const char* path, const u8* rgb, i32 w, i32 h) {
    const size_t row = (size_t)w * 3;
    std::unique_ptr<u8[]> top_first(new (std::nothrow) u8[row * h]);
    if (!top_first) return false;
    for (i32 y = 0; y < h; ++y) std::memcpy(top_first.get() + (size_t)y * row, rgb + (size_t)(h - 1 - y) * row, row);
    return png_write_rgb_file(path, top_first.get(), (u32)w, (u32)h);
}

void single_shot(i32 w, i32 h, const PresentShotFrame& frame, PresentShotReader read) {
    // Waiting for a generated frame only makes sense while generation runs;
    // otherwise the request would wait for ever.
    if (s_shots.generated_only && frame.generation_running && !frame.generated) return;
    char path[512];
    // Taking the request comes after the test above, so a request that must wait stays pending
    // with the host. Once taken, it has to be completed, whatever the read or the write does.
    if (!present_host_take_screenshot_request(path, (i32)sizeof path)) return;
    const std::unique_ptr<u8[]> rgb = read_window(w, h, read);
    present_host_complete_screenshot(rgb && write_flipped(path, rgb.get(), w, h));
}

// Needs count below burst. The count moves on only after a good read, so a failed frame leaves its
// entry empty.
bool take_frame(i32 w, i32 h, const PresentShotFrame& frame, PresentShotReader read) {
    BurstFrame& f = s_shots.frames[(size_t)s_shots.count];
    f.rgb = read_window(w, h, read);
    if (!f.rgb) return false;
    f.kind = frame.generated ? 'g' : 'r';
    f.flips = frame.flips;
    ++s_shots.count;
    return true;
}

void end_burst() {
    bool ok = true;
    // Runs over the full length, not just the frames taken: a burst of 10 ended after 4 writes
    // four files and is reported as failed.
    for (i32 i = 0; i < s_shots.burst; ++i) {
        BurstFrame& f = s_shots.frames[(size_t)i];
        if (!f.rgb) {
            ok = false;
            continue;
        }
        char name[600];
        // Frame 3 with base "shot", kind g and 120 flips becomes shot_03_g_f120.png. The longest
        // base, 511 characters, leaves room for the longest suffix, 32.
        std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_shots.base, i, f.kind, (unsigned long long)f.flips);
        if (!write_flipped(name, f.rgb.get(), s_shots.width, s_shots.height)) ok = false;
        // Frees the picture and marks the entry empty; otherwise a later, shorter burst would
        // write it again.
        f.rgb.reset();
    }
    s_shots.count = 0;
    present_host_complete_screenshot(ok);
}
}  // namespace

i32 present_shots_burst_length() {
    read_settings();
    return s_shots.burst;
}

bool present_shots_generated_only() {
    read_settings();
    return s_shots.generated_only;
}

void present_shots_run(i32 w, i32 h, const PresentShotFrame& frame, PresentShotReader read) {
    read_settings();
    if (s_shots.burst == 0) {
        single_shot(w, h, frame, read);
        return;
    }
    // A count of 0 means no burst is running. While one runs, no new request is taken, so it waits
    // for the end.
    if (s_shots.count == 0) {
        char path[512];
        if (!present_host_take_screenshot_request(path, (i32)sizeof path)) return;
        // All files are written with this one size, so every later frame must match it.
        s_shots.width = w, s_shots.height = h;
        std::snprintf(s_shots.base, sizeof s_shots.base, "%s", path);
        if (!take_frame(w, h, frame, read)) {
            present_host_complete_screenshot(false);
            return;
        }
    } else if (w != s_shots.width || h != s_shots.height || !take_frame(w, h, frame, read)) {
        end_burst();   // a resize or a failed read ends the burst with what it has
        return;
    }
    if (s_shots.count >= s_shots.burst) end_burst();
}

void present_shots_reset() { s_shots = ShotState{}; }
