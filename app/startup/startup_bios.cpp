// The BIOS step of start-up: choose the image, make its backend active and
// load it into guest ROM.
#include "app/media/bios_choice.h"
#include "app/media/disc_choice.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "app/startup/startup_values.h"
#include "core/bus/memory.h"
#include "core/time/clock.h"

#include <cstdio>

// Counts BIOS loads; later launches exist only for netplay rematches,
// which never happen here, so every run is launch 0.
static int s_launch = 0;

bool startup_choose_and_load_bios(StartupState* s) {
    BiosChoiceInput in;
    in.given = host_run_options().bios_given;
    in.value = host_run_options().bios_path;
    in.prefer_builtin = host_run_options().prefer_builtin_bios;
    in.display_title = host_run_options().display_name;
    in.program = s->program;
    BiosImage image;
    if (!host_choose_bios(in, &image)) {
        std::fprintf(stderr, "corvane: no BIOS selected; exiting.\n");
        return false;
    }
    s->bios_path = image.path;
    if (!s->disc_path.empty()) s->mount_path = host_disc_path_for_mount(s->disc_path);
    const char* rematch = s_launch++ > 0 ? " (rematch)" : "";
    std::printf("corvane runtime: loading BIOS from %s%s\n", s->bios_path.c_str(), rematch);
    clock_reset();
    host_reset_frame_state();
    // Prepared again from the bytes already read: the file is not read a
    // second time, so the ROM holds exactly what was identified.
    if (!host_prepare_bios_image(image)) {
        std::fprintf(stderr, "corvane: BIOS activate failed for %s%s\n", s->bios_path.c_str(), rematch);
        return false;
    }
    mem_reset_and_load_bios_image(image.bytes.data(), image.bytes.size(), s->bios_path.c_str());
    return true;
}
