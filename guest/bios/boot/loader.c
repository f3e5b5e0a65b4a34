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

/* The header buffer of file loads (a sector of the file). */
static u8 s_header[EXE_HEADER_SIZE] __attribute__((section(".bss_hi")));

/* Opens a program file and reads its header; the descriptor, or -1. */
static s32 open_program(const char* name, ExecInfo* info) {
    const s32 fd = file_open(name, 1);
    if (fd < 0) return -1;
    if (file_read(fd, s_header, EXE_HEADER_SIZE) != (s32)EXE_HEADER_SIZE || !exe_header_parse(s_header, info)) {
        file_close(fd);
        return -1;
    }
    return fd;
}

u32 load_test(const char* name, ExecInfo* info) {
    const s32 fd = open_program(name, info);
    if (fd < 0) return 0;
    file_close(fd);
    return info->pc0;
}

u32 load(const char* name, ExecInfo* info) {
    const s32 fd = open_program(name, info);
    if (fd < 0) return 0;
    const s32 got = file_read(fd, (void*)info->t_addr, info->t_size);
    file_close(fd);
    if (got != (s32)info->t_size) return 0;
    flush_cache();
    return 1;
}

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
