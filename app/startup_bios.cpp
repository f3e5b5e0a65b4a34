// The BIOS step of start-up: choose the image, make its backend active and
// load it into guest ROM.
#include "app/bios_choice.h"
#include "app/disc_choice.h"
#include "app/startup_state.h"
#include "core/bus/memory.h"

#include <cstdio>

// Counts BIOS loads; later launches exist only for netplay rematches,
// which never happen here, so every run is launch 0.
static int s_launch = 0;

bool startup_choose_and_load_bios(StartupState* s) {
    BiosChoiceInput in;
    in.given = s->cmd.bios_given;
    in.value = s->cmd.bios_path;
    in.prefer_builtin = s->game ? s->game->runtime.openbios : RuntimeOptions().openbios;
    in.display_title = s->display_name;
    in.program = s->program;
    s->bios_path = host_choose_bios(in);
    if (s->bios_path.empty()) {
        std::fprintf(stderr, "corvane: no BIOS selected; exiting.\n");
        return false;
    }
    if (!s->disc_path.empty()) s->mount_path = host_disc_path_for_mount(s->disc_path);
    const char* rematch = s_launch++ > 0 ? " (rematch)" : "";
    std::printf("corvane runtime: loading BIOS from %s%s\n", s->bios_path.c_str(), rematch);
    if (!host_prepare_bios(s->bios_path)) {
        std::fprintf(stderr, "corvane: BIOS activate failed for %s%s\n", s->bios_path.c_str(), rematch);
        return false;
    }
    mem_reset_and_load_bios(s->bios_path.c_str());
    return true;
}
