/*
 * Gives each bus test a reset machine with a generated BIOS image. SetUp installs the machine,
 * loads a 512 KiB image and then connects the context's Status and Cause registers to the memory
 * and interrupt code. TearDown disconnects them, because those pointers lead into the fixture
 * object, which is destroyed after each test.
 */
#include "tests/core/bus_fixture.h"

#include <cstdio>
#include <vector>

#include "core/dispatch/boot_point.h"
#include "core/boot/game_profile.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "machine/machine.h"
#include "tests/support/test_paths.h"

std::string bus_write_bios_file(const std::string& name, size_t bytes, u8 seed) {
    static const std::string dir = test_temp_dir("bus");
    std::string path = dir + "/" + name;
    std::vector<u8> data(bytes);
    // i * 7 alone repeats every 256 bytes; adding i >> 8 makes byte 0x100 come out as seed + 1 and
    // not seed again, so reads from a wrong page show.
    for (size_t i = 0; i < bytes; ++i) data[i] = (u8)(i * 7 + seed + (i >> 8));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    return path;
}

void BusTest::SetUp() {
    machine_install();
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pending_load_reg = CPU_NO_REG;
    bios_path = bus_write_bios_file("bios.bin", 0x80000, 1);
    // Comes before the reset, so that the reset runs with 2 MiB even if an earlier test asked for
    // 8.
    mem_clear_ram_expansion();
    mem_reset_and_load_bios(bios_path.c_str());
    mem_set_cop0_status_ref(&ctx.cop0[COP0_STATUS]);
    irq_set_cause_ref(&ctx.cop0[COP0_CAUSE]);
    cpu_set_boot_point_reached(false);
    game_profile_set_enabled(true);
    cycle_batch = 0;
    translated_depth = 0;
    current_function_pc = 0;
}

void BusTest::TearDown() {
    mem_set_cop0_status_ref(nullptr);
    irq_set_cause_ref(nullptr);
    mem_clear_ram_expansion();
}
