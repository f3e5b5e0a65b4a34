/* Program loading: the PS-X EXE header, LoadTest, Load, Exec and LoadExec
   (A:41-43, 51). Header fields are read byte by byte: a header in memory
   need not be word-aligned. */
#include "boot.h"
#include "kernel.h"
#include "services.h"

static u32 byte_word(const u8* p) { return p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

int exe_header_parse(const u8* header, ExecInfo* info) {
    static const char magic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
    for (u32 i = 0; i < 8; ++i)
        if (header[i] != (u8)magic[i]) return 0;
    u32* fields = &info->pc0;
    for (u32 i = 0; i < 10; ++i) fields[i] = byte_word(header + 0x10 + 4 * i);
    info->sp = info->fp = info->gp = info->ret = info->base = 0;
    return 1;
}

int exe_fits(const ExecInfo* info) {
    const u32 ram = REG32(RAM_SIZE_MB_WORD) << 20;
    const u32 text = info->t_addr & 0x1FFFFFFFu, bss = info->b_addr & 0x1FFFFFFFu;
    if (text < KERNEL_RAM_END || text >= ram || info->t_size > ram - text) return 0;
    return info->b_size == 0 || (bss >= KERNEL_RAM_END && bss < ram && info->b_size <= ram - bss);
}

/* The header buffer of file loads (a sector of the file). */
static u8 s_header[EXE_HEADER_SIZE] __attribute__((section(".bss_hi"), aligned(4)));

u32 load_program(const char* name, ExecInfo* info) {
    const s32 fd = file_open(name, 1);
    if (fd < 0) return LOAD_NO_FILE;
    u32 why = LOAD_OK;
    if (file_read(fd, s_header, EXE_HEADER_SIZE) != (s32)EXE_HEADER_SIZE || !exe_header_parse(s_header, info))
        why = LOAD_NOT_EXE;
    else if (!exe_fits(info))
        why = LOAD_TOO_BIG;
    else if (file_read(fd, (void*)((info->t_addr & 0x1FFFFFFFu) | 0x80000000u), info->t_size) != (s32)info->t_size)
        why = LOAD_CUT_SHORT;
    file_close(fd);
    if (why == LOAD_OK) flush_cache();
    return why;
}

u32 load_test(const char* name, ExecInfo* info) {
    const s32 fd = file_open(name, 1);
    if (fd < 0) return 0;
    const int ok = file_read(fd, s_header, EXE_HEADER_SIZE) == (s32)EXE_HEADER_SIZE && exe_header_parse(s_header, info);
    file_close(fd);
    return ok ? info->pc0 : 0;
}

u32 load(const char* name, ExecInfo* info) { return load_program(name, info) == LOAD_OK; }

/* Clears the BSS, then starts the program at pc0 with gp0 and the stack
   the header names (the configured stack when it names none). Returns 1
   when the program returns. */
u32 exec(ExecInfo* info, u32 arg0, u32 arg1) {
    if (info->b_size) bios_memset((void*)info->b_addr, 0, info->b_size);
    const u32 stack = info->s_addr ? info->s_addr + info->s_size : g_kernel.stack_top;
    return exec_enter(info, arg0, arg1, stack);
}

static ExecInfo s_exec_info;

u32 load_exec(const char* name, u32 stack_base, u32 stack_offset) {
    if (!load(name, &s_exec_info)) return 0;
    s_exec_info.s_addr = stack_base;
    s_exec_info.s_size = stack_offset;
    return exec(&s_exec_info, 1, 0);
}
