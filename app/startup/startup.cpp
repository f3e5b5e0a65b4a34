#include "app/startup/startup.h"

#include "app/startup/build_id.h"
#include "app/host/present_host_table.h"
#include "app/options/cmdline.h"
#include "app/crash/crash.h"
#include "app/host/host_controls.h"
#include "app/startup/early_options.h"
#include "app/options/frontend_mode.h"
#include "app/options/paths.h"
#include "platform/port_ini.h"
#include "app/startup/startup_state.h"
#include "hd_textures/hd_session.h"
#include "machine/machine.h"
#include "mod_runtime/modrt_disc.h"
#include "mod_runtime/modrt_hooks.h"
#include "platform/env.h"
#include "platform/switches.h"
#include "present/path/present_renderer_hooks.h"
#include "render_gl/context/gl_backend.h"
#include "savestate/netplay.h"

#include <cstdio>

// Line buffers for the log streams (512 bytes each, for the whole run).
static char s_stdout_buf[512];
static char s_stderr_buf[512];

// Reads ostrand-port.ini beside the executable into the settings store
// before anything reads a settings variable.
static void load_port_ini(const char* program_path) {
    fs::path base = host_get_executable_dir(program_path);
    host_set_base_dir_string(base.string());
    host_read_port_ini(&host_port_ini(), (base / "ostrand-port.ini").string());
    host_apply_port_ini_env();
}

int app_main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : nullptr;

    if (host_find_argument(argc, argv, "--ostrand-runtime-info")) {
        host_print_build_line(stdout);
        std::fflush(stdout);
        return 0;
    }

    host_print_build_line(stdout);
    std::printf("PS1_PGXP_HOOKS:1\n");
    std::fflush(stdout);

    load_port_ini(program);
    // Every runtime switch is read once, now that the port ini is in the store.
    runtime_switches_read();
    std::printf("PS1_NATIVE_SETTINGS:1\n");

    if (host_find_argument(argc, argv, "--ostrand-settings-info")) {
        host_print_settings_info(stdout, host_port_ini());
        std::fflush(stdout);
        return 0;
    }

    std::fflush(stdout);
    std::fflush(stderr);
    std::setvbuf(stdout, s_stdout_buf, _IOLBF, sizeof s_stdout_buf);
    std::setvbuf(stderr, s_stderr_buf, _IOLBF, sizeof s_stderr_buf);

    std::fprintf(stderr, "corvane: main() entered\n");
    std::fprintf(stderr, "corvane: execution=%s identity=%s\n", "ENHANCED", host_build_identity());
    std::fflush(stderr);

    if (int audit = host_find_argument(argc, argv, "--audit-mod-plugins")) return host_run_plugin_audit(stdout, argc, argv, audit);

    crash_install_handlers();
    crash_install_writers();
    machine_install();
    modrt_install_disc_plan();   // the CD-ROM drive reads through the mod runtime's disc plan
    modrt_install_hooks();       // function-entry and upload hooks (translation patches)
    hd_install_tracker_port();   // the GPU's VRAM events and textured draws reach the texture packs
    // The built-in features' setters; this reference also links their
    // registrations, which the audit above counts.
    host_install_mod_setters();
    gl_install_renderer_port();   // the renderer choice finds the "opengl" table through it
    present_install_renderer_hooks();
    host_install_present_table();   // screenshots, overlays and screen colours for the present path

    // main's own frame holds these for the whole run: the guest runs inside
    // the last phase and main returns only when it stops.
    StartupState st;
    st.argc = argc;
    st.argv = argv;
    st.program = program;
    netplay_default_settings(&st.net);
    netplay_apply_env_settings(&st.net);

    host_parse_command_line(argc, argv, &st.cmd, &st.net);
    host_set_frontend_mode(st.cmd.mode);
    st.env = host_read_startup_env();

    if (!startup_load_configuration(&st)) return 1;
    // From here on worker threads may exist: settings changes stay in the
    // store and no longer touch the process environment.
    env_mark_threads_started();
    startup_start_mod_runtime(&st);
    startup_native_bootstrap(&st);
    if (!startup_choose_disc(&st)) return 1;
    if (!startup_launch_mods(&st)) return 1;
    startup_reset_run_state(&st);
    if (!startup_choose_and_load_bios(&st)) return 1;
    if (!startup_choose_renderer(&st)) return 1;
    if (!startup_devices_and_frontend(&st)) return 1;
    return startup_run_guest(&st);
}
