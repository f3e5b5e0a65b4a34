// exe_runner: runs a PS-X EXE for tests and benchmarks.
//
//   exe_runner --exe FILE [--bios FILE] [--max-cycles N] [--until-loop]
//              [--dump-vram FILE] [--dump-ram FILE] [--pad1 FILE]
//              [--memcard-dir DIR] [--disc IMAGE] [--dump-spu FILE]
//              [--dump-cdaudio FILE] [--boot-skip] [--cycle-scale N]
//              [--renderer software|opengl] [--scale N]
//              [--save-state FILE] [--load-state FILE] [--capture FILE]
//              [--native-cache DIR [--game-id ID | --game FILE]]
//   exe_runner --bios FILE --disc IMAGE [options as above]
//   exe_runner --bios FILE --bios-module MODULE.so ... (the BIOS on a BIOS module)
//
// Bare (no --bios): the EXE is copied into RAM and started at its entry
// with gp from its header and the stack from its header (0x801FFF00 when
// that is 0); no BIOS code runs. The guest runs through the general
// dispatch until --max-cycles guest cycles have passed, until the PC stays
// in a loop of at most two instructions (--until-loop), until it jumps to
// address 0 or the interpreter refuses an instruction. Then it prints
// "stop=REASON pc=0x........ cycles=N instructions=N idle_skips=N": the
// guest instructions run and the wait loops the idle skip cut short
// (PSX_IDLE_SKIP=1 turns it on).
//
// With --bios FILE (the image the built-in BIOS was translated from): the
// machine starts at the reset vector, the BIOS boots and is handed the EXE
// in place of the disc, and loads and starts it; without --exe the BIOS
// boots the disc of --disc (SYSTEM.CNF's program, else PSX.EXE), whose
// program's entry is then the one "entry" reports. --boot-skip asks the
// runtime to cut the BIOS intro short. The BIOS's TTY output is
// streamed to standard output as the guest writes it. The run ends when
// the guest stops (exit, _exit, a system error) or at --max-cycles, then
// prints "stop=exit|max-cycles|refused code=N cycles=N entry=yes|no
// bless_verified=N bless_refusals=N segment_events=N": code is the word
// exit and _exit record, entry whether the EXE's entry was reached, then
// how many kernel functions the kernel check let run translated and
// refused, and the calls made through another segment than the code's
// own; a refused instruction adds ' pc=0x........ reason="..."
// insn=0x........' as in a bare run. --until-loop has no meaning there.
//
// Both then write the dumps: VRAM as 1024x512 little-endian halfwords
// (1 MiB), RAM as the first 2 MiB, and the SPU's output from the start of
// the run as 44,100 Hz stereo frames of little-endian s16 (left, right). The
// SPU output is collected at every VBlank and SPU sample event, so none is
// lost to the SPU's own bounded ring. --dump-cdaudio writes the frames the
// SPU's CD audio ring still holds at the end (what the CD-ROM drive pushed
// and the SPU has not taken), oldest first, in the same form.
//
// --pad1 connects a digital pad to the first port and presses its buttons
// from a script, one line per frame (see pad_script.h). --memcard-dir puts
// memory cards into both slots from DIR/card1.mcd and DIR/card2.mcd,
// creating formatted cards (and DIR) where none exist, and writes the
// guest's changes back as they happen. Without these options no pad and no
// card answers.
//
// --cycle-scale N (1..64) makes instructions charge 1/N of their guest
// cycles (device time runs on unchanged).
//
// --renderer opengl draws through the OpenGL renderer at --scale N (1..32,
// default 1) on a hidden window's context (SDL's video driver: offscreen
// without a display); the dumps read VRAM after the GPU's drawing is read
// back. Without it (or with software) the software rasteriser draws.
// --load-state FILE loads a save state (written by --save-state of a run of
// the same program and BIOS) after the machine is set up, before the first
// instruction; the run goes on from the state's PC, and --max-cycles still
// counts from cycle 0. --save-state FILE writes the machine as it stands
// when the run stops, before the dumps.
//
// --disc mounts IMAGE (a cue sheet, a bare image or a CHD) in the CD-ROM
// drive before the program starts; without it the drive is empty.
//
// --capture FILE keeps the overlay capture store on FILE for the run: its
// history in FILE.d and the addendum file beside FILE. Capture arms at the
// first DMA transfer after the boot point (the booted program's entry, as
// the program sets it); a transfer over executed code preserves it first,
// and when the run stops all executed RAM is captured once more. A bare
// run (no BIOS, no boot point to arm at) is captured once when it stops.
//
// --native-cache DIR boots the native tier on DIR as the root of the
// overlay module cache for the game id of --game-id ("fixture" by default)
// with configuration fingerprint 0, or for the id and configuration
// fingerprint of the game.toml of --game FILE: before the run it fills the
// service table, indexes the modules of the gcc and tcc trees (loading each
// module of a folder without an ABI marker once), inventories their
// functions, loads the resident ones and queues the warm-up loads (5 s
// later; off with PSX_OVERLAY_IMAGE_WARM=0). PSX_OVERLAY_CACHE_INVENTORY=1 prints the
// inventory on standard error. The run then calls the native functions of
// the cache's modules (loaded when a guest PC first misses), with the
// tier's switches from the environment (PSX_NATIVE_BLOCK,
// PSX_OVERLAY_NATIVE_OFF, PSX_OVERLAY_DIFF, PSX_OVERLAY_DIFF_ADDR, the
// PSX_OVERLAY_IRQ_* gate, PSX_OVERLAY_UNIT_DEFER), and the stop line ends in " native=N": the calls
// that ran natively. In diff mode it also gives " shadow=N div=N
// first_div=0x........": shadow runs, divergences and the first diverging
// function.
//
// Exit code: 0 when the run stopped as asked (cycle limit, loop, PC 0, the
// guest stopping), 1 on a halt (a refused instruction, a guest trap, an unrunnable target),
// 2 on bad input (arguments, the EXE, the BIOS file, the pad script, a disc
// image that cannot be opened, a dump or a card that cannot be written).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "core/boot/bare_run.h"
#include "machine/machine.h"
#include "platform/switches.h"
#include "core/abi/cpu_context.h"
#include "core/boot/exe_image.h"
#include "core/boot/kernel_tier.h"
#include "core/exc/exc.h"
#include "core/time/clock.h"
#include "core/cpu/interp.h"
#include "core/dispatch/dispatch.h"
#include "core/time/clock_scale.h"
#include "core/time/idle_skip.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "core/time/vblank.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/spu/spu.h"
#include "gpu/commands/gpu.h"
#include "input/cards/memcard.h"
#include "input/pads/pad.h"
#include "native_tier/abi/native_services.h"
#include "native_tier/boot/tier_boot.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/capture/capture_files.h"
#include "native_tier/capture/capture_store.h"
#include "native_tier/exec/native_exec.h"
#include "native_tier/index/cache_index.h"
#include "native_tier/index/cache_inventory.h"
#include "native_tier/loader/overlay_loader.h"
#include "native_tier/lookup/covering_lookup.h"
#include "native_tier/native_port_install.h"
#include "native_tier/native_shutdown.h"
#include "platform/atomic_file.h"
#include "savestate/container/savestate_container.h"
#include "tools/exe_runner/bios_boot.h"
#include "tools/exe_runner/pad_script.h"
#include "tools/exe_runner/runner_gl.h"

namespace {

constexpr size_t RAM_DUMP_BYTES = 0x200000;
constexpr size_t VRAM_DUMP_BYTES = 1024 * 512 * 2;

struct Options {
    std::string bios_module;
    std::string exe, bios, dump_vram, dump_ram, pad1, memcard_dir, disc, dump_spu, dump_cdaudio, save_state, load_state,
        capture, native_cache, game_id, game_toml;
    u64 max_cycles = 0;
    u64 cycle_scale = 1;
    bool until_loop = false;
    bool boot_skip = false;
    bool opengl = false;
    u64 scale = 0;   // 0: not given
};

int usage(const char* why) {
    if (why) std::fprintf(stderr, "exe_runner: %s\n", why);
    std::fprintf(stderr,
                 "usage: exe_runner --exe FILE [--bios FILE] [--max-cycles N] [--until-loop] [--dump-vram FILE] "
                 "[--dump-ram FILE] [--pad1 FILE] [--memcard-dir DIR] [--disc IMAGE] [--dump-spu FILE] "
                 "[--dump-cdaudio FILE] [--boot-skip] [--cycle-scale N] [--renderer software|opengl] [--scale N] "
                 "[--save-state FILE] [--load-state FILE] [--capture FILE] [--native-cache DIR [--game-id ID | --game FILE]]\n"
                 "       exe_runner --bios FILE --disc IMAGE [options]\n");
    return 2;
}

bool parse_count(const char* text, u64* out) {
    if (!*text || *text == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v == 0) return false;
    *out = v;
    return true;
}

// Null on success, else what was wrong.
const char* parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--until-loop") {
            o->until_loop = true;
        } else if (arg == "--cycle-scale") {
            if (!has_value) return "--cycle-scale needs a value";
            if (!parse_count(argv[++i], &o->cycle_scale) || o->cycle_scale > 64) return "--cycle-scale needs 1..64";
        } else if (arg == "--renderer") {
            if (!has_value) return "--renderer needs a value";
            const std::string v = argv[++i];
            if (v != "software" && v != "opengl") return "--renderer needs software or opengl";
            o->opengl = v == "opengl";
        } else if (arg == "--scale") {
            if (!has_value) return "--scale needs a value";
            if (!parse_count(argv[++i], &o->scale) || o->scale > 32) return "--scale needs 1..32";
        } else if (arg == "--boot-skip") {
            o->boot_skip = true;
        } else if (arg == "--exe" || arg == "--bios" || arg == "--dump-vram" || arg == "--dump-ram" ||
                   arg == "--max-cycles" || arg == "--pad1" || arg == "--memcard-dir" || arg == "--disc" ||
                   arg == "--dump-spu" || arg == "--dump-cdaudio" || arg == "--save-state" || arg == "--load-state" ||
                   arg == "--capture" || arg == "--native-cache" || arg == "--game-id" || arg == "--game" ||
                   arg == "--bios-module") {
            if (!has_value) return "missing value";
            const char* v = argv[++i];
            if (arg == "--max-cycles") {
                if (!parse_count(v, &o->max_cycles)) return "--max-cycles needs a positive decimal count";
            } else {
                std::string& dst = arg == "--exe"        ? o->exe
                                   : arg == "--bios"     ? o->bios
                                   : arg == "--bios-module" ? o->bios_module
                                   : arg == "--dump-vram" ? o->dump_vram
                                   : arg == "--dump-ram" ? o->dump_ram
                                   : arg == "--pad1"     ? o->pad1
                                   : arg == "--disc"     ? o->disc
                                   : arg == "--dump-spu" ? o->dump_spu
                                   : arg == "--dump-cdaudio" ? o->dump_cdaudio
                                   : arg == "--save-state" ? o->save_state
                                   : arg == "--load-state" ? o->load_state
                                   : arg == "--capture"  ? o->capture
                                   : arg == "--native-cache" ? o->native_cache
                                   : arg == "--game-id"  ? o->game_id
                                   : arg == "--game"     ? o->game_toml
                                                         : o->memcard_dir;
                dst = v;
                if (dst.empty()) return "empty file name";
            }
        } else {
            return "unknown argument";
        }
    }
    if (o->until_loop && !o->bios.empty()) return "--until-loop runs without a BIOS only";
    if (!o->game_id.empty() && o->native_cache.empty()) return "--game-id needs --native-cache";
    if (!o->game_toml.empty() && o->native_cache.empty()) return "--game needs --native-cache";
    if (!o->game_toml.empty() && !o->game_id.empty()) return "--game and --game-id both name the game";
    if (o->game_id.find_first_of("/\\") != std::string::npos || o->game_id == "." || o->game_id == "..")
        return "--game-id must be one folder name";
    if (o->boot_skip && o->bios.empty()) return "--boot-skip needs --bios";
    if (!o->bios_module.empty() && o->bios.empty()) return "--bios-module needs --bios";
    if (o->scale && !o->opengl) return "--scale needs --renderer opengl";
    if (o->exe.empty() && (o->bios.empty() || o->disc.empty())) return "--exe is required unless --bios boots --disc";
    return nullptr;
}

bool dump(const std::string& path, const void* data, size_t size) {
    if (path.empty()) return true;
    std::string error;
    if (platform_write_file_atomic(path, data, size, &error)) return true;
    std::fprintf(stderr, "exe_runner: %s\n", error.c_str());
    return false;
}

// The scripted pad: frame n's buttons from the n-th vertical blank on.
std::vector<u16> s_pad_frames;
size_t s_frame;

u16 pad_frame_word(size_t n) { return n < s_pad_frames.size() ? s_pad_frames[n] : 0xFFFF; }

void pad_script_vblank(void) { pad_set_buttons(0, pad_frame_word(++s_frame)); }

// The SPU's output so far, interleaved left/right.
std::vector<s16> s_spu_out;

void collect_spu_output(void) {
    spu_catch_up();
    const u32 n = spu_output_available();
    const size_t at = s_spu_out.size();
    s_spu_out.resize(at + 2 * (size_t)n);
    spu_read_output(s_spu_out.data() + at, n);
}

bool dump_spu(const std::string& path) {
    if (path.empty()) return true;
    collect_spu_output();
    std::vector<u8> bytes(2 * s_spu_out.size());
    for (size_t i = 0; i < s_spu_out.size(); ++i) {
        bytes[2 * i] = (u8)s_spu_out[i];
        bytes[2 * i + 1] = (u8)((u16)s_spu_out[i] >> 8);
    }
    return dump(path, bytes.data(), bytes.size());
}

// The CD audio ring's frames: its save-state chunk without the count.
bool dump_cdaudio(const std::string& path) {
    if (path.empty()) return true;
    std::vector<u8> chunk(cdaudio_ring_state_size());
    cdaudio_save_ring(chunk.data());
    return dump(path, chunk.data() + 4, chunk.size() - 4);
}

// The state's entry word: the EXE's entry, 0 for a disc the BIOS boots.
u32 state_entry(const ExeImage& image) { return image.valid ? exe_header_word(image.header, 0x10) : 0; }

bool load_state(const std::string& path, CpuContext* ctx, const ExeImage& image) {
    if (path.empty()) return true;
    if (!boot_state(path.c_str(), mem_get_bios_sum(), state_entry(image), ctx)) {
        std::fprintf(stderr, "exe_runner: %s: cannot load the state\n", path.c_str());
        return false;
    }
    clock_resync_after_state_load(ctx);
    exc_reset_delivery_state();
    return true;
}

bool save_state(const std::string& path, const CpuContext* ctx, const ExeImage& image) {
    if (path.empty() || savestate_write_file(ctx, mem_get_bios_sum(), state_entry(image), path.c_str())) return true;
    std::fprintf(stderr, "exe_runner: %s: cannot write the state\n", path.c_str());
    return false;
}

// The capture store on `path`, its durable history named after the
// program's file; the port's capture entries go in with it.
// The overlay module cache of --native-cache, indexed and inventoried over
// the machine as it stands before the run.
bool start_native_cache(const Options& o) {
    if (o.native_cache.empty()) return true;
    std::error_code ec;
    if (!std::filesystem::is_directory(o.native_cache, ec)) {
        std::fprintf(stderr, "exe_runner: %s: not a folder\n", o.native_cache.c_str());
        return false;
    }
    std::string game_id = o.game_id.empty() ? "fixture" : o.game_id;
    u32 fingerprint = 0;
    if (!o.game_toml.empty()) {
        try {
            const GameConfig cfg = config_load_game_toml(o.game_toml);
            game_id = cfg.id;
            fingerprint = config_fingerprint_recompiler_lists(cfg);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "exe_runner: %s: %s\n", o.game_toml.c_str(), e.what());
            return false;
        }
    }
    // The tier's switches from the environment, then the boot as the
    // program runs it.
    const RuntimeSwitches store = runtime_switches_from_store();
    runtime_switches.native_tier = store.native_tier;
    runtime_switches.runtime_perf_diag = store.runtime_perf_diag;
    native_tier_boot(o.native_cache.c_str(), game_id.c_str(), fingerprint);
    return true;
}

// The native calls of the run, for the stop line.
void print_native_counts(const Options& o) {
    if (o.native_cache.empty()) return;
    NativeExecStats s;
    native_exec_get_stats(&s);
    std::printf(" native=%llu", (unsigned long long)s.calls_native);
    if (native_exec_settings()->diff_mode)
        std::printf(" shadow=%llu div=%llu first_div=0x%08X", (unsigned long long)s.shadow_calls,
                    (unsigned long long)s.divergences, s.first_divergence);
}

bool start_capture(const Options& o) {
    if (o.capture.empty()) return true;
    if (!capture_set_store_path(o.capture.c_str())) return false;
    capture_set_enabled(true);
    const std::string& program = o.exe.empty() ? o.disc : o.exe;
    capture_configure_history(true, nullptr, std::filesystem::path(program).stem().string().c_str());
    native_tier_install_port();
    return true;
}

// A bare run has no boot point for the store to arm at: its executed RAM
// is captured once when it stops, straight from the interpreter's maps.
bool capture_bare_run(void) {
    const u32 words = ((mem_get_ram_size() >> 12) + 31) >> 5;
    std::vector<u32> pages(words);
    capture_collect_executed_ranges(pages.data(), words, executed_word_bitmap, 0, mem_get_ram_size(), false);
    return capture_write_files(words, pages.data(), dispatch_entry_bitmap, segment_bitmaps, executed_word_bitmap,
                               mem_get_ram(), "shutdown-or-manual", 1) != 0;
}

// The preserve writer drains its queue, then all executed RAM is captured.
bool finish_capture(const Options& o) {
    if (o.capture.empty()) return true;
    capture_queue_pending_snapshot();
    const bool armed = capture_store_armed();
    const bool ok = armed ? capture_flush_at_shutdown() != 0 : o.bios.empty() ? capture_bare_run() : true;
    capture_store_reset();
    native_tier_install_port();
    if (!ok) std::fprintf(stderr, "exe_runner: %s: the capture could not be written\n", o.capture.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const char* why = parse(argc, argv, &o)) return usage(why);
    std::string error;
    ExeImage image;
    if (!o.exe.empty()) {
        image = exe_load_file(o.exe, &error);
        if (!image.valid) {
            std::fprintf(stderr, "exe_runner: %s: %s\n", o.exe.c_str(), error.c_str());
            return 2;
        }
        if (!error.empty()) std::fprintf(stderr, "exe_runner: %s\n", error.c_str());   // the entry-point warning
    }
    if (!o.pad1.empty() && !pad_script_load(o.pad1, &s_pad_frames, &error)) {
        std::fprintf(stderr, "exe_runner: %s\n", error.c_str());
        return 2;
    }

    runtime_switches_read();   // the PSX_* switches of the environment
    if (!start_capture(o)) return 2;
    if (o.opengl && !runner_start_opengl(o.scale ? (i32)o.scale : 1, &error)) {
        std::fprintf(stderr, "exe_runner: %s\n", error.c_str());
        return 2;
    }
    static CpuContext ctx;
    if (!o.bios_module.empty() && !bios_boot_use_module(o.bios_module, &error)) {
        std::fprintf(stderr, "exe_runner: %s\n", error.c_str());
        runner_stop_opengl();
        return 2;
    }
    if (!o.bios.empty()) {
        const bool ok = o.exe.empty() ? bios_boot_prepare_disc(&ctx, o.bios, o.disc, &error)
                                      : bios_boot_prepare(&ctx, o.bios, image, &error);
        if (!ok) {
            std::fprintf(stderr, "exe_runner: %s\n", error.c_str());
            runner_stop_opengl();
            return 2;
        }
        kernel_configure_hle(false, o.boot_skip);
    } else {
        bare_machine_reset(&ctx, nullptr);
    }
    clock_set_divisor((u32)o.cycle_scale);
    if (!start_native_cache(o)) {
        runner_stop_opengl();
        return 2;
    }
    if (!o.disc.empty() && !o.exe.empty()) {
        cdrom_mount_disc(o.disc.c_str());
        if (!cdrom_has_disc()) {
            std::fprintf(stderr, "exe_runner: %s: cannot open the disc image\n", o.disc.c_str());
            runner_stop_opengl();
            return 2;
        }
    }
    if (!o.pad1.empty()) {
        pad_set_connected(0, true);
        pad_set_buttons(0, pad_frame_word(0));
        gpu_set_vblank_hook(pad_script_vblank);
    }
    if (!o.memcard_dir.empty()) load_memory_cards(o.memcard_dir.c_str(), nullptr);
    if (!o.dump_spu.empty()) clock_set_spu_sample_callback(collect_spu_output);
    bool refused = false;
    if (!o.bios.empty()) {
        if (!load_state(o.load_state, &ctx, image)) return 2;
        const BiosBootResult r = bios_boot_run(&ctx, o.max_cycles, stdout);
        refused = r.refused;
        std::printf("stop=%s code=%u cycles=%llu entry=%s bless_verified=%llu bless_refusals=%llu segment_events=%llu",
                    r.refused ? "refused" : r.cycle_limit ? "max-cycles" : "exit", r.exit_code,
                    (unsigned long long)r.cycles, r.boot_point ? "yes" : "no", (unsigned long long)r.bless_verified,
                    (unsigned long long)r.bless_refusals, (unsigned long long)r.segment_events);
        if (r.refused)
            std::printf(" pc=0x%08X reason=\"%s\" insn=0x%08X", r.refused_pc, r.refused_reason, r.refused_insn);
        print_native_counts(o);
        std::printf("\n");
    } else {
        if (!exe_copy_into_ram(image, &error)) {
            std::fprintf(stderr, "exe_runner: %s: %s\n", o.exe.c_str(), error.c_str());
            runner_stop_opengl();
            return 2;
        }
        exe_set_start_registers(&ctx, image);
        if (!load_state(o.load_state, &ctx, image)) return 2;

        BareRunLimits limits;
        limits.max_cycles = o.max_cycles;
        limits.until_loop = o.until_loop;
        const BareRunResult r = bare_run(&ctx, limits);
        refused = r.stop == BARE_STOP_REFUSED;
        if (refused)
            std::printf("stop=%s pc=0x%08X cycles=%llu reason=\"%s\" insn=0x%08X", bare_stop_name(r.stop), r.pc,
                        (unsigned long long)r.cycles, interp_abort.abort_reason, interp_abort.abort_insn);
        else
            std::printf("stop=%s pc=0x%08X cycles=%llu instructions=%llu idle_skips=%llu", bare_stop_name(r.stop),
                        r.pc, (unsigned long long)r.cycles, (unsigned long long)cpu_dispatch_instruction_count(),
                        (unsigned long long)clock_idle_skip_stats().skips);
        print_native_counts(o);
        std::printf("\n");
    }
    std::fflush(stdout);

    gpu_set_vblank_hook(nullptr);
    runner_stop_opengl();   // what only the GPU drew is read back first
    bool ok = save_state(o.save_state, &ctx, image);
    ok = card_flush_all() && ok;
    ok = dump(o.dump_ram, mem_get_ram(), RAM_DUMP_BYTES) && ok;
    ok = dump(o.dump_vram, gpu_get_vram(), VRAM_DUMP_BYTES) && ok;
    ok = dump_spu(o.dump_spu) && ok;
    ok = dump_cdaudio(o.dump_cdaudio) && ok;
    ok = finish_capture(o) && ok;
    clock_set_spu_sample_callback(nullptr);
    mem_set_cop0_status_ref(nullptr);
    irq_set_cause_ref(nullptr);
    if (!ok) return 2;
    return refused ? 1 : 0;
}
