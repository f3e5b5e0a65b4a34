// Guarded store filters: a few word stores of the retail BIOS and of the
// game that would clobber state the runtime depends on are dropped, but
// only while the code making them is the known code (its bytes in RAM
// still equal the BIOS ROM they were copied from). Also the GP0 source
// address rule for the game's packet copy routine.
#include <cstddef>
#include <cstring>

#include "core/abi/bios_backend.h"
#include "core/dispatch/boot_point.h"
#include "core/abi/cpu_context.h"
#include "core/boot/game_profile.h"
#include "core/bus/mem_internal.h"
#include "platform/switches.h"

namespace {
constexpr u32 k_gp0_port = 0x1F801810u;

u32 ram_word(u32 b) {
    u32 v = 0;
    for (u32 i = 0; i < 4; ++i) v |= (u32)ram[(b + i) & ram_mask] << (8 * i);
    return v;
}

u32 rom_word(u32 off) {
    u32 v;
    std::memcpy(&v, g_mem.bios_rom + (off & 0x7FFFC), 4);
    return v;
}

// The retail BIOS copies its kernel from ROM x + 0xFB00 to RAM x, and its
// shell from ROM x - 0x18000.
bool word_intact(u32 b) {
    u32 rom_off = b < 0x10000u ? b + 0xFB00u : b - 0x18000u;
    return ram_word(b) == rom_word(rom_off);
}

bool bios_identity(const GameProfile* gp) {
    const BiosBackend* be = backend_active();
    return be && be->info && be->info->image_crc32 == gp->retail_bios_crc32;
}

bool in_list(u32 v, const u32* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (list[i] == v) return true;
    return false;
}

bool card_evcb_protect_on(void) { return runtime_switches.card_evcb_protect; }

bool card_evcb_store(u32 b, u32 value) {
    if (value != MEM_FILTER_CARD_EVCB_VALUE || b < 4 || b > 0x7FFFF7u) return false;
    if (ram_word(b) != 0x4000u || ram_word(b - 4) != 0xF0000011u || ram_word(b + 8) != MEM_FILTER_CARD_EVCB_VALUE) return false;
    u32 event_spec = ram_word(b + 4);
    return event_spec == 4 || event_spec == 0x100 || event_spec == 0x200 || event_spec == 0x2000 || event_spec == 0x8000;
}
}  // namespace

bool mem_filter_drops_word_store(u32 b, u32 value) {
    const GameProfile* gp = game_profile();
    if (!gp || !cpu_boot_point_reached()) return false;
    u32 fn = current_function_pc;
    if (b <= 0xF && fn == gp->kernel_low_clear_fn)
        return bios_identity(gp) && word_intact(gp->kernel_low_clear_fn);
    if (b == 0 && in_list(fn, gp->word0_clear_fns, 6)) return true;
    if (b == 0 && in_list(fn, gp->word0_keyed_fns, 4)) return bios_identity(gp) && word_intact(fn & 0x1FFFFFFFu);
    if (fn == gp->card_evcb_fn && card_evcb_protect_on() && card_evcb_store(b, value))
        return bios_identity(gp) && word_intact(gp->card_evcb_fn);
    return false;
}

u32 mem_gp0_source_address(void) {
    const GameProfile* gp = game_profile();
    if (!gp || current_function_pc != gp->gp0_copy_fn || !g_mem.status_ref) return k_gp0_port;
    if (!cpu_boot_point_reached() || !bios_identity(gp) || !word_intact(gp->gp0_copy_fn & 0x1FFFFFFFu)) return k_gp0_port;
    // The registered status register is the CpuContext's own: a0 sits at a
    // fixed distance before it.
    const u8* status = reinterpret_cast<const u8*>(g_mem.status_ref);
    const CpuContext* ctx =
        reinterpret_cast<const CpuContext*>(status - offsetof(CpuContext, cop0) - COP0_STATUS * sizeof(u32));
    return mem_phys_word_offset(ctx->gpr[GPR_A0] - 4);
}
