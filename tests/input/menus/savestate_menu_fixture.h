// Save-state menu tests: the event fixture's hidden window, fake clock and
// virtual gamepads, a recording fake of the save-state service that serves
// a known 640x480 menu image and records requests, a delay hook that steps
// the fake clock by the loop's pace and runs the test's script once per
// poll cycle, and SDL's software renderer over a surface to draw on.
#pragma once
#include "input/menus/menu_overlay.h"
#include "input/menus/savestate_menu_host.h"
#include "input/menus/savestate_menu_loop.h"
#include "tests/input/menus/menu_events_fixture.h"

#include <cstdlib>
#include <functional>
#include <set>

namespace input_test {

struct FakeSaveStates {
    bool open = false;
    i32 slot = 0;
    std::vector<i32> slots_shown;   // every slot the menu image was set to
    std::vector<u32> image;         // the menu image, served while open
    i32 image_w = 640, image_h = 480;
    std::vector<std::string> requests;   // "save N", "load N"
    i32 answer = 1;                      // what a request returns
    std::set<i32> filled;                // slots holding a state
    bool blocked = false, allowed = true, rewind_overlay = false;
    i32 hotkey = 2040;   // Back + RB
    bool opengl = false;
    i32 opengl_presents = 0, sw_presents = 0;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* last_frame = nullptr;
    SDL_Rect last_src{}, last_dst{};
};
inline FakeSaveStates s_fake;

inline i32 fake_set_open(bool open, i32 slot) {
    s_fake.open = open;
    s_fake.slot = slot < 0 ? 0 : slot > 11 ? 11 : slot;
    s_fake.slots_shown.push_back(s_fake.slot);
    return s_fake.slot;
}
inline bool fake_render(const u32** pixels, i32* w, i32* h) {
    if (!s_fake.open) return false;
    *pixels = s_fake.image.data();
    *w = s_fake.image_w;
    *h = s_fake.image_h;
    return true;
}
inline i32 fake_request(const char* kind, i32 slot) {
    s_fake.requests.push_back(std::string(kind) + " " + std::to_string(slot));
    return s_fake.answer;
}
inline const SaveStateMenuHostOps k_fake_ops = {
    [] { return s_fake.open; },
    fake_render,
    [](i32 slot) { return fake_request("save", slot); },
    [](i32 slot) { return fake_request("load", slot); },
    [](i32 slot) { return s_fake.filled.count(slot) != 0; },
    [] { return s_fake.blocked; },
    [] { return s_fake.allowed; },
    nullptr,   // no notice image
    [] { return s_fake.rewind_overlay; },
    [] { return s_fake.hotkey; },
    [] { return s_fake.opengl; },
    [] { ++s_fake.opengl_presents; },
    [] {
        if (s_fake.renderer) ++s_fake.sw_presents;
        return s_fake.renderer;
    },
    [](SDL_Texture** t, SDL_Rect* src, SDL_Rect* dst) {
        if (!s_fake.last_frame) return false;
        *t = s_fake.last_frame;
        *src = s_fake.last_src;
        *dst = s_fake.last_dst;
        return true;
    },
};

// The script of a loop run: called at each poll cycle's delay with the
// cycle number (0 first), after the clock has moved on.
inline std::function<void(int)> s_script;
inline int s_cycles = 0;
inline std::vector<u32> s_delays;
inline void scripted_delay(u32 ms) {
    s_delays.push_back(ms);
    const int cycle = s_cycles++;
    if (s_script) s_script(cycle);
    s_ticks += ms;
    if (s_cycles > 2000 && menu_savestate_state()->open) {   // a broken close must not hang the suite
        ADD_FAILURE() << "the menu never closed";
        menu_savestate_close(false);
    }
}

// A surface with SDL's software renderer on it; pixels read as 0xAARRGGBB.
struct Canvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    Canvas(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~Canvas() {
        menu_release_overlay_textures();   // before the renderer they belong to goes
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    void clear(u8 r, u8 g, u8 b) {
        SDL_SetRenderDrawColor(renderer, r, g, b, 255);
        SDL_RenderClear(renderer);
    }
    u32 at(int x, int y) const { return ((const u32*)((const u8*)surface->pixels + (size_t)y * surface->pitch))[x]; }
};

// A pixel within `tolerance` of r, g, b per channel.
inline testing::AssertionResult near_rgb(u32 got, int r, int g, int b, int tolerance = 3) {
    const int gr = (int)(got >> 16 & 0xFF), gg = (int)(got >> 8 & 0xFF), gb = (int)(got & 0xFF);
    if (std::abs(gr - r) <= tolerance && std::abs(gg - g) <= tolerance && std::abs(gb - b) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got (" << gr << "," << gg << "," << gb << ") want (" << r << "," << g << ","
                                       << b << ")";
}

class SaveStateMenu : public HostEvents {
  protected:
    void SetUp() override {
        HostEvents::SetUp();
        s_fake = FakeSaveStates{};
        s_fake.image.assign((size_t)640 * 480, 0x800000FFu);   // half-transparent blue
        menu_savestate_install_host(&k_fake_ops);
        MenuHostOps menu_ops = menu_host();
        menu_ops.savestate_menu_set_open = fake_set_open;
        menu_install_host(&menu_ops);
        InputHostOps ops = input_host();
        ops.delay_ms = scripted_delay;
        input_host_install(&ops);
        s_script = nullptr;
        s_cycles = 0;
        s_delays.clear();
        input_release_clear();
        crash_set_freeze_watch_paused(0);
    }
    void TearDown() override {
        s_script = nullptr;
        menu_savestate_install_host(nullptr);
        menu_release_overlay_textures();
        input_release_clear();
        HostEvents::TearDown();
    }

    // Opens the menu as the gamepad hotkey does (no opening key) on `slot`.
    void open_on(i32 slot) {
        menu_savestate_state()->slot = slot;
        menu_savestate_open(0);
        s_fake.slots_shown.clear();
    }
    // Queues a key-down (or key-up) for the loop to drain.
    void queue_key(i32 keycode, u16 mods = 0, bool repeat = false, bool up = false) {
        SDL_Event e{};
        e.type = up ? SDL_KEYUP : SDL_KEYDOWN;
        e.key.state = up ? SDL_RELEASED : SDL_PRESSED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = keycode;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
        e.key.keysym.mod = mods;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // Runs the loop; `script` sees each poll cycle.
    void run(std::function<void(int)> script) {
        s_cycles = 0;
        s_delays.clear();
        s_script = std::move(script);
        menu_run_savestate_menu();
        s_script = nullptr;
    }
    // Runs one poll cycle of the loop, then closes the menu quietly if it
    // is still open; whether it was.
    bool run_one_cycle() {
        bool open = false;
        run([&](int) {
            open = menu_savestate_state()->open;
            if (open) menu_savestate_close(false);
        });
        return open;
    }
};

}  // namespace input_test
