/*
 * Puts the emulated machine into one known state before a test and wires a CpuContext to it. reset
 * must come before poke, peek or load_game_code, since it resets the memory they work on. The bus
 * and the interrupt controller then hold pointers into ctx until the destructor clears them, so
 * the object must outlive the guest code it runs.
 */
#include "tests/support/guest_machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/abi/bios_backend.h"
#include "core/time/clock.h"
#include "core/bus/code_validity.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/boot/game_profile.h"
#include "core/cpu/icache.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "core/exc/scheduler.h"
#include "platform/env.h"
#include "platform/switches.h"
#include "tests/support/clock_fixture.h"
#include "tests/support/test_paths.h"

namespace {
const std::string& zero_bios(void) {
    static std::string path;
    // The image is written on the first call and its path reused for the rest of the process.
    if (path.empty()) {
        path = test_temp_dir("guest_machine_bios") + "/zero.bin";
        std::vector<char> bytes(MEM_BIOS_SIZE, 0);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}
}  // namespace

GuestMachine::~GuestMachine() {
    mem_set_cop0_status_ref(nullptr);
    irq_set_cause_ref(nullptr);
}

void GuestMachine::reset(const char* tag) {
    const std::string dir = test_temp_dir(tag);
    if (chdir(dir.c_str()) != 0) std::perror("chdir");
    runtime_switches.icache = false;   // cycle counts without the cache model
    cpu_icache_reset();
    game_profile_set_enabled(false);
    clock_fixture_reset();
    mem_reset_and_load_bios(zero_bios().c_str());
    std::memset(&ctx, 0, sizeof ctx);
    // The memset leaves 0, which is a register number, so both load slots must be set to the
    // no-register value after it.
    ctx.pending_load_reg = CPU_NO_REG;
    ctx.last_load_reg = CPU_NO_REG;
    ctx.read32 = mem_read32;
    ctx.write32 = mem_write32;
    ctx.read16 = mem_read16;
    ctx.write16 = mem_write16;
    ctx.read8 = mem_read8;
    ctx.write8 = mem_write8;
    ctx.gpr[GPR_SP] = 0x801FFF00;
    mem_set_cop0_status_ref(&ctx.cop0[COP0_STATUS]);
    irq_set_cause_ref(&ctx.cop0[COP0_CAUSE]);
    backend_activate(&cpu_builtin_bios_backend);
    exc_reset();
    clock_add_cycles(1);   // a known deadline
}

void GuestMachine::poke(u32 address, std::initializer_list<u32> words) {
    for (u32 w : words) {
        mem_host_write32(address, w);
        address += 4;
    }
}

u32 GuestMachine::peek(u32 address) const {
    // Stays 0 when mem_peek32 stores nothing.
    u32 w = 0;
    mem_peek32(address, &w);
    return w;
}

void GuestMachine::load_game_code(void) {
    poke(GAME_FN_INC_V0, {0x24420001, 0x03E00008, 0x00000000});
    poke(GAME_FN_CALLER, {0x03E08021, 0x0C004800, 0x24040005, 0x00441821, 0x02000008, 0x00000000});
    poke(GAME_FN_FALLS, {0x24420002, 0x24420004, 0x03E00008, 0x00000000});
    // The range runs from 0x11000 to 0x12FFF, which holds the three functions stored above at
    // 0x12000, 0x12100 and 0x12200.
    mem_set_exe_image(0x11000, ram + 0x11000, 0x2000);
}
