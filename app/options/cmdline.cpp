/*
 * Turns argv into the paths, modes and netplay fields of a run in one left-to-right pass. Each
 * argument is looked up in a table of exact names, and the row's action decides what is stored and
 * whether the index also moves past a value. What matches no row is either skipped, when it starts
 * with "-", or considered as the BIOS path. Repeated options overwrite earlier ones, and the
 * environment is read after the loop, where it can only add headless mode.
 */
#include "app/options/cmdline.h"

#include "app/options/paths.h"
#include "platform/env.h"
#include "savestate/netplay.h"

#include <cstdio>
#include <cstring>

namespace {
// The order matters: apply_option turns netplay on for OPT_NET_SLOT and everything after it, so a
// new action that should not do this belongs before that entry.
enum Action {
    OPT_BIOS, OPT_GAME, OPT_DISC, OPT_SKIP_VALUE, OPT_MEMCARD, OPT_RENDERER, OPT_TITLE,
    OPT_IGNORE, OPT_HEADLESS_GL, OPT_HEADLESS, OPT_HIDDEN_WINDOW, OPT_NETPLAY,
    OPT_NET_SLOT, OPT_NET_INPUT, OPT_NET_BIND, OPT_NET_PEER, OPT_NET_DELAY, OPT_NET_SESSION,
};
struct Option {
    const char* name;
    bool needs_value;
    Action action;
};
// Tried in order; an option that needs a value but stands last matches no
// row and ends up skipped as an unknown "-" argument.
const Option k_options[] = {
    {"--bios", true, OPT_BIOS},
    {"--game", true, OPT_GAME},
    {"--disc", true, OPT_DISC},
    {"--debug-port", true, OPT_SKIP_VALUE},
    {"--memcard-dir", true, OPT_MEMCARD},
    {"--renderer", true, OPT_RENDERER},
    {"--window-title", true, OPT_TITLE},
    {"--netplay-query", true, OPT_SKIP_VALUE},
    {"--launcher", false, OPT_IGNORE},
    {"--no-launcher", false, OPT_IGNORE},
    {"--headless-opengl", false, OPT_HEADLESS_GL},
    {"--headless", false, OPT_HEADLESS},
    {"--hidden-window", false, OPT_HIDDEN_WINDOW},
    {"--netplay", false, OPT_NETPLAY},
    {"--net-slot", true, OPT_NET_SLOT},
    {"--net-input-player", true, OPT_NET_INPUT},
    {"--net-bind", true, OPT_NET_BIND},
    {"--net-peer", true, OPT_NET_PEER},
    {"--net-delay", true, OPT_NET_DELAY},
    {"--net-session-id", true, OPT_NET_SESSION},
};

// The whole argument has to match, so "--disc=x" finds no row; a value is expected as the next
// argument.
const Option* find_option(const char* arg, bool value_exists) {
    for (const Option& o : k_options)
        if (std::strcmp(arg, o.name) == 0 && (value_exists || !o.needs_value)) return &o;
    return nullptr;
}

void apply_option(const Option& o, int argc, char** argv, int* i, CmdLine* out, NetplaySettings* net) {
    // Reading the next argument stays within argv because find_option returns a row with
    // needs_value only when one follows.
    const char* value = o.needs_value ? argv[*i + 1] : nullptr;
    switch (o.action) {
    case OPT_BIOS:
        // The path cases return early: the helper is handed the index itself, and the shared step
        // at the end would move it once more.
        out->bios_path = host_take_path_argument(argc, argv, i);
        out->bios_given = true;
        return;
    case OPT_GAME: out->game_path = host_take_path_argument(argc, argv, i); return;
    case OPT_DISC: out->disc_path = host_take_path_argument(argc, argv, i); return;
    case OPT_MEMCARD: out->memcard_dir = host_take_path_argument(argc, argv, i); return;
    case OPT_RENDERER:
        // An unknown renderer name changes nothing, but its value is still stepped over below.
        if (std::strcmp(value, "software") == 0) out->renderer = 0;
        else if (std::strcmp(value, "opengl") == 0) out->renderer = 1;
        else if (std::strcmp(value, "vulkan") == 0) out->renderer = 2;
        break;
    case OPT_TITLE: out->window_title = value; break;
    case OPT_SKIP_VALUE: break;
    case OPT_IGNORE: return;
    case OPT_HEADLESS_GL: out->mode.headless = out->mode.hidden_gl_context = true; return;
    case OPT_HEADLESS: out->mode.headless = true; return;
    case OPT_HIDDEN_WINDOW: out->mode.hidden_window = true; return;
    case OPT_NETPLAY: net->enabled = 1; return;
    case OPT_NET_SLOT: net->slot = netplay_parse_signed(value); break;
    case OPT_NET_INPUT: net->input_player = netplay_parse_signed(value); break;
    case OPT_NET_BIND: netplay_copy_text(net->bind, value); break;
    case OPT_NET_PEER: netplay_copy_text(net->peer, value); break;
    case OPT_NET_DELAY: net->delay = netplay_parse_signed(value); break;
    case OPT_NET_SESSION: net->session_id = netplay_parse_unsigned(value); break;
    }
    if (o.action >= OPT_NET_SLOT) net->enabled = 1;
    *i += 1;  // the value
}
}  // namespace

void host_parse_command_line(int argc, char** argv, CmdLine* out, NetplaySettings* net) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (const Option* o = find_option(arg, i + 1 < argc)) {
            apply_option(*o, argc, argv, &i, out, net);
        } else if (arg[0] == '-') {
            // Only the option itself is skipped. In "--foo bar", "bar" is then handled as a
            // positional argument, which is why options whose value is unused here still need a
            // table row.
            continue;
        } else if (out->bios_given) {
            std::fprintf(stderr, "corvane: ignoring unexpected positional argument after BIOS selection: %s\n", arg);
        } else {
            // The first positional argument is the BIOS path unless --bios came earlier; a --bios
            // that comes later replaces it.
            out->bios_path = arg;
            out->bios_given = true;
        }
    }
    std::string v;
    // Any text not starting with '0' counts as on, "false" included; "0" does not undo --headless.
    if (env_get("PSX_HEADLESS", &v) && !v.empty() && v[0] != '0') out->mode.headless = true;
}
