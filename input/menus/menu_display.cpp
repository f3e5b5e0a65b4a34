// The Display settings menu (F2): resolution preset, screen mode, image
// fit, refresh rate and picture quality, each stored in the port ini.
// Image fit and the preset's aspect are bridged into the settings store at
// once, so the presentation shows them from the next frame; the screen
// mode changes the window at once; everything else applies next launch.
#include "input/menus/menu_box.h"
#include "input/menus/menu_boxes.h"
#include "input/menus/menu_host.h"
#include "input/menus/menu_hotkeys.h"
#include "platform/env.h"

#include <SDL.h>
#include <iterator>
#include <string>

namespace {
// A button and the value it stores.
struct Option {
    const char* button;
    const char* value;
};

void set(const char* key, const char* value) { menu_host().ini_set(key, value); }

// Button i of a box is row i of its table; the last button is Cancel.
struct ResolutionRow {
    const char* button;
    const char* resolution;
    const char* width;
    const char* height;
    const char* aspect;
};
const ResolutionRow k_resolutions[] = {
    {"1080p 16:9", "1080p", "1920", "1080", "16:9"},
    {"1440p 16:9", "1440p", "2560", "1440", "16:9"},
    {"1440p 21:9", "1440p", "3440", "1440", "21:9"},
    {"4K 16:9", "4k", "3840", "2160", "16:9"},
};

void resolution_preset() {
    std::vector<std::string> buttons;
    for (const ResolutionRow& r : k_resolutions) buttons.push_back(r.button);
    buttons.push_back("Cancel");
    const i32 c = menu_show_choice("Resolution preset",
                                   "Choose render resolution and presentation ratio. Applies next launch.", buttons);
    if (c < 0 || c >= (i32)std::size(k_resolutions)) return;
    const ResolutionRow& r = k_resolutions[c];
    set("resolution", r.resolution);
    set("width", r.width);
    set("height", r.height);
    set("aspect", r.aspect);
    menu_host().ini_apply_env();   // the presentation reads the aspect at every present
    menu_save_port_settings(true);
}

void screen_mode() {
    const i32 m = menu_show_choice("Screen mode", "Choose screen mode",
                                   {"Windowed", "Borderless fullscreen", "Exclusive fullscreen", "Cancel"});
    if (m < 0 || m > 2) return;
    const MenuHostOps& host = menu_host();
    if (host.apply_fullscreen_mode(host.window(), m) != 0) {
        menu_show_info(SDL_GetError());
        return;
    }
    // Windowed is kept as 0, which the Fullscreen key takes as borderless.
    menu_set_preferred_fullscreen_mode(m);
    set("fullscreen", std::to_string(m).c_str());
    menu_store_port_settings();
}

// Fill and aspect of each fit; a null aspect leaves the stored one as it was.
struct FitRow {
    const char* fill;
    const char* aspect;
};
const FitRow k_fits[] = {
    {"1", nullptr},
    {"0", "native"},
    {"0", "16:9"},
    {"0", "21:9"},
};

void image_fit() {
    const i32 c = menu_show_choice("Image fit",
                                   "Fill Screen covers the full window and can stretch the picture.\n"
                                   "Aspect fit preserves the selected presentation ratio.\n"
                                   "These choices apply immediately.",
                                   {"Fill Screen", "Original proportions", "Fit 16:9", "Fit 21:9", "Cancel"});
    if (c < 0 || c >= (i32)std::size(k_fits)) return;
    set("fill", k_fits[c].fill);
    if (k_fits[c].aspect) set("aspect", k_fits[c].aspect);
    menu_host().ini_apply_env();
    menu_store_port_settings();
}

const Option k_refresh_rates[] = {
    {"Desktop", "0"}, {"60 Hz", "60"},   {"120 Hz", "120"}, {"144 Hz", "144"},
    {"165 Hz", "165"}, {"180 Hz", "180"}, {"200 Hz", "200"}, {"240 Hz", "240"},
};

void refresh_rate() {
    std::vector<std::string> buttons;
    for (const Option& r : k_refresh_rates) buttons.push_back(r.button);
    buttons.push_back("Cancel");
    const i32 c = menu_show_choice(
        "Refresh rate",
        "Custom rates require exclusive fullscreen. Unsupported modes fall back to desktop refresh. Applies next launch.",
        buttons);
    if (c < 0 || c >= (i32)std::size(k_refresh_rates)) return;
    set("refresh", k_refresh_rates[c].value);
    if (c != 0) set("fullscreen", "2");   // a custom rate needs exclusive fullscreen
    menu_save_port_settings(true);
}

// One picture setting: its key and its options (button text, value).
struct PictureSetting {
    const char* name;
    const char* key;
    Option options[3];
    int count;
};
const PictureSetting k_picture[] = {
    {"Antialiasing", "aa", {{"Off", "off"}, {"FXAA", "fxaa"}, {"FXAA high quality", "fxaa_hq"}}, 3},
    {"Texture filtering", "filter", {{"Nearest", "0"}, {"Bilinear", "1"}, {"xBR", "3"}}, 3},
    {"VSync", "vsync", {{"Off", "0"}, {"On", "1"}, {"Adaptive", "-1"}}, 3},
    {"Color style", "style", {{"Neutral", "neutral"}, {"Crisp and vibrant", "vibrant"}}, 2},
    {"Bloom", "bloom", {{"Off", "0"}, {"Subtle", "0.1"}, {"Medium", "0.25"}}, 3},
};

void picture_quality() {
    std::vector<std::string> buttons;
    for (const PictureSetting& p : k_picture) buttons.push_back(p.name);
    buttons.push_back("Back");
    const i32 s = menu_show_choice("Picture quality", "These settings apply next launch.", buttons);
    if (s < 0 || s >= (i32)std::size(k_picture)) return;
    const PictureSetting& p = k_picture[s];
    std::vector<std::string> options;
    for (int i = 0; i < p.count; ++i) options.push_back(p.options[i].button);
    options.push_back("Cancel");
    const i32 o = menu_show_choice(p.name, "Choose", options);
    if (o < 0 || o >= p.count) return;
    set(p.key, p.options[o].value);
    menu_save_port_settings(true);
}

// Read afresh for every top box, so a fit chosen a moment ago shows.
const char* fill_screen_state() {
    std::string v;
    return env_get("PS1_OSTRAND_FILL_SCREEN", &v) && !v.empty() && v[0] == '1' ? "On" : "Off";
}
}  // namespace

void menu_run_display_settings() {
    void (*const submenus[])(void) = {resolution_preset, screen_mode, image_fit, refresh_rate, picture_quality};
    for (;;) {
        const std::string message = std::string("Fill Screen: ") + fill_screen_state() +
                                    "\nFill Screen stretches the active image to the entire window.\n"
                                    "Aspect fit can leave bars. Resolution does not change the game camera.";
        const i32 c = menu_show_choice(
            "Display settings", message.c_str(),
            {"Resolution preset", "Screen mode", "Image fit", "Refresh rate", "Picture quality", "Back"});
        if (c < 0 || c >= (i32)std::size(submenus)) return;
        submenus[c]();
    }
}
