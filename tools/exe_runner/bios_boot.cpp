/*
 * Boots a guest program through a BIOS image, from an EXE handed over in RAM or from a mounted
 * disc, and reports how the run ended. An optional bios_boot_use_module comes first, then one of
 * the two prepare functions, then bios_boot_run with the same context. During the run a periodic
 * hook copies guest console output to the host and enforces the cycle limit, sharing s_run with
 * bios_boot_run. That state and the module choice are file-wide, so only one run can be in
 * progress at a time.
 */
#include "tools/exe_runner/bios_boot.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <iterator>
#include <vector>

#include "machine/machine.h"
#include "core/time/charge.h"
#include "core/boot/bare_run.h"
#include "core/boot/bios_console.h"
#include "core/abi/bios_backend.h"
#include "core/dispatch/boot_point.h"
#include "core/time/clock.h"
#include "core/bus/code_validity.h"
#include "core/abi/cpu_context.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/boot/exe_image.h"
#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "core/exc/scheduler.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/disc/disc_image.h"
#include "native_tier/biosmod/bios_module_loader.h"
#include "platform/hash_crc32.h"

namespace {

constexpr u32 RESET_VECTOR = 0xBFC00000u;
constexpr u32 RESET_STATUS = 0x00400000u;   // boot exception vectors
// The hand-over block: magic, KSEG0 address and length of the EXE file
// image below it, and a check word (guest/bios/include/bios_layout.h).
constexpr u32 HANDOVER_MAGIC = 0x45584521u;
constexpr u32 HANDOVER_BYTES = 16;
constexpr u32 KERNEL_RAM_END = 0x10000;
constexpr u32 TTY_PERIOD = 8192;

struct BootRun {
    // 0 means no limit.
    u64 max_cycles;
    bool cycle_limit;
    std::FILE* tty;
    BiosConsoleReader console;
};
BootRun s_run;

void put_ram_word(u32 physical, u32 w) { std::memcpy(mem_get_ram() + physical, &w, 4); }

// Writes out what the guest added to the ring since the last call.
void drain_tty(void) {
    std::string text;
    bios_console_take(&s_run.console, &text);
    if (s_run.tty && !text.empty()) std::fwrite(text.data(), 1, text.size(), s_run.tty);
}

void periodic(u64 now, u32) {
    drain_tty();
    // The limit is tested only when the hook fires, so a run can end somewhat past max_cycles.
    if (s_run.max_cycles && now >= s_run.max_cycles) {
        // Set before the escape so that bios_boot_run can tell this end from others.
        s_run.cycle_limit = true;
        sched_escape(SCHED_RETURNED, 0, 0);
    }
}

bool read_file(const std::string& path, std::vector<u8>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

namespace {

// A loaded BIOS module's backend runs the BIOS in place of the built-in one.
const BiosBackend* s_module_backend = nullptr;

// Power-on with the image in ROM, after checking that it is the one the
// BIOS backend (the built-in one, or a loaded module's) was translated from.
bool reset_with_bios(CpuContext* ctx, const std::string& bios_path, std::string* error) {
    std::vector<u8> rom;
    if (!read_file(bios_path, &rom) || rom.size() != MEM_BIOS_SIZE) {
        *error = bios_path + ": not a readable 512 KiB BIOS image";
        return false;
    }
    const BiosBackendInfo* info = s_module_backend ? s_module_backend->info : cpu_builtin_bios_backend.info;
    const u32 crc = crc32_compute(rom.data(), rom.size());
    if (crc != info->image_crc32) {
        char text[160];
        std::snprintf(text, sizeof text, ": CRC-32 %08X is not the %s image (%08X) the built-in BIOS was translated from",
                      crc, info->name, info->image_crc32);
        *error = bios_path + text;
        return false;
    }
    bare_machine_reset(ctx, bios_path.c_str());
    if (s_module_backend) backend_activate(s_module_backend);
    ctx->pc = RESET_VECTOR;
    ctx->cop0[COP0_STATUS] = RESET_STATUS;
    return true;
}

// Code from the program's text up may run interpreted; translated code
// runs only where RAM holds the bytes the game module was translated from
// (the module's own record, never this program's), and the program's entry
// is the boot point.
void expect_program(u32 entry, u32 load) {
    mem_set_overlay_region_floor(load);
    cpu_set_boot_point(entry);
}

// The boot program of a mounted disc as a host-side read finds it; false
// when it cannot be read or is no PS-X EXE.
bool read_boot_program(const std::string& disc_path, ExeImage* exe) {
    DiscImage image;
    disc_image_init(&image);
    bool ok = false;
    if (disc_image_open(&image, disc_path)) {
        // Only the first 2048 bytes of SYSTEM.CNF count; if none are read, the empty text yields
        // the default name PSX.EXE.
        std::vector<u8> cnf(2048);
        const size_t n = disc_image_read_file(&image, "SYSTEM.CNF", cnf.data(), cnf.size());
        const std::string name = bios_boot_file_from_config(std::string((const char*)cnf.data(), n));
        const u32 size = disc_image_file_size(&image, name);
        std::vector<u8> bytes(size);
        // The size test comes first because bytes must hold a whole header before the magic is
        // compared and the header copied.
        if (size > EXE_HEADER_SIZE && disc_image_read_file(&image, name, bytes.data(), size) == size &&
            std::memcmp(bytes.data(), "PS-X EXE", 8) == 0) {
            std::memcpy(exe->header, bytes.data(), EXE_HEADER_SIZE);
            // The header's text size is cut to what the file holds: a claim of 0x8000 bytes with
            // only 0x5000 after the header gives a payload of 0x5000.
            const u32 text = std::min<u32>(exe_header_word(exe->header, EXE_OFF_TEXT_SIZE), size - EXE_HEADER_SIZE);
            exe->payload.assign(bytes.begin() + EXE_HEADER_SIZE, bytes.begin() + EXE_HEADER_SIZE + text);
            exe->valid = 1;
            ok = true;
        }
    }
    disc_image_destroy(&image);
    return ok;
}

}  // namespace

// Call this before a prepare function, which reads the chosen backend. A failed load leaves null,
// so a later prepare goes back to the built-in BIOS.
bool bios_boot_use_module(const std::string& module_path, std::string* error) {
    char text[256] = "";
    s_module_backend = biosmod_load_module(module_path.c_str(), text, sizeof text);
    if (!s_module_backend) *error = module_path + ": " + text;
    return s_module_backend != nullptr;
}

// Takes the first BOOT line with an equals sign and strips the device, the leading slashes and the
// version from its path: "BOOT = cdrom:\GAME.EXE;1" gives "GAME.EXE". Folders in the path stay.
std::string bios_boot_file_from_config(const std::string& text) {
    size_t line = 0;
    while (line < text.size()) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        size_t p = text.find_first_not_of(" \t", line);
        if (p != std::string::npos && p < end && text.compare(p, 4, "BOOT") == 0) {
            p = text.find_first_not_of(" \t", p + 4);
            // A BOOT2 line fails here, since the next character is 2; so does a p that ran past
            // the line.
            if (p < end && text[p] == '=') {
                p = text.find_first_not_of(" \t", p + 1);
                // The value ends at the first blank or line end, so arguments after the name are
                // dropped.
                const size_t stop = std::min(text.find_first_of(" \t\r\n", p), end);
                // An empty value makes the function return an empty name, not PSX.EXE.
                std::string path = p < stop ? text.substr(p, stop - p) : std::string();
                if (path.size() >= 6 && strncasecmp(path.c_str(), "cdrom:", 6) == 0) path.erase(0, 6);
                path.erase(0, path.find_first_not_of("\\/"));
                return path.substr(0, path.find(';'));
            }
        }
        line = end + 1;
    }
    return "PSX.EXE";
}

bool bios_boot_prepare(CpuContext* ctx, const std::string& bios_path, const ExeImage& exe, std::string* error) {
    if (!reset_with_bios(ctx, bios_path, error)) return false;
    const u32 ram_size = mem_get_ram_size();
    const u32 file_bytes = EXE_HEADER_SIZE + (u32)exe.payload.size();
    const u32 load = exe_header_word(exe.header, EXE_OFF_LOAD_ADDRESS) & 0x1FFFFFFFu;
    const u32 text_end = load + (u32)exe.payload.size();
    // Both the file image and the program at its load address must fit; text_end < load catches a
    // sum that wrapped past 32 bits.
    if (file_bytes > ram_size - KERNEL_RAM_END - HANDOVER_BYTES || load < KERNEL_RAM_END || text_end > ram_size ||
        text_end < load) {
        *error = "the EXE does not fit the RAM above the kernel";
        return false;
    }

    // The EXE file image just below the hand-over block at the top of RAM.
    const u32 block = ram_size - HANDOVER_BYTES;
    // Rounded down to 16 bytes. With 2 MiB of RAM the block sits at 0x1FFFF0, and a file of
    // 0x10804 bytes would start at 0x1EF7EC, rounded to 0x1EF7E0.
    const u32 image = (block - file_bytes) & ~15u;
    std::memcpy(mem_get_ram() + image, exe.header, EXE_HEADER_SIZE);
    std::memcpy(mem_get_ram() + image + EXE_HEADER_SIZE, exe.payload.data(), exe.payload.size());
    // The memcpy calls go round the bus, so the memory code is told which range changed.
    mem_note_host_ram_copy(image, file_bytes);
    const u32 address = 0x80000000u | image;
    put_ram_word(block, HANDOVER_MAGIC);
    put_ram_word(block + 4, address);
    put_ram_word(block + 8, file_bytes);
    // Chosen so that the XOR of all four words is 0 when the block is intact.
    put_ram_word(block + 12, HANDOVER_MAGIC ^ address ^ file_bytes);
    expect_program(exe_header_word(exe.header, EXE_OFF_ENTRY_PC), load);
    return true;
}

bool bios_boot_prepare_disc(CpuContext* ctx, const std::string& bios_path, const std::string& disc_path,
                            std::string* error) {
    if (!reset_with_bios(ctx, bios_path, error)) return false;
    cdrom_mount_disc(disc_path.c_str());
    if (!cdrom_has_disc()) {
        *error = disc_path + ": cannot open the disc image";
        return false;
    }
    ExeImage program;
    // A program that cannot be read is no error here: the boot point becomes 0, the overlay floor
    // is not set, and the function still returns true.
    if (read_boot_program(disc_path, &program))
        expect_program(exe_header_word(program.header, EXE_OFF_ENTRY_PC),
                       exe_header_word(program.header, EXE_OFF_LOAD_ADDRESS) & 0x1FFFFFFFu);
    else
        cpu_set_boot_point(0);
    return true;
}

BiosBootResult bios_boot_run(CpuContext* ctx, u64 max_cycles, std::FILE* tty) {
    // Replaced whole before the hook is installed, because periodic reads it; this also starts a
    // new console reader.
    s_run = BootRun{max_cycles, false, tty, {}};
    clock_set_periodic_hook(TTY_PERIOD, periodic);
    sched_run_loop(ctx);
    // The hook must go before the function returns, since a later call would still use this run's
    // tty and limit.
    clock_set_periodic_hook(0, nullptr);
    // Comes before the read of cycle_counter below, so that pending cycles are counted.
    clock_flush_pending();
    // Fetches what the guest printed after the last hook call.
    drain_tty();
    if (tty) std::fflush(tty);

    BiosBootResult r{};
    r.cycle_limit = s_run.cycle_limit;
    r.boot_point = cpu_boot_point_reached();
    r.exit_code = bios_console_exit_code();
    r.cycles = cycle_counter;
    MemBlessStats bless{};
    mem_get_bless_stats(&bless);
    r.bless_verified = bless.verified;
    r.bless_refusals = bless.refused;
    r.segment_events = cpu_get_segment_miss_total();
    r.refused = interp_abort.aborted != 0;
    r.refused_pc = interp_abort.abort_pc;
    r.refused_insn = interp_abort.abort_insn;
    r.refused_reason = interp_abort.abort_reason ? interp_abort.abort_reason : "";
    return r;
}
