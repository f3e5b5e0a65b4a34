#include "tools/exe_runner/bios_boot.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "machine/machine.h"
#include "core/time/charge.h"
#include "core/boot/bare_run.h"
#include "core/abi/bios_backend.h"
#include "core/dispatch/boot_point.h"
#include "core/time/clock.h"
#include "core/bus/code_validity.h"
#include "core/abi/cpu_context.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/boot/exe_image.h"
#include "core/bus/memory.h"
#include "core/exc/scheduler.h"
#include "platform/hash_crc32.h"

namespace {

constexpr u32 RESET_VECTOR = 0xBFC00000u;
constexpr u32 RESET_STATUS = 0x00400000u;   // boot exception vectors
// The hand-over block: magic, KSEG0 address and length of the EXE file
// image below it, and a check word (guest/bios/include/bios_layout.h).
constexpr u32 HANDOVER_MAGIC = 0x45584521u;
constexpr u32 HANDOVER_BYTES = 16;
// The BIOS's TTY ring: a count of all bytes written, then the bytes.
constexpr u32 TTY_RING = 0xC000;
constexpr u32 TTY_RING_BYTES = 0xFFC;
constexpr u32 EXIT_CODE_WORD = 0xBFFC;
constexpr u32 KERNEL_RAM_END = 0x10000;
constexpr u32 TTY_PERIOD = 8192;

struct BootRun {
    u64 max_cycles;
    bool cycle_limit;
    std::FILE* tty;
    u32 tty_taken;   // ring bytes already written out
};
BootRun s_run;

u32 ram_word(u32 physical) {
    u32 w;
    std::memcpy(&w, mem_get_ram() + physical, 4);
    return w;
}

void put_ram_word(u32 physical, u32 w) { std::memcpy(mem_get_ram() + physical, &w, 4); }

// Writes out what the guest added to the ring since the last call. Bytes
// the ring no longer holds are skipped; a count that went backwards (the
// BIOS clears its RAM at reset) starts over.
void drain_tty(void) {
    const u32 count = ram_word(TTY_RING);
    if (count < s_run.tty_taken) s_run.tty_taken = 0;
    if (count - s_run.tty_taken > TTY_RING_BYTES) s_run.tty_taken = count - TTY_RING_BYTES;
    if (!s_run.tty) {
        s_run.tty_taken = count;
        return;
    }
    const u8* bytes = mem_get_ram() + TTY_RING + 4;
    while (s_run.tty_taken != count) {
        const u32 at = s_run.tty_taken % TTY_RING_BYTES;
        const u32 n = std::min(count - s_run.tty_taken, TTY_RING_BYTES - at);
        std::fwrite(bytes + at, 1, n, s_run.tty);
        s_run.tty_taken += n;
    }
}

void periodic(u64 now, u32) {
    drain_tty();
    if (s_run.max_cycles && now >= s_run.max_cycles) {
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

bool bios_boot_prepare(CpuContext* ctx, const std::string& bios_path, const ExeImage& exe, std::string* error) {
    std::vector<u8> rom;
    if (!read_file(bios_path, &rom) || rom.size() != MEM_BIOS_SIZE) {
        *error = bios_path + ": not a readable 512 KiB BIOS image";
        return false;
    }
    const BiosBackendInfo* info = cpu_builtin_bios_backend.info;
    const u32 crc = crc32_compute(rom.data(), rom.size());
    if (crc != info->image_crc32) {
        char text[160];
        std::snprintf(text, sizeof text, ": CRC-32 %08X is not the %s image (%08X) the built-in BIOS was translated from",
                      crc, info->name, info->image_crc32);
        *error = bios_path + text;
        return false;
    }

    bare_machine_reset(ctx, bios_path.c_str());
    const u32 ram_size = mem_get_ram_size();
    const u32 file_bytes = EXE_HEADER_SIZE + (u32)exe.payload.size();
    const u32 load = exe_header_word(exe.header, EXE_OFF_LOAD_ADDRESS) & 0x1FFFFFFFu;
    const u32 text_end = load + (u32)exe.payload.size();
    if (file_bytes > ram_size - KERNEL_RAM_END - HANDOVER_BYTES || load < KERNEL_RAM_END || text_end > ram_size ||
        text_end < load) {
        *error = "the EXE does not fit the RAM above the kernel";
        return false;
    }

    // The EXE file image just below the hand-over block at the top of RAM.
    const u32 block = ram_size - HANDOVER_BYTES;
    const u32 image = (block - file_bytes) & ~15u;
    std::memcpy(mem_get_ram() + image, exe.header, EXE_HEADER_SIZE);
    std::memcpy(mem_get_ram() + image + EXE_HEADER_SIZE, exe.payload.data(), exe.payload.size());
    const u32 address = 0x80000000u | image;
    put_ram_word(block, HANDOVER_MAGIC);
    put_ram_word(block + 4, address);
    put_ram_word(block + 8, file_bytes);
    put_ram_word(block + 12, HANDOVER_MAGIC ^ address ^ file_bytes);

    // No translated code exists for the EXE: everything from its text up
    // runs interpreted. Its text is the image the guard compares.
    mem_set_overlay_region_floor(load);
    mem_set_exe_image(load, exe.payload.data(), (u32)exe.payload.size());
    cpu_set_boot_point(exe_header_word(exe.header, EXE_OFF_ENTRY_PC));

    ctx->pc = RESET_VECTOR;
    ctx->cop0[COP0_STATUS] = RESET_STATUS;
    return true;
}

BiosBootResult bios_boot_run(CpuContext* ctx, u64 max_cycles, std::FILE* tty) {
    s_run = BootRun{max_cycles, false, tty, 0};
    clock_set_periodic_hook(TTY_PERIOD, periodic);
    sched_run_loop(ctx);
    clock_set_periodic_hook(0, nullptr);
    clock_flush_pending();
    drain_tty();
    if (tty) std::fflush(tty);

    BiosBootResult r{};
    r.cycle_limit = s_run.cycle_limit;
    r.boot_point = cpu_boot_point_reached();
    r.exit_code = ram_word(EXIT_CODE_WORD);
    r.cycles = cycle_counter;
    MemBlessStats bless{};
    mem_get_bless_stats(&bless);
    r.bless_verified = bless.verified;
    r.bless_refusals = bless.refused;
    r.segment_events = cpu_get_segment_miss_total();
    return r;
}
