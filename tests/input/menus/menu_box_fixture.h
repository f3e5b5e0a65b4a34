// Message-box menu tests: every box goes to a script instead of the screen.
// The script answers each box in turn (a button index, or -1 for a box
// closed without a button; an empty script closes every box) and records
// what was shown. The application's menu hooks are installed over a port
// ini in the test's folder; the button capture sleeps on the test's clock,
// which runs a timeline of gamepad actions as it advances.
#pragma once
#include "app/host/menu_hooks.h"
#include "platform/port_ini.h"
#include "input/menus/menu_box.h"
#include "input/menus/menu_boxes.h"
#include "input/menus/menu_capture.h"
#include "input/menus/menu_host.h"
#include "tests/input/menus/menu_events_fixture.h"

#include <deque>
#include <functional>

namespace input_test {

struct ShownBox {
    SDL_Window* parent;
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
};
inline std::ostream& operator<<(std::ostream& os, const ShownBox& b) {
    os << "[" << b.title << "] \"" << b.text << "\" {";
    for (const std::string& s : b.buttons) os << " \"" << s << "\"";
    return os << " }";
}

inline std::vector<ShownBox> s_boxes;
inline std::deque<i32> s_answers;
inline i32 scripted_box(SDL_Window* parent, const char* title, const char* message, const char* const* buttons,
                        int count) {
    s_boxes.push_back({parent, title, message, std::vector<std::string>(buttons, buttons + count)});
    if (s_answers.empty()) return -1;
    const i32 a = s_answers.front();
    s_answers.pop_front();
    return a;
}

// Timeline actions by test-clock time; each runs once, when a sleep first
// reaches it.
struct TimedAction {
    u64 at;
    std::function<void()> act;
};
inline std::vector<TimedAction> s_timeline;
inline u32 s_sleeps = 0;
inline void fake_delay(u32 ms) {
    ++s_sleeps;
    s_ticks += ms;
    for (TimedAction& a : s_timeline)
        if (a.act && s_ticks >= a.at) {
            auto act = std::move(a.act);
            a.act = nullptr;
            act();
        }
}

// The variables the port ini bridge sets.
inline const char* const k_bridged_vars[] = {
    "PS1_OSTRAND_FILL_SCREEN", "PS1_OSTRAND_OUTPUT_ASPECT", "PS1_OSTRAND_WINDOW_WIDTH", "PS1_OSTRAND_WINDOW_HEIGHT",
    "PS1_OSTRAND_REFRESH_HZ",  "PSX_INTERNAL_RESOLUTION",   "PSX_AA_MODE",              "PSX_TEXTURE_FILTER",
    "PSX_VSYNC",               "PSX_BLOOM",                 "PSX_POST_SHADER",          "PS1_OSTRAND_TEST_ORIGINAL",
};

constexpr const char* k_saved_text =
    "Saved. Resolution, refresh rate and filtering apply next time you launch this game.\n"
    "Your current game will keep running.";
constexpr const char* k_no_binding_text =
    "No binding saved. The capture was cancelled, timed out, or the controller disconnected.";

class MenuBoxes : public HostEvents {
  protected:
    void SetUp() override {
        HostEvents::SetUp();
        menu_install_fixed_menus(nullptr);   // the real menus behind the keys
        menu_install_box(scripted_box);
        s_boxes.clear();
        s_answers.clear();
        s_timeline.clear();
        s_sleeps = 0;
        InputHostOps ops = input_host();
        ops.delay_ms = fake_delay;
        input_host_install(&ops);
        for (const char* v : k_bridged_vars) env_unset(v);
        host_read_port_ini(&host_port_ini(), ini_path());
        host_install_menu_hooks();
    }
    void TearDown() override {
        menu_install_box(nullptr);
        menu_install_host(nullptr);
        host_port_ini() = PortIniSettings{};
        for (const char* v : k_bridged_vars) env_unset(v);
        s_timeline.clear();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        HostEvents::TearDown();
    }

    std::string ini_path() const { return base() + "ostrand-port.ini"; }
    void answer(std::initializer_list<i32> answers) { s_answers.assign(answers); }
    void at(u64 offset_ms, std::function<void()> act) { s_timeline.push_back({s_ticks + offset_ms, std::move(act)}); }

    // The titles of the boxes shown so far.
    std::vector<std::string> titles() const {
        std::vector<std::string> t;
        for (const ShownBox& b : s_boxes) t.push_back(b.title);
        return t;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const ShownBox& b : s_boxes) t.push_back(b.text);
        return t;
    }
    // A key of the settings map in memory / of the file on disk; "<absent>"
    // when it is not there.
    static std::string in_memory(const char* key) { return host_port_ini_get(host_port_ini(), key, "<absent>"); }
    std::string on_disk(const char* key) const {
        PortIniSettings s;
        host_read_port_ini(&s, ini_path());
        return host_port_ini_get(s, key, "<absent>");
    }
    bool ini_written() const { return fs::exists(ini_path()); }
    static std::string env(const char* name) { return env_get_or(name, "<unset>"); }
};

}  // namespace input_test
