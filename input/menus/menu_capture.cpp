#include "input/menus/menu_capture.h"

#include "input/host/gamepad_sdl.h"
#include "input/host/input_host.h"
#include "input/host/input_player.h"
#include "input/menus/menu_box.h"
#include "input/menus/menu_host.h"

#include <SDL.h>
#include <string>
#include <vector>

namespace {
constexpr u64 k_timeout_ms = 15000;
constexpr u32 k_poll_ms = 10;
constexpr i32 k_axis_threshold = 18000;   // a stick must pass this, not reach it
constexpr int k_button_count = 26;
constexpr int k_axis_count = 6;

// The control held now as a mapping name: the lowest button that is down
// ("a", "back", ...), else the first axis pushed past the threshold with
// its direction ("leftx-", "righttrigger+"); "" when nothing is held.
std::string held_control(SDL_GameController* pad) {
    for (int b = 0; b < k_button_count; ++b) {
        const char* name = gamepad_button(pad, b) ? gamepad_button_name(b) : nullptr;
        if (name) return name;
    }
    for (int a = 0; a < k_axis_count; ++a) {
        const i32 v = gamepad_axis(pad, a);
        const char* name = v > k_axis_threshold || v < -k_axis_threshold ? gamepad_axis_name(a) : nullptr;
        if (name) return std::string(name) + (v < 0 ? "-" : "+");
    }
    return std::string();
}

enum class Poll { Go, Cancel, Quit };

// Drains the host's events. Escape cancels. A window close is put back for
// the frame loop, which ends the program once the menu is gone. Gamepads
// coming and going are kept for the frame loop too (`kept`), so the slots
// are rebound afterwards; everything else is dropped.
Poll drain_events(std::vector<SDL_Event>* kept) {
    Poll state = Poll::Go;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: SDL_PushEvent(&e); return Poll::Quit;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_ESCAPE) state = Poll::Cancel;
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED: kept->push_back(e); break;
        default: break;
        }
    }
    return state;
}

// Polls until an accepted control, or "" on cancel, loss, close or timeout.
std::string wait_for_control(const InputPlayerSlot* slot) {
    const InputHostOps& host = input_host();
    const u64 start = host.ticks_ms();
    std::vector<SDL_Event> kept;
    std::string result;
    bool released = false;
    while (host.ticks_ms() - start < k_timeout_ms) {
        if (drain_events(&kept) != Poll::Go || !gamepad_connected(slot->gamepad)) break;
        std::string held = held_control(slot->gamepad);
        if (held.empty()) {
            released = true;
        } else if (released) {
            result = held;
            break;
        }
        host.delay_ms(k_poll_ms);
    }
    for (SDL_Event& e : kept) SDL_PushEvent(&e);
    return result;
}

void store_binding(const InputPlayerSlot* slot, const char* input, const std::string& control) {
    const MenuHostOps& host = menu_host();
    const std::string key = std::string("map.") + slot->device + "." + input;
    host.ini_set(key.c_str(), control.c_str());
    host.reload_players();
    menu_store_port_settings();
}
}  // namespace

void menu_capture_binding(int player, const char* input) {
    const InputPlayerSlot* slot = input_player_slot(player);
    if (!slot) return;
    const i32 instance = slot->instance_id;
    const std::string ask = std::string("Bind ") + input +
                            ".\nRelease the controller, then click Begin.\nPress the desired button or move a stick. "
                            "Escape cancels. Timeout: 15 seconds.";
    if (menu_show_choice("Map controller button", ask.c_str(), {"Begin", "Cancel"}) != 0) return;

    SDL_Window* window = menu_host().window();
    std::string title;
    if (window) {
        title = SDL_GetWindowTitle(window);
        SDL_SetWindowTitle(window, (std::string("Bind ") + input + " - press button / move stick (Esc cancels)").c_str());
    }
    const std::string control = wait_for_control(slot);
    if (window) SDL_SetWindowTitle(window, title.c_str());

    if (!control.empty() && slot->instance_id == instance) {
        store_binding(slot, input, control);
    } else {
        menu_show_info("No binding saved. The capture was cancelled, timed out, or the controller disconnected.");
    }
}
