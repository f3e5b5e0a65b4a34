// The device stretch of start-up: the guest devices reset, the two pad
// ports set up from the players, the SPU, the disc mounted with its list,
// warm routes, region and speed, the memory cards, the work done once per
// process, then the host front end (startup_frontend.cpp).
#include "app/media/disc_choice.h"
#include "app/options/prompt.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "app/media/text_guard.h"
#include "app/frame/pacing.h"
#include "app/freeze/freeze_watchdog.h"
#include "config/persistent_options.h"
#include "core/dispatch/boot_point.h"
#include "disc_audio/audio/audio_host.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/disc/disc_mount.h"
#include "disc_audio/spu/spu.h"
#include "gpu/commands/gpu.h"
#include "input/cards/memcard.h"
#include "input/sio/sio.h"
#include "machine/machine.h"
#include "mod_runtime/modrt_launch.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// The SPU's float shadow is chosen before the SPU is reset.
void choose_spu_shadow() {
    const bool shadow = host_run_options().spu_hq;
    spu_set_shadow_enabled(shadow);
    if (shadow) std::printf("corvane: SPU float-shadow enabled (verified-enhancement)\n");
}

// Mounts the chosen disc; a disc that was verified but does not mount ends
// the run rather than booting with an empty drive.
bool mount_disc(const StartupState& s) {
    cdrom_mount_disc(s.mount_path.empty() ? nullptr : s.mount_path.c_str());
    if (s.disc_path.empty() || cdrom_has_disc()) return true;
    std::string text =
        "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot with an "
        "empty drive.\n\nSelected:\n" + s.disc_path;
    DiscMountPlan plan = cue_resolve_mount_path(s.disc_path);
    if (!plan.mount_path.empty() && plan.mount_path != s.disc_path) text += "\nMounted as:\n" + plan.mount_path;
    if (!plan.warning.empty()) text += "\n\n" + plan.warning;
    text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin directly also works.";
    host_show_error("Disc Could Not Be Mounted", text.c_str());
    return false;
}

// A game of several discs: the drive keeps every disc's mount path and
// which one is in.
void hand_over_disc_list(const StartupState& s) {
    if (!s.game || s.game->discs.size() < 2) return;
    std::vector<std::string> listed, mounts;
    for (const auto& d : s.game->discs) {
        listed.push_back(d.string());
        mounts.push_back(host_disc_mount_path(d.string()));
    }
    const int found = host_find_listed_disc(listed, s.disc_path);
    const i32 current = found >= 0 ? found + 1 : host_run_options().disc_number;
    std::vector<const char*> paths;
    for (const std::string& m : mounts) paths.push_back(m.c_str());
    cdrom_set_disc_list(paths.data(), (i32)paths.size(), current);
}

void arm_warm_routes() {
    for (const WarmCdRoute& r : host_run_options().warm_cd_routes) {
        cdrom_add_warm_route(r.arm_lba, r.lbas.data(), (i32)r.lbas.size(), (i32)r.instant_max_per_frame);
        std::printf("corvane: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", r.arm_lba, r.lbas.size(),
                    (i32)r.instant_max_per_frame);
    }
}

// The disc's region picks the drive's region code and the video standard.
void apply_disc_region(const StartupState& s) {
    bool pal = false;
    if (!s.mount_path.empty()) {
        DiscInspection ins;
        disc_inspect_image(&ins, s.mount_path, "", 0, false, false, nullptr);
        if (ins.region == "PAL") {
            cdrom_set_region("SCEE");
            pal = true;
        } else if (ins.region == "NTSC-J") {
            cdrom_set_region("SCEI");
        } else if (ins.region == "NTSC-U") {
            cdrom_set_region("SCEA");
        }
        if (!ins.region.empty()) std::printf("corvane: disc region %s (serial %s)\n", ins.region.c_str(), ins.serial.c_str());
    }
    gpu_set_video_standard(pal);
    pacing_follow_video_standard();
}

i32 configured_disc_divisor(const std::string& speed) {
    if (speed == "instant") return 0;
    if (speed == "4x") return 4;
    if (speed == "2x") return 2;
    return 1;
}

void apply_disc_speed() {
    const RunOptions& o = host_run_options();
    const i32 divisor = o.mod_disc_divisor >= 0 ? o.mod_disc_divisor : configured_disc_divisor(o.disc_speed);
    cdrom_set_speed_divisor(divisor);
    if (o.mod_instant_budget > 0)
        cdrom_set_instant_budget(o.mod_instant_budget);
    else if (o.instant_budget > 0)
        cdrom_set_instant_budget((i32)o.instant_budget);
    if (divisor != 1)
        std::printf("corvane: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_budget());
}

void load_cards() {
    const RunOptions& o = host_run_options();
    MemcardSettings cards;
    for (int n = 0; n < 2; ++n) {
        cards.enabled[n] = o.card_enabled[n];
        cards.path[n] = o.card_path[n];
    }
    load_memory_cards(o.state_dir.c_str(), &cards);
}

void flush_cards_at_exit() { card_flush_all(); }

// Once per process: the cards and the game's options are saved when the
// process ends however it ends normally, and the freeze watchdog starts.
void once_per_process() {
    static bool s_done = false;
    if (s_done) return;
    s_done = true;
    std::atexit(flush_cards_at_exit);
    std::atexit(config_save_persistent_options);
    crash_start_freeze_watchdog("psx-runtime");
}
}  // namespace

bool startup_devices_and_frontend(StartupState* s) {
    // The devices in the machine's reset order; the clock itself was reset
    // before the BIOS was loaded.
    choose_spu_shadow();
    machine_reset_devices();
    startup_fill_players(*s);
    startup_setup_pads(*s);
    if (!mount_disc(*s)) return false;
    hand_over_disc_list(*s);
    arm_warm_routes();
    apply_disc_region(*s);
    const RunOptions& o = host_run_options();
    if (s->game) host_arm_text_image_guard(o.exe_path, o.load_address, s->mount_path);
    modrt_enable_disc_plan();
    apply_disc_speed();
    load_cards();
    once_per_process();
    if (o.entry_pc != 0) cpu_set_boot_point(o.entry_pc);
    return startup_frontend(s);
}
