/* Ending the program, system errors, reports of unimplemented functions and
   the system information. */
#include "bios_layout.h"
#include "kernel.h"
#include "services.h"

void bios_exit(s32 code) {
    REG32(EXIT_CODE_WORD) = (u32)code;
    kernel_stop();
}

void system_error(u32 type, u32 code) {
    bios_printf("BIOS: system error %X:%X\n", type, code);
    kernel_stop();
}

void unresolved_exception(void) {
    bios_printf("BIOS: unresolved exception\n");
    kernel_stop();
}

/* An exception the kernel has no handler for (called by exc_entry): after
   the exception event, the A0 table's entry 0x40 gets it, as on the
   console, so that a program's own entry there runs. While the entry is
   still the BIOS's own, the report names the cause and the program stops;
   a program's entry that returns resumes the thread from its block (which
   it may have changed: most skip the instruction at EPC). */
void unexpected_exception(void) {
    const Tcb* t = pcb()->current;
    deliver_event(EVCLASS_EXCEPTION, EVSPEC_DEFAULT);
    void (*entry)(void) = ((void (**)(void))A0_TABLE)[0x40];
    if (entry != unresolved_exception) {
        entry();
        return;
    }
    bios_printf("BIOS: unexpected exception, cause %08X at %08X\n", t->cause, t->epc);
    kernel_stop();
}

/* A table call the BIOS does not provide: reported once per number, then
   it returns 0. */
static u8 s_reported[(0xC0 + 0x60 + 0x20) / 8];

u32 report_unimplemented(u32 table, u32 number) {
    const u32 base = table == 0 ? 0 : table == 1 ? 0xC0 : 0xC0 + 0x60;
    const u32 limit = table == 0 ? 0xC0 : table == 1 ? 0x60 : 0x20;
    if (table < 3 && number < limit) {
        const u32 bit = base + number;
        if (s_reported[bit >> 3] & (1u << (bit & 7))) return 0;
        s_reported[bit >> 3] |= (u8)(1u << (bit & 7));
    }
    bios_printf("BIOS: unimplemented %c:%02X\n", "ABC"[table < 3 ? table : 0], number);
    return 0;
}

/* Words at 0xBFC00100 (boot/reset.S). */
extern const u32 g_rom_date;
extern const char g_rom_version[];

/* 0: the ROM's BCD date; 1: flags (none); 2: the version text; 5: RAM in
   KiB; anything else 0. */
u32 get_system_info(u32 index) {
    switch (index) {
    case 0: return g_rom_date;
    case 2: return (u32)g_rom_version;
    case 5: return REG32(RAM_SIZE_MB_WORD) * 1024u;
    default: return 0;
    }
}
