/* The boot sequence after the first step: the kernel copied into its
   window, the kernel set up, the devices quietened, the shell run, then
   the program loaded and started. */
#include "boot.h"
#include "bios_layout.h"
#include "cdrom.h"
#include "kernel.h"
#include "services.h"

/* Load addresses in ROM and extents of the copied sections (openbios.ld). */
extern u8 __data_lma[], __data_start[], __data_end[];
extern u8 __shell_lma[], __shell_start[], __shell_end[];

static void copy_words(u32 dst, u32 src, u32 bytes) {
    volatile u32* d = (volatile u32*)dst;
    const volatile u32* s = (const volatile u32*)src;
    for (u32 n = bytes / 4; n; --n) *d++ = *s++;
}

/* Exceptions while the boot vectors are in use: there is nothing to
   return to. The report goes straight into the TTY ring. */
void boot_exception_report(void) {
    static const char hex[] = "0123456789ABCDEF";
    u32 cause, epc;
    __asm__ volatile("mfc0 %0, $13\n\tmfc0 %1, $14\n\tnop" : "=r"(cause), "=r"(epc));
    char text[] = "BIOS: boot exception, cause ........ at ........\n";
    for (u32 i = 0; i < 8; ++i) {
        text[28 + i] = hex[(cause >> (28 - 4 * i)) & 15];
        text[40 + i] = hex[(epc >> (28 - 4 * i)) & 15];
    }
    tty_ring_write(text, sizeof text - 1);
    __asm__ volatile("jr $0\n\tnop");
    for (;;) {
    }
}

/* The GPU reset with the display off, the SPU silent, the CD-ROM drive's
   driver started. */
static void quieten_devices(void) {
    gpu_gp1(0x00000000u);
    gpu_gp1(0x03000001u);
    REG16(SPU_MAIN_VOL_L) = 0;
    REG16(SPU_MAIN_VOL_R) = 0;
    REG16(SPU_CONTROL) = 0;
    cd_init();
}

static u32 run_shell(void) {
    copy_words(SHELL_RAM, (u32)__shell_lma, (u32)(__shell_end - __shell_start + 3) & ~3u);
    flush_cache();
    return ((u32(*)(void))SHELL_RAM)();
}

/* The PS-X EXE the runtime hands over in place of the disc, taken once.
   Null when there is none or the block does not hold together. */
static const u8* take_handover(u32* length) {
    volatile u32* block = (volatile u32*)HANDOVER_BLOCK;
    const u32 magic = block[0], address = block[1], bytes = block[2], check = block[3];
    block[0] = 0;
    if (magic != HANDOVER_MAGIC || check != (magic ^ address ^ bytes)) return NULL;
    const u32 ram_end = REG32(RAM_SIZE_MB_WORD) << 20;
    const u32 phys = address & 0x1FFFFFFFu;
    if (bytes < EXE_HEADER_SIZE || phys >= ram_end || bytes > HANDOVER_BLOCK - (address | 0x80000000u)) return NULL;
    *length = bytes;
    return (const u8*)(address | 0x80000000u);
}

/* Loads a PS-X EXE image from memory: its text unchanged to its load
   address. */
static int load_image(const u8* file, u32 length, ExecInfo* info) {
    if (!exe_header_parse(file, info)) {
        bios_printf("BIOS: the program is not a PS-X EXE\n");
        return 0;
    }
    if (!exe_fits(info)) {
        bios_printf("BIOS: the program does not fit in RAM\n");
        return 0;
    }
    if (info->t_size > length - EXE_HEADER_SIZE) {
        bios_printf("BIOS: the program's text is cut short\n");
        return 0;
    }
    bios_memmove((void*)info->t_addr, file + EXE_HEADER_SIZE, info->t_size);
    flush_cache();
    return 1;
}

static ExecInfo s_boot_info;

/* The program to start: the one the runtime handed over, else the disc's. */
static void boot_program(void) {
    u32 length = 0;
    const u8* file = take_handover(&length);
    if (!file) boot_disc(&s_boot_info);
    else if (!load_image(file, length, &s_boot_info)) bios_exit(1);
    exec(&s_boot_info, 1, 0);
    bios_printf("BIOS: the program returned\n");
    bios_exit(0);
}

void boot_main(void) {
    copy_words(KERNEL_RAM, KERNEL_ROM, KERNEL_SIZE);
    copy_words((u32)__data_start, (u32)__data_lma, (u32)(__data_end - __data_start + 3) & ~3u);
    REG32(RAM_SIZE_MB_WORD) = 2;
    kernel_setup();
    quieten_devices();
    exit_critical_section();
    bios_printf("OpenBIOS for corvane\n");
    if (run_shell() != 0) {
        bios_printf("BIOS: the shell did not ask for the program\n");
        bios_exit(1);
    }
    boot_program();
}

